#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace chart {

// Writes the bytes to a temporary file beside `path` and renames it over the
// file, so that the file is either whole or as it was; false when it cannot.
inline bool writeWholeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace chart
