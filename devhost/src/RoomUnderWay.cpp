#include "devhost/RoomUnderWay.h"

namespace devhost {

bool RoomUnderWay::take(std::size_t bytes)
{
    std::size_t taken = taken_.load();
    do {
        if (bytes > limit_ - taken)
            return false;
    } while (!taken_.compare_exchange_weak(taken, taken + bytes));
    return true;
}

void RoomUnderWay::giveBack(std::size_t bytes)
{
    taken_.fetch_sub(bytes);
}

}  // namespace devhost
