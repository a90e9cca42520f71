/*
 * Accounts bytes taken per program and in total under one mutex. A take is refused with an empty
 * RoomTaken when it passes the program's limit or the bytes usable on the host.
 */
#include "devhost/RoomUnderWay.h"

namespace devhost {

RoomTaken RoomUnderWay::take(pid_t program, std::size_t bytes)
{
    std::lock_guard lock(mutex_);
    const auto found = programs_.find(program);
    const std::size_t held = found == programs_.end() ? 0 : found->second;
    // Written as a subtraction so that held + bytes cannot overflow; held never exceeds
    // limits_.program.
    if (bytes > limits_.program - held)
        return {};
    // A program staying within limits_.small may use the whole host limit, while a bigger one
    // leaves limits_.reserve free. For example, with host 100, reserve 20 and small 10, a program
    // holding 5 may take 4 up to a total of 100, but taking 8 stops at 80.
    const std::size_t usable = held + bytes <= limits_.small ? limits_.host : limits_.host - limits_.reserve;
    // The first test keeps usable - taken_ from wrapping around.
    if (taken_ > usable || bytes > usable - taken_)
        return {};
    taken_ += bytes;
    programs_[program] = held + bytes;
    // shared_from_this requires that the account itself is owned by a shared_ptr.
    return RoomTaken(shared_from_this(), program, bytes);
}

void RoomUnderWay::giveBack(pid_t program, std::size_t bytes)
{
    std::lock_guard lock(mutex_);
    taken_ -= bytes;
    const auto found = programs_.find(program);
    found->second -= bytes;
    if (found->second == 0)
        programs_.erase(found);
}

}  // namespace devhost
