// The update page's names and the versions they offer.
#include "UpdatePage.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <optional>

namespace {

using UpdatePage::FileVersion;
using UpdatePage::VersionOfName;

// Versions are whole numbers, compared major, minor, build.
TEST(UpdatePage, VersionsCompareAsWholeNumbers)
{
    const struct {
        const char* offered;
        FileVersion installed;
        bool newer;
    } cases[] = {
        {"R41V2R13B0.rfw", {2, 9, 0}, true},   // 2.13 is newer than 2.9
        {"R41V2R9B0.rfw", {2, 13, 0}, false},
        {"TKV1R20B0.exe", {1, 2, 0}, true},     // 1.20 is newer than 1.2
        {"TKV1R2B0.exe", {1, 2, 0}, false},     // the same
        {"TKV1R2B1.exe", {1, 2, 0}, true},      // a later build
        {"TKV1D05B0.exe", {1, 5, 0}, false},    // "05" reads 5
        {"TKV1U6B0.exe", {1, 5, 9}, true},      // D and U stand for R
        {"TKV0R0B1.exe", {0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.offered);
        const auto offered = VersionOfName(name, name.startsWith("TK") ? QStringLiteral("TK") : QStringLiteral("R41"));
        ASSERT_TRUE(offered) << c.offered;
        EXPECT_EQ(*offered > c.installed, c.newer) << c.offered;
    }
}

// A name that does not follow the pattern exactly offers nothing.
TEST(UpdatePage, NamesOutsideThePatternOfferNothing)
{
    const struct {
        const char* name;
        std::optional<FileVersion> version;
    } cases[] = {
        {"TKV1R2B3.exe", FileVersion{1, 2, 3}},
        {"TKV1R2B3", FileVersion{1, 2, 3}},
        {"TKV001R002B003.exe", FileVersion{1, 2, 3}},
        {"TKV32767R0B0.exe", FileVersion{32767, 0, 0}},
        {"TKV1RB3.exe", std::nullopt},        // minor missing
        {"TKV1R2.exe", std::nullopt},         // build missing
        {"TKVR2B3.exe", std::nullopt},        // major missing
        {"TK1R2B3.exe", std::nullopt},        // no V
        {"tkV1R2B3.exe", std::nullopt},       // the prefix is compared exactly
        {"XTKV1R2B3.exe", std::nullopt},
        {"TKVxRyBz.exe", std::nullopt},       // garbage
        {"TKV1X2B3.exe", std::nullopt},       // not R, D or U
        {"TKV32768R0B0.exe", std::nullopt},   // beyond 16 bits
        {"TKV123456R0B0.exe", std::nullopt},  // overflow
        {"TKV99999999999999999999R0B0.exe", std::nullopt},
        {"TKV1R2B3/../../x", std::nullopt},   // would leave the folder
        {"TKV1R2B3\\x.exe", std::nullopt},
        {"TKV1R2B3..exe", std::nullopt},
        {"TKV1R2B3\t.exe", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionOfName(QString::fromLatin1(c.name), QStringLiteral("TK")), c.version) << c.name;
    EXPECT_EQ(VersionOfName(QStringLiteral("R41V1R17B5.rfw"), QStringLiteral("R41")), (FileVersion{1, 17, 5}));
    EXPECT_EQ(VersionOfName(QStringLiteral("TKV1R2B3.exe"), QString()), std::nullopt);
    EXPECT_EQ(VersionOfName(QStringLiteral("TKV1R2B3\u0100.exe"), QStringLiteral("TK")), std::nullopt);
}

// The first quoted name that begins with the prefix; anything else is NO_URL.
TEST(UpdatePage, TheQuotedNameOfAPrefix)
{
    const struct {
        const char* page;
        const char* name;
    } cases[] = {
        {"<a href=\"TKV1R2B3.exe\">Tarnveil</a>", "TKV1R2B3.exe"},
        {"<a href=\"R41V1R17B5.rfw\"> <a href=\"TKV1R2B3.exe\">", "TKV1R2B3.exe"},
        {"\"TKV1R2B3.exe  \" \"TKV9R9B9.exe\"", "TKV1R2B3.exe"},  // the first, blanks removed
        {"TKV1R2B3.exe", "NO_URL"},                                  // unquoted
        {"<a href=TKV1R2B3.exe>", "NO_URL"},
        {"\"TKV1R2B3.exe", "NO_URL"},                                // no closing quote
        {"\"tkV1R2B3.exe\"", "NO_URL"},
        {"\" TKV1R2B3.exe\"", "NO_URL"},                             // the prefix must follow the quote
        {"", "NO_URL"},
        {"\"TK../x\"", "TK../x"},                                    // found, and then refused as a name
        {"\"TK/abs/TKV1R2B3.exe\"", "TK/abs/TKV1R2B3.exe"},
        {"\"TKV1R2B3\\x.exe\"", "TKV1R2B3\\x.exe"},
    };
    for (const auto& c : cases) {
        const QString name = UpdatePage::QuotedName(QByteArray(c.page), QStringLiteral("TK"));
        EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.page;
        if (name != UpdatePage::NoUrl) {
            EXPECT_EQ(VersionOfName(name, QStringLiteral("TK")).has_value(), name == "TKV1R2B3.exe") << c.page;
        }
    }
}

// Nothing depends on the locale: under a comma-decimal locale the same names
// give the same versions, and reported numbers the same whole numbers.
TEST(UpdatePage, VersionsDoNotDependOnTheLocale)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const QLocale defaultBefore;
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(VersionOfName(QStringLiteral("TKV2R13B7.exe"), QStringLiteral("TK")), (FileVersion{2, 13, 7}));
    EXPECT_EQ(UpdatePage::VersionOf(2, 13, 7), (FileVersion{2, 13, 7}));
    EXPECT_EQ(UpdatePage::VersionText({2, 13, 1234}), "2.13");
    EXPECT_EQ(UpdatePage::VersionOf(2.5, 0, 0), std::nullopt);
    EXPECT_EQ(UpdatePage::VersionOf(-1, 0, 0), std::nullopt);
    EXPECT_EQ(UpdatePage::VersionOf(40000, 0, 0), std::nullopt);
    QLocale::setDefault(defaultBefore);
    std::setlocale(LC_ALL, before.c_str());
}

}  // namespace

// Readable failures for versions.
namespace UpdatePage {
inline void PrintTo(const FileVersion& v, std::ostream* os)
{
    *os << v.major << '.' << v.minor << '.' << v.build;
}
}  // namespace UpdatePage
