#pragma once

#include "common/FileReader.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The SHA-256 the maker publishes beside a downloadable file: the file's
// address with ".sha256", kept beside the downloaded file under the same name
// with ".sha256". Its text is the digest in 64 hexadecimal digits, optionally
// followed by blanks and the file's name (as sha256sum writes it).
namespace PublishedDigest {

inline const QString Extension = QStringLiteral(".sha256");
constexpr qint64 MaxDigestFileBytes = 4096;

// Where a file's digest is kept.
QString DigestFileOf(const QString& path);

// The digest a text names, as 64 lower-case hexadecimal digits; empty when
// the text does not begin with one.
QByteArray DigestOfText(const QByteArray& text);

// The file at `path`, opened once as the reader opens a file read by name and
// hashed from that descriptor, when its SHA-256 is the digest kept beside it.
// What is used is what was checked: a caller that goes on to use the file
// (runs the installer) uses this opened file, never the file at its name
// again, which another hand may have swapped for one of its own since, in a
// folder others may write. The digest is read only from a regular file, and in
// a shared folder (sticky and writable by others, as /tmp is) only from the
// user's own (the one the download made), since anyone may put one there.
// Otherwise nothing, and `why`, when given, says what kept it from matching.
std::unique_ptr<r41::FileReader> OpenMatching(const QString& path, QString* why = nullptr);

}  // namespace PublishedDigest
