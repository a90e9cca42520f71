#pragma once
// Code that might wait for ever, run where a wait cannot hold the test up: in
// a child process (fork) that an alarm ends, so a reader that waits for a
// pipe's writer, or reads a device without end, shows as a failure.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace testing_support {

// Runs `body` in a child process and returns the text it returned, or a text
// saying why the child did not end normally (killed by the alarm after
// `alarmSeconds`, when not 0, as by any other signal).
inline std::string inChild(const std::function<std::string()>& body, unsigned alarmSeconds = 0)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "no child";
    if (pid == 0) {
        ::close(channel[0]);
        if (alarmSeconds != 0)
            ::alarm(alarmSeconds);
        const std::string text = body();
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(channel[1], text.data() + done, text.size() - done);
            if (n <= 0)
                ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child did not end normally (status " + std::to_string(status) + "): " + text;
    return text;
}

}  // namespace testing_support
