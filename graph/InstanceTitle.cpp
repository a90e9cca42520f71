#include "InstanceTitle.h"

#include "common/RuntimeFolder.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace InstanceTitle {

namespace {

std::vector<int>& heldLocks()
{
    static std::vector<int> locks;
    return locks;
}

// A folder of this user's that no one else may enter, made when it is missing:
// false when it is another user's, or a link.
bool makePrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    return (info.st_mode & 0077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

// The folder of the titles' locks, in the user's runtime folder, else in a folder
// of the user's own in the temporary folder. Empty when a folder on the way is
// another user's, or a link: whoever planted it could hold or replace the locks.
QString lockFolder()
{
    QString runtime = QFile::decodeName(r41::runtimeFolder().c_str());
    if (runtime.isEmpty()) {
        runtime = QDir::tempPath() + QStringLiteral("/r41-") + QString::number(::getuid());
        if (!makePrivateFolder(runtime))
            return {};
    }
    const QString folder = runtime + QStringLiteral("/r41-instances");
    return makePrivateFolder(folder) ? folder : QString();
}

// True when this process now holds the title.
bool tryClaim(const QString& folder, const QString& title)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + title + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    heldLocks().push_back(fd);
    return true;
}

// True when another open file holds the title's lock: a running copy has it.
bool isHeld(const QString& folder, const QString& title)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + title + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Copies that start together take their titles one after the other.
class StartLock {
public:
    StartLock(const QString& folder, const QString& title)
        : fd_(::open(QFile::encodeName(folder + QLatin1Char('/') + title + QStringLiteral(".start")).constData(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
    {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~StartLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    const int fd_;
};

}  // namespace

QString Claim(const QString& applicationTitle)
{
    const QString folder = lockFolder();
    if (folder.isEmpty())
        return applicationTitle;  // no safe place to tell copies apart
    const StartLock starting(folder, applicationTitle);
    // While any copy runs, also one under a numbered title, a new copy is numbered.
    bool anotherCopy = false;
    for (int i = 1; i <= 100 && !anotherCopy; ++i)
        anotherCopy = isHeld(folder, applicationTitle + QString::number(i));
    if (!anotherCopy && tryClaim(folder, applicationTitle))
        return applicationTitle;
    for (int i = 1; i <= 100; ++i) {
        const QString title = applicationTitle + QString::number(i);
        if (tryClaim(folder, title))
            return title;
    }
    return applicationTitle + QStringLiteral("101");
}

void Release()
{
    for (int fd : heldLocks())
        ::close(fd);
    heldLocks().clear();
}

}  // namespace InstanceTitle
