#pragma once

#include "DeviceStream.h"
#include "FakeDeviceLink.h"

#include <algorithm>
#include <string>

// A link double that also has the receiving side: text handed to Receive waits
// in its queue and raises DataReceived, as the control would.
class FakeInstrumentLink : public FakeDeviceLink, public DeviceStream {
public:
    std::string incoming;
    int disables = 0;
    int enables = 0;

    std::int32_t Available() override { return open ? static_cast<std::int32_t>(incoming.size()) : 0; }
    std::int32_t ReadString(std::string& destination, std::int32_t count) override
    {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(count), incoming.size());
        destination = incoming.substr(0, n);
        incoming.erase(0, n);
        return static_cast<std::int32_t>(n);
    }
    void DisableDataReceived() override { ++disables; }
    void EnableDataReceived() override { ++enables; }
    void Receive(const std::string& text)
    {
        incoming += text;
        raise(DataReceived);
    }
};
