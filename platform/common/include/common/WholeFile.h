#pragma once
// The whole-file writer (common/FileReplace.h) for callers that hold a file's
// name and content in Qt's types.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>
#include <string_view>

#include "common/FileReplace.h"
#include "common/WriteFailure.h"

namespace r41 {

// The path of a file name, in the bytes the file system names it by.
inline std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Replaces the file with the bytes, whole or not at all, by the rules of the
// suite's one writer (common/FileReplacement.h); false, with errno set, when it
// cannot (writeFailureReason below says why).
inline bool writeWholeFile(const QString& path, const QByteArray& bytes)
{
    return replaceFileContent(nativePath(path),
                              std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Why a write of the file failed with `error` (the errno the writer gave), in
// words for the user (common/WriteFailure.h).
inline QString writeFailureReason(const QString& path, int error)
{
    return QString::fromLocal8Bit(writeFailureReason(nativePath(path), error));
}

}  // namespace r41
