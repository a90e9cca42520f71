#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A device host of the test's own user that does not answer, as a host stuck on a
// device: a real listening socket on the path (its folder made private) that
// takes each connection and then never reads from it or answers; or, with a full
// queue, one that takes no connection at all, so that a connect waits for room; or
// one that answers what a host answers by itself (opens, closes, the question why
// no instrument is served and control commands) but no request for a device, and,
// as a host does, closes a program's connection once the program has shut its end.
// Or one that answers all that and every request for a device at once, with a byte
// count the request did not get: half its room sent and all of it counted, or all
// of it sent and more counted than any request asks for (kPastAnyRoom). A request's
// room is its output length, or, with no output, the bytes it sent (a write).
//
// It is also the tests' guard against a client that waits without end: at
// `releaseAfter` it closes every connection and its socket, which lets such a
// client go (it then fails the test by its time, rather than hang CI).
class SilentHost {
public:
    enum class Stuck {
        AfterAccepting,    // connections are taken, never answered
        WithAFullQueue,    // none is taken; the listener's queue is full
        OnDeviceRequests,  // everything is answered but the device requests
        OnDeviceRequestsGivingOneHandle,  // ... and every open with the same handle, kOneHandle
        CountingUnsentBytes,              // device requests answered with half their room, counting it all
        CountingPastTheRoom,              // ... with all of it, counting kPastAnyRoom
    };
    static constexpr uint64_t kOneHandle = 1;
    static constexpr uint32_t kPastAnyRoom = 4294967295;

    SilentHost(std::filesystem::path socketPath, Stuck how,
               std::chrono::seconds releaseAfter = std::chrono::seconds(60));
    ~SilentHost();
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    // Gives the socket's folder to another user who lets everyone in (the folder
    // 0755, the socket 0666), as a folder that user planted; as root only.
    bool handTo(uid_t owner);

    bool listening() const { return listener_ >= 0; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& socketPath() const { return socketPath_; }
    // Connections taken so far (all but WithAFullQueue).
    int accepted() const;
    // Connections closed after the program shut its end (OnDeviceRequests...).
    int closed() const;
    // Whether a connection waits in the queue, not yet taken.
    bool connectionWaiting() const;

private:
    void serve(std::chrono::seconds releaseAfter);
    // Takes a connection waiting in the queue, and answers what the programs sent.
    void takeAndAnswer();
    // Answers one message (all but AfterAccepting); false when the program shut its end.
    bool answerOne(int fd);
    void closeAll();

    const std::filesystem::path socketPath_;
    const Stuck how_;
    std::string error_;
    int listener_ = -1;
    std::vector<int> held_;   // connections taken, or those that fill the queue
    mutable std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    int accepted_ = 0;
    int closed_ = 0;
    uint64_t nextHandle_ = 1;  // the handles given out (OnDeviceRequests)
    std::thread server_;
};
