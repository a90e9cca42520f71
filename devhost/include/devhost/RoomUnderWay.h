#pragma once

#include <atomic>
#include <cstddef>

namespace devhost {

// The bytes one client's requests hold in the host while they are under way: each
// request's buffer, as large as its room, from its arrival until its answer is
// posted. Taken and given back from any thread.
class RoomUnderWay {
public:
    explicit RoomUnderWay(std::size_t limit) : limit_(limit) {}

    // Takes the bytes when the total stays within the limit; false, and nothing
    // taken, when it would pass it.
    bool take(std::size_t bytes);
    void giveBack(std::size_t bytes);

private:
    const std::size_t limit_;
    std::atomic<std::size_t> taken_{0};
};

}  // namespace devhost
