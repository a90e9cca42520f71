#pragma once
// A program started where a device host of the user's own does not answer, as a
// host stuck on a device: the socket path it is given (R41_DEVHOST_SOCKET) has such
// a host (SilentHost.h), one that takes the connection and never answers, or one
// that answers all but the requests for a device (every open with one handle, if
// asked); and the programs wait for the host at most `limit`, kLimit unless the
// test says otherwise (R41_DEVHOST_ANSWER_SECONDS). Both are undone when it goes.
// The host lets go of the program after 60 s, so that a program that waits without
// end fails its test rather than hang it.

#include "SilentHost.h"
#include "testing/TestEnvironment.h"
#include "usermode/AnswerLimit.h"
#include "usermode/DeviceHostProtocol.h"

#include <QString>

#include <chrono>
#include <cstdlib>
#include <string>

namespace instrument_link_testing {

class UnansweringDeviceHost {
public:
    static constexpr std::chrono::seconds kLimit{3};

    explicit UnansweringDeviceHost(const std::string& folder,
                                   SilentHost::Stuck how = SilentHost::Stuck::AfterAccepting,
                                   std::chrono::seconds limit = kLimit)
        : limit(limit), how(how),
          host(testing_support::TestEnvironment::runtimeDir() / folder / "devhost.sock", how,
               std::chrono::seconds(60))
    {
        ::setenv("R41_DEVHOST_SOCKET", host.socketPath().c_str(), 1);
        ::setenv("R41_DEVHOST_ANSWER_SECONDS", std::to_string(limit.count()).c_str(), 1);
    }
    ~UnansweringDeviceHost()
    {
        ::unsetenv("R41_DEVHOST_ANSWER_SECONDS");
        ::unsetenv("R41_DEVHOST_SOCKET");
    }
    UnansweringDeviceHost(const UnansweringDeviceHost&) = delete;
    UnansweringDeviceHost& operator=(const UnansweringDeviceHost&) = delete;

    // What the programs say of it: that it did not answer in time or, one that
    // gives every open the same handle, that it gave out a handle still in use.
    QString Reason() const
    {
        return QString::fromStdString(how == SilentHost::Stuck::OnDeviceRequestsGivingOneHandle
                                          ? devhost::handleGivenTwiceReason(host.socketPath(), SilentHost::kOneHandle)
                                          : devhost::noAnswerReason(host.socketPath(), limit));
    }

    const std::chrono::seconds limit;
    const SilentHost::Stuck how;
    SilentHost host;
};

}  // namespace instrument_link_testing
