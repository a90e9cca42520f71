#pragma once
// Files the tests leave in the build tree for people to look at: pictures of
// windows, printed pages, exported files. A test makes and reads such a file
// in a folder of its own only; a copy goes to the build tree's folder for its
// kind, put there whole (written beside its name under one of the process's
// own, then renamed over it), so that two runs at once never read, or leave,
// each other's half-written file.

#include "testing/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <unistd.h>

#include <cstdio>

namespace testing_support {

// A path for the file `name` in a fresh folder of the test's own.
inline QString OwnFile(const QString& name)
{
    return QString::fromStdString((TestEnvironment::makeTempDir("kept") / name.toStdString()).string());
}

// Leaves a copy of the test's own file `own` in the build tree's folder `kind`
// as `name`; false when it could not.
inline bool KeepFile(const QString& own, const QString& kind, const QString& name)
{
    const QString folder = QString::fromStdString((TestEnvironment::buildDir() / kind.toStdString()).string());
    const QString part = folder + "/." + name + ".part." + QString::number(::getpid());
    QFile::remove(part);
    return QDir().mkpath(folder) && QFile::copy(own, part) &&
           std::rename(QFile::encodeName(part).constData(), QFile::encodeName(folder + "/" + name).constData()) == 0;
}

// Saves `picture` as a PNG file in a fresh folder of the test's own and leaves
// a copy in the build tree's folder `kind` as `name`. The test's own file, to
// be read back; empty when it could not be saved or left.
inline QString KeepPicture(const QImage& picture, const QString& kind, const QString& name)
{
    const QString own = OwnFile(name);
    return picture.save(own, "PNG") && KeepFile(own, kind, name) ? own : QString();
}

}  // namespace testing_support
