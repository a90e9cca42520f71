#pragma once

#include <cstddef>
#include <memory>
#include <sys/types.h>

namespace devhost {

class RoomUnderWay;

// A request's part of RoomUnderWay: held by the request while it is under way and
// then by its answer until the answer has been handed to the socket, and given back
// when destroyed. Move-only; an empty one holds nothing (a refused request's
// answer, a reply).
class RoomTaken {
public:
    RoomTaken() = default;
    RoomTaken(RoomTaken&& other) noexcept;
    RoomTaken& operator=(RoomTaken&& other) noexcept;
    RoomTaken(const RoomTaken&) = delete;
    RoomTaken& operator=(const RoomTaken&) = delete;
    ~RoomTaken();

    explicit operator bool() const { return account_ != nullptr; }

private:
    friend class RoomUnderWay;
    RoomTaken(std::shared_ptr<RoomUnderWay> account, pid_t program, std::size_t bytes);
    void giveBack();

    std::shared_ptr<RoomUnderWay> account_;
    pid_t program_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace devhost
