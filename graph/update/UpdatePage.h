#pragma once

#include <QByteArray>
#include <QString>

#include <compare>
#include <optional>

// The update page and the names of the update files it offers.
//
// A name on the page follows one pattern: a prefix (the program installer's
// "TK", or the instrument's update product code), "V", the major number, a
// separator letter ("R", "D" or "U"), the minor number, "B", the build and the
// rest of the name ("TKV1R2B3.exe", "R41V1R17B5.rfw"). Versions are whole
// numbers compared in that order, so 2.13 is newer than 2.9. A name that does
// not follow the pattern exactly, or could leave the update folder, offers
// nothing.
namespace UpdatePage {

inline const QString NoUrl = QStringLiteral("NO_URL");
inline const QString InstallerPrefix = QStringLiteral("TK");

// The page's name for a prefix: the text after the first double quote that is
// immediately followed by the prefix (compared exactly), up to the next double
// quote, without surrounding blanks; NoUrl when the page is empty or holds no
// such quoted name (also when its closing quote is missing).
QString QuotedName(const QByteArray& page, const QString& prefix);

struct FileVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
    auto operator<=>(const FileVersion&) const = default;
};

// The version a name offers for a prefix; nullopt when the name does not
// follow the pattern (each number 0 to 32767) or is not a bare file name.
std::optional<FileVersion> VersionOfName(const QString& name, const QString& prefix);

// A version reported as numbers; nullopt when one is not a whole number from
// 0 to 32767.
std::optional<FileVersion> VersionOf(double major, double minor, double build);

// The version as the dialogs write it: "2.13".
QString VersionText(const FileVersion& version);

}  // namespace UpdatePage
