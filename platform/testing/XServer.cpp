#include "testing/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace testing_support {
namespace {

constexpr int kStartSeconds = 20;

// One field of an authority file entry: a 16-bit big-endian length, then the bytes.
void writeField(std::ofstream& out, const std::string& bytes)
{
    out.put(static_cast<char>((bytes.size() >> 8) & 0xff));
    out.put(static_cast<char>(bytes.size() & 0xff));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// One entry for any address and any display number (family 0xffff, empty
// address and number): the server reads its cookie from it, the clients find
// it whatever display number the server took.
bool XServer::writeCookieFile(const fs::path& file)
{
    std::random_device random;
    std::string cookie(16, '\0');
    for (char& c : cookie)
        c = static_cast<char>(random() & 0xff);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(0xff));
    out.put(static_cast<char>(0xff));
    writeField(out, "");
    writeField(out, "");
    writeField(out, "MIT-MAGIC-COOKIE-1");
    writeField(out, cookie);
    out.close();
    std::error_code failed;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, failed);
    return static_cast<bool>(out) && !failed;
}

// The server writes the display number it took, then a newline, once it
// accepts clients.
bool XServer::readDisplayNumber(int fd)
{
    std::string number;
    pollfd wait{fd, POLLIN, 0};
    while (number.empty() || number.back() != '\n') {
        const int ready = ::poll(&wait, 1, kStartSeconds * 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        char c = 0;
        if (ready <= 0 || ::read(fd, &c, 1) != 1) {
            error_ = ready == 0 ? "Xvfb did not come up in time" : "Xvfb ended before it came up";
            return false;
        }
        number += c;
    }
    number.pop_back();
    display_ = ":" + number;
    return true;
}

bool XServer::start(const fs::path& folder, int width, int height)
{
    const fs::path cookies = folder / "Xauthority";
    if (!writeCookieFile(cookies)) {
        error_ = "cannot write " + cookies.string();
        return false;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    const std::string displayFd = std::to_string(pipeFds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::vector<std::string> arguments = {"Xvfb",      "-displayfd", displayFd, "-auth",  cookies.string(),
                                                "-nolisten", "tcp",        "-screen",  "0",      screen};
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // The server goes when the test process goes, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::fcntl(pipeFds[1], F_SETFD, 0);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    const int forkError = errno;   // the close below may change it
    ::close(pipeFds[1]);
    if (pid_ < 0) {
        error_ = std::strerror(forkError);
        ::close(pipeFds[0]);
        return false;
    }
    const bool up = readDisplayNumber(pipeFds[0]);
    ::close(pipeFds[0]);
    if (!up) {
        stop();
        return false;
    }
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("XAUTHORITY", cookies.c_str(), 1);
    return true;
}

void XServer::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace testing_support
