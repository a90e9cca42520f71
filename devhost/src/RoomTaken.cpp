/*
 * Holds a program's bytes taken from a RoomUnderWay account and gives them back once, when
 * destroyed or when a move overwrites it.
 */
#include "devhost/RoomTaken.h"

#include <utility>

#include "devhost/RoomUnderWay.h"

namespace devhost {

RoomTaken::RoomTaken(std::shared_ptr<RoomUnderWay> account, pid_t program, std::size_t bytes)
    : account_(std::move(account)), program_(program), bytes_(bytes)
{
}

// Moving a shared_ptr leaves other.account_ null, so the moved-from object gives nothing back.
RoomTaken::RoomTaken(RoomTaken&& other) noexcept
    : account_(std::move(other.account_)), program_(other.program_), bytes_(other.bytes_)
{
}

RoomTaken& RoomTaken::operator=(RoomTaken&& other) noexcept
{
    if (this != &other) {
        giveBack();
        account_ = std::move(other.account_);
        program_ = other.program_;
        bytes_ = other.bytes_;
    }
    return *this;
}

RoomTaken::~RoomTaken()
{
    giveBack();
}

void RoomTaken::giveBack()
{
    if (account_)
        account_->giveBack(program_, bytes_);
    // Resetting makes any later call give nothing back.
    account_.reset();
}

}  // namespace devhost
