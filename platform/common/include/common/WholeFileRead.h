#pragma once
// The reader of files read by name (common/FileReader.h) for callers that hold
// a file's name and content in Qt's types.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

#include "common/FileReader.h"
#include "common/ReadRefusal.h"
#include "common/WholeFile.h"

namespace r41 {

// The whole content of the file, read within `limit` bytes; nothing, with
// `refusal` (when given) saying why, when it is refused or cannot be read.
inline std::optional<QByteArray> readWholeFile(const QString& path, qint64 limit, ReadRefusal* refusal = nullptr)
{
    FileReader reader(nativePath(path), static_cast<std::uint64_t>(limit));
    std::optional<QByteArray> bytes = reader.readAll<QByteArray>();
    if (refusal)
        *refusal = reader.refusal();
    return bytes;
}

// Why a file was not read, in words for the user (common/ReadRefusal.h).
inline QString readRefusalText(const ReadRefusal& refusal)
{
    return QString::fromLocal8Bit(readRefusalReason(refusal));
}

}  // namespace r41
