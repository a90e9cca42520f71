/*
 * Tests set its public fields and read back what the program did with the link. SetConfiguration
 * stores the instance that a later Open looks up in openableInstances, so a configuration must
 * come first; configuredInstance starts at -1, so an Open before any configuration fails unless -1
 * is listed. After Close or a failed Open, WriteString keeps nothing and returns false.
 * SetShareAccess and IsPro only store or return their fields.
 */
#pragma once

#include "DeviceLink.h"

#include <set>
#include <string>
#include <vector>

// A link control double: opens on the instances it is told, raises Connect on
// a successful Open, and records every text written and every call made.
class FakeDeviceLink : public OfflineDeviceLink {
public:
    std::set<int> openableInstances;
    std::vector<std::string> writes;
    std::vector<std::string> calls;
    bool open = false;
    bool pro = false;
    int configuredInstance = -1;
    int shareAccess = -1;

    bool SetConfiguration(const std::string& linkName, std::int16_t inPipe, std::int16_t outPipe,
                          std::int16_t instance, const std::string& serial) override
    {
        calls.push_back("SetConfiguration " + linkName + " " + std::to_string(inPipe) + " " +
                        std::to_string(outPipe) + " " + std::to_string(instance) + " '" + serial + "'");
        configuredInstance = instance;
        return true;
    }
    bool SetShareAccess(std::int16_t enable) override
    {
        shareAccess = enable;
        return true;
    }
    bool Open() override
    {
        calls.push_back("Open");
        open = openableInstances.count(configuredInstance) != 0;
        if (open)
            raise(Connect);
        return open;
    }
    void Close() override
    {
        calls.push_back("Close");
        open = false;
    }
    bool IsOpen() override { return open; }
    bool WriteString(const std::string& text) override
    {
        if (!open)
            return false;
        writes.push_back(text);
        return true;
    }
    void ReadPurge() override { calls.push_back("ReadPurge"); }
    // Returns at once, so waits cost the tests no time.
    void Wait(std::int32_t) override {}
    bool IsPro() override { return pro; }
};
