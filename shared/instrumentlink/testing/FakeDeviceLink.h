#pragma once

#include "DeviceLink.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A link control double: opens on the instances it is told, raises Connect on
// a successful Open, and records every text written and every call made.
//
// As the control does: a configured serial number chooses the instrument by
// its identity (an empty one keeps the serial number configured before), Scan
// fills one slot per instance with an identity, and a write ends at its first
// NUL. With postDisconnectOnClose, closing an open link posts Disconnect to
// the next processing of window events, as the control's reader does.
class FakeDeviceLink : public OfflineDeviceLink {
public:
    FakeDeviceLink() = default;
    FakeDeviceLink(const FakeDeviceLink&) = delete;
    FakeDeviceLink& operator=(const FakeDeviceLink&) = delete;

    std::set<int> openableInstances;
    std::map<int, std::string> identities;   // the serial number each instance reports
    std::vector<std::string> writes;
    std::vector<std::string> calls;
    bool open = false;
    bool pro = false;
    bool postDisconnectOnClose = false;
    int configuredInstance = -1;
    int openedInstance = -1;
    int shareAccess = -1;
    std::string configuredSerial;
    std::int32_t pending = 0;

    // An instrument at an instance, with its identity.
    void Plug(int instance, const std::string& identity)
    {
        openableInstances.insert(instance);
        identities[instance] = identity;
    }

    bool SetConfiguration(const std::string& linkName, std::int16_t inPipe, std::int16_t outPipe,
                          std::int16_t instance, const std::string& serial) override
    {
        calls.push_back("SetConfiguration " + linkName + " " + std::to_string(inPipe) + " " +
                        std::to_string(outPipe) + " " + std::to_string(instance) + " '" + serial + "'");
        if (open)
            return false;
        configuredInstance = instance;
        if (!serial.empty())
            configuredSerial = serial;
        return true;
    }
    bool SetShareAccess(std::int16_t enable) override
    {
        if (open)
            return false;
        shareAccess = enable;
        return true;
    }
    bool Open() override
    {
        calls.push_back("Open");
        if (open)
            return true;
        const int instance = configuredSerial.empty() ? configuredInstance : InstanceOf(configuredSerial);
        open = openableInstances.count(instance) != 0;
        if (open) {
            openedInstance = instance;
            raise(Connect);
        }
        return open;
    }
    void Close() override
    {
        calls.push_back("Close");
        const bool wasOpen = open;
        open = false;
        if (wasOpen && postDisconnectOnClose) {
            // A Disconnect still on its way when the fake goes is dropped.
            std::weak_ptr<int> alive = alive_;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive] {
                    if (!alive.expired())
                        raise(Disconnect);
                },
                Qt::QueuedConnection);
        }
    }
    bool IsOpen() override { return open; }
    std::int16_t GetInstance() override
    {
        return static_cast<std::int16_t>(openedInstance >= 0 ? openedInstance : configuredInstance);
    }
    std::int32_t Scan() override
    {
        calls.push_back("Scan");
        if (open)
            return 0;
        std::int32_t found = 0;
        for (int instance = 0; instance < 10; ++instance) {
            const auto identity = identities.find(instance);
            const bool answers = openableInstances.count(instance) && identity != identities.end();
            slots_[static_cast<std::size_t>(instance)] = answers ? identity->second : std::string();
            found += answers ? 1 : 0;
        }
        return found;
    }
    bool GetSerialNumber(std::int16_t slot, std::string& serial, std::int32_t length) override
    {
        if (slot < 0 || slot > 9 || slots_[static_cast<std::size_t>(slot)].empty())
            return false;
        serial = slots_[static_cast<std::size_t>(slot)].substr(0, static_cast<std::size_t>(length));
        return true;
    }
    bool WriteString(const std::string& text) override
    {
        if (!open)
            return false;
        writes.push_back(text.substr(0, text.find('\0')));
        return true;
    }
    std::int32_t Pending() override { return pending; }
    void ReadPurge() override { calls.push_back("ReadPurge"); }
    void Wait(std::int32_t) override {}
    bool IsPro() override { return pro; }

private:
    // The first instance whose identity is the serial number or a leading part of it.
    int InstanceOf(const std::string& serial) const
    {
        for (int instance = 0; instance < 10; ++instance) {
            const auto identity = identities.find(instance);
            if (openableInstances.count(instance) && identity != identities.end() && !identity->second.empty() &&
                serial.rfind(identity->second, 0) == 0)
                return instance;
        }
        return -1;
    }

    std::array<std::string, 10> slots_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
