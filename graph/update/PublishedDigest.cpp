/*
 * Checks a downloaded file against the SHA-256 kept beside it. OpenMatching reads the digest file
 * under a byte cap and an owner rule, and DigestOfText takes the first word of that file as 64
 * hexadecimal digits. It then hashes the file through one reader and hands back that same reader
 * only on a match, so what is used is what was hashed.
 */
#include "PublishedDigest.h"

#include "UpdateDialogs.h"

#include "common/WholeFileRead.h"

#include <QCryptographicHash>

#include <optional>

namespace PublishedDigest {

namespace {

constexpr qsizetype kDigestDigits = 64;

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

QString DigestFileOf(const QString& path)
{
    return path + Extension;
}

QByteArray DigestOfText(const QByteArray& text)
{
    // Blanks and line breaks collapse, so a text of the digest, two blanks, a name and a newline
    // yields the digest; an empty text yields an empty word.
    const QByteArray digits = text.simplified().split(' ').value(0);
    if (digits.size() != kDigestDigits)
        return QByteArray();
    for (char c : digits) {
        if (!IsHexDigit(c))
            return QByteArray();
    }
    // Lowered to match the lower-case hex that the hash result gives.
    return digits.toLower();
}

std::unique_ptr<r41::FileReader> OpenMatching(const QString& path, QString* why)
{
    const auto mismatch = [why](const QString& reason) {
        if (why)
            *why = reason;
        return std::unique_ptr<r41::FileReader>();
    };
    const QString digestPath = DigestFileOf(path);
    r41::FileReader digestFile(r41::nativePath(digestPath), MaxDigestFileBytes,
                               r41::FileReader::Owner::OwnInSharedFolder);
    const std::optional<QByteArray> text = digestFile.readAll<QByteArray>();
    if (!text)
        return mismatch(digestPath + QStringLiteral(": ") + r41::readRefusalText(digestFile.refusal()));
    const QByteArray published = DigestOfText(*text);
    if (published.isEmpty())
        return mismatch(digestPath + QStringLiteral(" holds no SHA-256"));

    auto file = std::make_unique<r41::FileReader>(r41::nativePath(path), UpdateDialogs::LargestUpdateFile);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[65536];
    // Stops at end of file (0) or on a failed read (no value).
    for (std::optional<std::size_t> got; (got = file->read(buffer, sizeof buffer)) && *got > 0;)
        hash.addData(QByteArrayView(buffer, static_cast<qsizetype>(*got)));
    // An unopened or failed reader is reported by its refusal before any digest comparison.
    if (!file->isOpen())
        return mismatch(path + QStringLiteral(": ") + r41::readRefusalText(file->refusal()));
    if (hash.result().toHex() != published)
        return mismatch(QStringLiteral("The SHA-256 in ") + digestPath + QStringLiteral(" is another file's"));
    return file;
}

}  // namespace PublishedDigest
