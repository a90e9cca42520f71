#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The receiving side of the instrument link and its two write events, beside
// the DeviceLink members: what DeviceModule's reader needs of the link control.
class DeviceStream {
public:
    virtual ~DeviceStream() = default;

    // Characters waiting in the receive queue (0 while the link is closed).
    virtual std::int32_t Available() = 0;
    // Moves at most count waiting characters into destination (which holds
    // exactly them afterwards) and returns how many moved.
    virtual std::int32_t ReadString(std::string& destination, std::int32_t count) = 0;
    // DataReceived is not raised until the next EnableDataReceived.
    virtual void DisableDataReceived() = 0;

    // Raised inside WriteString: the send queue was full / the closed link
    // could not be reopened.
    std::function<void()> WriteBufferFull;
    std::function<void()> WriteFailed;
};
