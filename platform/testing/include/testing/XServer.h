#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testing_support {

// A private virtual X server (Xvfb) for the tests that need a real window: it
// takes the first free display number, admits only clients that hold its
// cookie, and ends with the test process (also when that process dies).
// start() sets DISPLAY and XAUTHORITY for the clients of this process.
class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { stop(); }

    // Starts the server with its cookie file in `folder` and one screen of
    // width x height pixels; false with error() when it cannot (no Xvfb
    // installed, or it did not come up).
    bool start(const std::filesystem::path& folder, int width = 1280, int height = 1024);
    void stop();

    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

private:
    bool writeCookieFile(const std::filesystem::path& file);
    bool readDisplayNumber(int fd);

    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

}  // namespace testing_support
