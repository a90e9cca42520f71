/*
 * Reads update file names from the update page and turns them, or reported numbers, into
 * comparable versions. QuotedName finds a name on the page, and VersionOfName parses it against a
 * prefix. VersionOf applies the same whole-number range to reported numbers, and VersionText shows
 * only the major and minor numbers.
 */
#include "UpdatePage.h"

#include "common/PathText.h"

#include <QRegularExpression>

#include <cmath>

namespace UpdatePage {

namespace {

constexpr int kLargestNumber = 32767;

bool VersionNumber(double value, int& number)
{
    // NaN fails both comparisons and 2.5 fails the floor test, so neither gives a number.
    if (!(value >= 0 && value <= kLargestNumber) || std::floor(value) != value)
        return false;
    number = static_cast<int>(value);
    return true;
}

}  // namespace

QString QuotedName(const QByteArray& page, const QString& prefix)
{
    const QByteArray opening = '"' + prefix.toLatin1();
    const qsizetype start = page.indexOf(opening);
    if (page.isEmpty() || prefix.isEmpty() || start < 0)
        return NoUrl;
    const qsizetype end = page.indexOf('"', start + 1);
    if (end < 0)
        return NoUrl;
    // For the page text href="TKV1R2B3.exe" and the prefix TK, the name is TKV1R2B3.exe, without
    // either quote.
    return QString::fromLatin1(page.mid(start + 1, end - start - 1)).trimmed();
}

std::optional<FileVersion> VersionOfName(const QString& name, const QString& prefix)
{
    for (const QChar c : name) {
        if (c.unicode() > 0xFF)
            return std::nullopt;  // page text is read one byte a character
    }
    if (prefix.isEmpty() || !r41::isBareFileName(name.toLatin1().toStdString()))
        return std::nullopt;
    // Anchored only at the start, with the prefix escaped so its characters match literally; the
    // rest of the name is free.
    const QRegularExpression pattern(QStringLiteral("^%1V([0-9]{1,5})[RDU]([0-9]{1,5})B([0-9]{1,5})")
                                         .arg(QRegularExpression::escape(prefix)));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    FileVersion version;
    int* numbers[] = {&version.major, &version.minor, &version.build};
    for (int i = 0; i < 3; ++i) {
        // Five digits allow values up to 99999, so 40000 is turned away here; TKV1R17B5.exe gives
        // 1, 17 and 5.
        const int value = match.captured(i + 1).toInt();
        if (value > kLargestNumber)
            return std::nullopt;
        *numbers[i] = value;
    }
    return version;
}

std::optional<FileVersion> VersionOf(double major, double minor, double build)
{
    FileVersion version;
    if (!VersionNumber(major, version.major) || !VersionNumber(minor, version.minor) ||
        !VersionNumber(build, version.build))
        return std::nullopt;
    return version;
}

QString VersionText(const FileVersion& version)
{
    return QStringLiteral("%1.%2").arg(version.major).arg(version.minor);
}

}  // namespace UpdatePage
