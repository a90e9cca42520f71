#pragma once
// A program started where no device host answers: the socket path it is given
// (R41_DEVHOST_SOCKET) has none listening. While it lives the programs' link
// control may also be made unloadable (UnloadableControl.h); both are undone
// when it goes.

#include "NoInstrumentReason.h"
#include "UnloadableControl.h"
#include "testing/TestEnvironment.h"
#include "usermode/DeviceHostTransport.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace instrument_link_testing {

class AbsentDeviceHost {
public:
    // The socket path is a folder of the test's runtime folder with no host in it.
    explicit AbsentDeviceHost(const std::string& folder)
        : socket(testing_support::TestEnvironment::runtimeDir() / folder / "devhost.sock")
    {
        ::setenv("R41_DEVHOST_SOCKET", socket.c_str(), 1);
    }
    ~AbsentDeviceHost()
    {
        NoInstrumentReason::SetLinkControlFailure("");
        ForgetUserRegistry();
        ::unsetenv("R41_DEVHOST_SOCKET");
    }
    AbsentDeviceHost(const AbsentDeviceHost&) = delete;
    AbsentDeviceHost& operator=(const AbsentDeviceHost&) = delete;

    // What the programs say of it, the transport's one reason: that none runs,
    // why the connection failed, and what starts one. Empty, with a failure, when
    // the transport gives other than one reason.
    QString Reason() const
    {
        const std::vector<std::string> reasons = usermode::DeviceHostTransport(socket).unservedReasons();
        EXPECT_EQ(reasons.size(), 1u);
        return reasons.size() == 1 ? QString::fromStdString(reasons[0]) : QString();
    }

    const std::filesystem::path socket;
};

}  // namespace instrument_link_testing
