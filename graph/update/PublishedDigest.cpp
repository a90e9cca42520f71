#include "PublishedDigest.h"

#include <QCryptographicHash>
#include <QFile>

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
    const QByteArray digits = text.simplified().split(' ').value(0);
    if (digits.size() != kDigestDigits)
        return QByteArray();
    for (char c : digits) {
        if (!IsHexDigit(c))
            return QByteArray();
    }
    return digits.toLower();
}

bool Matches(const QString& path)
{
    QFile digestFile(DigestFileOf(path));
    if (!digestFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray published = DigestOfText(digestFile.read(MaxDigestFileBytes));
    QFile file(path);
    if (published.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return false;
    return hash.result().toHex() == published;
}

}  // namespace PublishedDigest
