#pragma once

#include <QByteArray>
#include <QString>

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

// True when the file's SHA-256 is the digest kept beside it. The digest is
// read only from a regular file, and in a shared folder (sticky and writable by
// others, as /tmp is) only from the user's own (the one the download made),
// since anyone may put one there; the file hashed is the one opened and
// checked. Otherwise `why`, when given, says what kept it from matching.
bool Matches(const QString& path, QString* why = nullptr);

}  // namespace PublishedDigest
