#include "FileLock.h"

#include "FilePlace.h"
#include "WriterSeams.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

namespace r41 {
namespace {

// How often a writer waiting for the lock looks at the clock.
constexpr std::chrono::milliseconds kLookAgain{20};

// Why what stands at the lock's name is not a lock file of its own, into
// which the lock's takings may be written (0 when it is one): a folder
// (EISDIR, as open() says), a regular file with another name besides (EMLINK),
// which may be another file of the user's, and a pipe, socket or device
// (EEXIST), which leads elsewhere.
int notALockFile(const struct stat& entry)
{
    if (S_ISREG(entry.st_mode))
        return entry.st_nlink > 1 ? EMLINK : 0;
    return S_ISDIR(entry.st_mode) ? EISDIR : EEXIST;
}

// Refuses what stands at the lock's name (errno set): in a shared folder what
// another user made there (EACCES), any link (ELOOP), and whatever else is
// not a lock file of its own (notALockFile).
bool mayUseAsLock(int folder, const struct stat& entry)
{
    if (!mayUseInFolder(folder, entry))
        return false;
    if (S_ISLNK(entry.st_mode)) {
        errno = ELOOP;
        return false;
    }
    if (const int error = notALockFile(entry); error != 0) {
        errno = error;
        return false;
    }
    return true;
}

// The lock file opened, or made, at its place; checked again once open, as
// another user may have made it, or something else may have taken its name,
// between the look and the open. The open neither follows a link nor waits
// for a pipe's other end.
Descriptor openLockFile(const FilePlace& place)
{
    if (place.existing && !mayUseAsLock(place.folder.get(), *place.existing))
        return Descriptor();
    beforeJudgedOpen(JudgedOpen::LockFile);
    Descriptor file(::openat(place.folder.get(), place.name.c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    struct stat opened {};
    if (file.valid() && (::fstat(file.get(), &opened) != 0 || !mayUseAsLock(place.folder.get(), opened)))
        return Descriptor();
    return file;
}

// The signal that wakes a thread waiting for a lock, so that it looks at the
// clock: a real-time signal whose handler does nothing, sent only to that
// thread, and only while it waits.
int wakeSignal()
{
    static const int number = [] {
        const int signal = SIGRTMIN + 4;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no restart: the wait returns (EINTR)
        ::sigaction(signal, &action, nullptr);
        return signal;
    }();
    return number;
}

// While it lives, wakes the thread that made it every `kLookAgain`, its wake
// signal let through; at its end no wake is left pending, and the thread's
// signal mask is as it was.
class WakeTimer {
public:
    WakeTimer() : signal_(wakeSignal())
    {
        sigemptyset(&only_);
        sigaddset(&only_, signal_);
        struct sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = signal_;
        event._sigev_un._tid = ::gettid();  // glibc names no member for it
        made_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
        const struct timespec every = {0, std::chrono::nanoseconds(kLookAgain).count()};
        const struct itimerspec period = {every, every};
        ::pthread_sigmask(SIG_UNBLOCK, &only_, &before_);
        if (made_)
            ::timer_settime(timer_, 0, &period, nullptr);
    }
    ~WakeTimer()
    {
        ::pthread_sigmask(SIG_BLOCK, &only_, nullptr);
        if (made_)
            ::timer_delete(timer_);
        const struct timespec now = {0, 0};
        while (::sigtimedwait(&only_, nullptr, &now) == signal_) {
        }
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

    // Whether it wakes the thread: without, a wait would have no end.
    bool made() const { return made_; }

private:
    const int signal_;
    sigset_t only_;
    sigset_t before_;
    timer_t timer_ {};
    bool made_ = false;
};

// Each taking of the lock is counted in the lock file by whoever took it, so
// that a waiter tells a lock that changes hands from one held all along.
std::uint64_t takingsOf(int fd)
{
    std::uint64_t takings = 0;
    return ::pread(fd, &takings, sizeof takings, 0) == sizeof takings ? takings : 0;
}

void countTaking(int fd)
{
    const std::uint64_t takings = takingsOf(fd) + 1;
    static_cast<void>(::pwrite(fd, &takings, sizeof takings, 0));
}

// Takes the lock of the open file, waiting while other open files hold it
// until one holding has lasted `longestHolding`, or the wait `longestInAll`
// (errno EWOULDBLOCK): a lock that changes hands meanwhile is waited for
// further, but never past `longestInAll`, as whoever holds the lock may write
// its takings. The wait is the kernel's, so the lock goes to a waiter as soon
// as its holder lets go; the wake timer ends it now and then to look at the
// clock and at the lock's takings.
bool lockWithin(int fd, std::chrono::milliseconds longestHolding, std::chrono::milliseconds longestInAll)
{
    using Clock = std::chrono::steady_clock;
    const auto took = [fd] {
        countTaking(fd);
        return true;
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return took();
    if (errno != EWOULDBLOCK && errno != EINTR)
        return false;
    std::uint64_t takings = takingsOf(fd);
    const Clock::time_point lastChance = Clock::now() + longestInAll;
    const auto holdingEnds = [&] { return std::min(Clock::now() + longestHolding, lastChance); };
    Clock::time_point giveUpAt = holdingEnds();
    const WakeTimer timer;
    if (!timer.made())
        return false;
    while (Clock::now() < giveUpAt) {
        if (::flock(fd, LOCK_EX) == 0)
            return took();
        if (errno != EINTR)
            return false;
        if (const std::uint64_t now = takingsOf(fd); now != takings) {
            takings = now;
            giveUpAt = holdingEnds();
        }
    }
    errno = EWOULDBLOCK;
    return false;
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds longestHolding,
                   std::chrono::milliseconds longestInAll)
{
    const std::optional<FilePlace> place = findNamePlace(lockFile);
    if (!place)
        return;
    Descriptor file = openLockFile(*place);
    if (file.valid() && lockWithin(file.get(), longestHolding, longestInAll))
        file_ = std::move(file);
}

}  // namespace r41
