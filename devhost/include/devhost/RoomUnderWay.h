#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <sys/types.h>

#include "devhost/RoomTaken.h"
#include "usermode/DeviceHostProtocol.h"

namespace devhost {

// What a request costs the host besides its buffer: the message it came in, the
// I/O request and its record in the kernel, the completion and its place in the
// handle's list. Measured with 100,000 one-byte reads waiting on one connection:
// 993 bytes each in the release build (g++, glibc), 1,493 with AddressSanitizer
// (its red zones), 5,805 with ThreadSanitizer (its shadow of them included). 8 KiB
// is above each, so that requests of no size hold no more than they count in any
// build the host runs in, and eight times the release figure.
inline constexpr std::size_t kRequestCost = 8192;

// The memory the programs' requests under way hold in the host, all programs and
// connections together (the host serves one user): each request's room (its buffer,
// as large as it may grow) and kRequestCost, from its arrival until its answer has
// been handed to the socket or dropped (RoomTaken). A request the limits leave no
// room for is refused; nothing else waits. Safe from any thread.
//
// The rule it keeps: what all of a user's programs have under way together stays
// within the host's limit, and one program cannot take the room others need.
//  - One program (a process: its connections share its part) holds at most as much
//    as the largest request does, so one largest request still fits.
//  - All programs together hold at most `host`; of it, `reserve` is kept for the
//    programs that hold little: a request that takes its program past `small` may
//    use the room only up to `host - reserve`. Programs that hoard, with many
//    connections or many requests, leave a program that keeps a few small requests
//    under way (the link control keeps a read of 4 KiB and a small write) its room.
class RoomUnderWay : public std::enable_shared_from_this<RoomUnderWay> {
public:
    struct Limits {
        std::size_t program;  // the most one program's requests hold
        std::size_t host;     // the most all programs' requests hold together
        std::size_t reserve;  // of `host`, for the requests of programs that hold at most `small`
        std::size_t small;
    };

    // The device host's limits. A program: a request of kMaxData and its cost. The
    // host: 24 MiB, of which 4 MiB are kept for programs that hold at most 1 MiB
    // (four such programs at their most, hundreds as the programs keep their link);
    // so one largest request fits beside the reserve, and the host's memory stays
    // within 100 MB of its start with every kind of build (a 16 MiB read waiting
    // takes 51 MB with ThreadSanitizer, whose shadow grows with what is touched).
    static constexpr Limits kHostLimits{kMaxData + kRequestCost, 24u << 20, 4u << 20, 1u << 20};

    explicit RoomUnderWay(Limits limits) : limits_(limits) {}

    // The bytes for a request of the program (a process id), when the limits leave
    // room for them; otherwise an empty RoomTaken and nothing taken.
    RoomTaken take(pid_t program, std::size_t bytes);

private:
    friend class RoomTaken;
    void giveBack(pid_t program, std::size_t bytes);

    const Limits limits_;
    std::mutex mutex_;
    std::size_t taken_ = 0;                // all programs together
    std::map<pid_t, std::size_t> programs_;  // each program's part, while it holds any
};

}  // namespace devhost
