#pragma once
// A program started with no runtime folder, so that it looks for the device
// host's socket in /tmp/r41-<uid>, where another user has made that folder, open
// to all, with a socket whose queue is full (a connect there would wait for
// room). The /tmp is the test's own (testing/PrivateTmp.h), seen by the thread
// that makes this, which must be the one the program runs on. While it lives
// XDG_RUNTIME_DIR and R41_DEVHOST_SOCKET are unset; they come back when it goes.
// As root only: elsewhere failure() says why and nothing changes.

#include "SilentHost.h"
#include "testing/OrdinaryUser.h"
#include "testing/PrivateTmp.h"
#include "usermode/DeviceHostAdvice.h"

#include <QByteArray>
#include <QString>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace instrument_link_testing {

class ForeignSocketFolder {
public:
    ForeignSocketFolder()
    {
        if (!testing_support::canGiveFilesAway()) {
            failure_ = "only root can give a folder to another user and have a /tmp of its own";
            return;
        }
        if (!tmp_.failure().empty()) {
            failure_ = tmp_.failure();
            return;
        }
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("R41_DEVHOST_SOCKET");
        planted_.emplace(folder_ + "/devhost.sock", SilentHost::Stuck::WithAFullQueue, std::chrono::seconds(30));
        if (!planted_->listening())
            failure_ = "the planted socket does not listen: " + planted_->error();
        else if (!planted_->handTo(testing_support::otherUserId()))
            failure_ = "the planted folder cannot be given to another user";
    }
    ~ForeignSocketFolder()
    {
        planted_.reset();
        if (runtime_)
            qputenv("XDG_RUNTIME_DIR", *runtime_);
        if (socket_)
            qputenv("R41_DEVHOST_SOCKET", *socket_);
    }
    ForeignSocketFolder(const ForeignSocketFolder&) = delete;
    ForeignSocketFolder& operator=(const ForeignSocketFolder&) = delete;

    // Empty when the folder is in place, else why it is not.
    const std::string& failure() const { return failure_; }

    // What the programs say of it where they say no instrument is there.
    QString Reason() const
    {
        return QString::fromStdString("No device host is running for this user: " + folder_ +
                                      " belongs to another user. " + devhost::startDeviceHostAdvice());
    }

private:
    static std::optional<QByteArray> saved(const char* name)
    {
        return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }

    const std::optional<QByteArray> runtime_ = saved("XDG_RUNTIME_DIR");
    const std::optional<QByteArray> socket_ = saved("R41_DEVHOST_SOCKET");
    const std::string folder_ = "/tmp/r41-" + std::to_string(::getuid());
    testing_support::PrivateTmp tmp_;
    std::optional<SilentHost> planted_;
    std::string failure_;
};

}  // namespace instrument_link_testing
