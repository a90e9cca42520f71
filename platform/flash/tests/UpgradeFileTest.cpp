// Reading ".rfw" upgrade files: what is accepted, and the reason for each
// file refused.
#include "flash/UpgradeFile.h"
#include "flash/testing/UpgradeFileWriter.h"

#include <gtest/gtest.h>

namespace {

using flash::UpgradeHeader;
using flash::UpgradeImage;
using namespace flash::testing;

const UpgradeHeader kHeader{"R41", 1, 17, 5, "Faster sweeps below 100 Hz"};

// A valid file with one character of its records changed, then signed again,
// so that only the change itself can be refused.
std::string Resigned(std::string records, const std::string& from, const std::string& to)
{
    const std::size_t at = records.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return signedUpgradeFile(records.replace(at, from.size(), to));
}

TEST(UpgradeFile, AGoodFileGivesItsHeaderAndRecords)
{
    const std::string file = upgradeFile(kHeader, patternBytes(100));
    UpgradeImage image;
    std::string reason;
    ASSERT_TRUE(flash::readUpgradeFile(file, image, reason)) << reason;
    EXPECT_EQ(image.header.productCode, "R41");
    EXPECT_EQ(image.header.major, 1);
    EXPECT_EQ(image.header.minor, 17);
    EXPECT_EQ(image.header.build, 5);
    EXPECT_EQ(image.header.notes, "Faster sweeps below 100 Hz");
    EXPECT_EQ(image.dataBytes, 100);
    // 100 bytes in 16-byte records: six full and one of 4, between the header and end records.
    ASSERT_EQ(image.records.size(), 1u + 7u + 1u);
    EXPECT_EQ(image.records.front().substr(0, 2), "S0");
    EXPECT_EQ(image.records.back().substr(0, 2), "S8");
    // The record's text sits between two LFs of the file, so it was kept exactly as the line
    // stands.
    EXPECT_EQ(file.find(image.records[3] + "\n"), file.find("\n" + image.records[3]) + 1) << "kept as it stands";

    // CR LF line ends and a header without notes read the same way.
    std::string crlf = upgradeRecords({"R41", 2, 0, 0, ""}, patternBytes(20));
    // A CR goes before each LF; searching from at + 2 skips the inserted CR and the LF just
    // handled.
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.insert(at, "\r");
    // Signed after the CRs are in, as the reader hashes the raw bytes.
    ASSERT_TRUE(flash::readUpgradeFile(signedUpgradeFile(crlf), image, reason)) << reason;
    EXPECT_EQ(image.header.notes, "");
    EXPECT_EQ(flash::headerText(image.header), "R41 V2.0 Build 0");
}

TEST(UpgradeFile, EachFaultRefusesTheWholeFileWithItsReason)
{
    const std::string records = upgradeRecords(kHeader, patternBytes(100));
    const std::string good = signedUpgradeFile(records);
    // A valid file with build 6, whose digest line cannot fit these records.
    const std::string other = upgradeFile({"R41", 1, 17, 6, ""}, patternBytes(100));
    std::string badChecksum = records;
    // find points at the LF before the first data record, so +12 is past S2, two count and six
    // address digits: the second digit of the first data byte.
    badChecksum[records.find("\nS2") + 12] ^= 1;  // one data digit: the checksum no longer fits
    std::size_t fifthLine = 0;
    for (int line = 0; line < 4; ++line)
        fifthLine = good.find('\n', fifthLine) + 1;
    const struct {
        const char* name;
        std::string file;
        const char* reason;
    } cases[] = {
        {"one bad record checksum", signedUpgradeFile(badChecksum), "line 2: checksum error"},
        {"truncated after a line", good.substr(0, fifthLine), "the file has no SHA256 line"},
        {"truncated inside a line", good.substr(0, fifthLine + 9), "line 5: bad length"},
        {"digest mismatch", records + other.substr(other.rfind("SHA256")),
         "the file's SHA-256 does not match its SHA256 line"},
        {"no end record", signedUpgradeFile(records.substr(0, records.rfind("S8"))), "the file has no end record"},
        {"text after the digest", good + "S9030000FC\n", "line 11: text after the SHA256 line"},
        {"a digest that is not hexadecimal", records + "SHA256 xyz\n",
         "the SHA256 line does not hold 64 hexadecimal digits"},
        {"a header that is not a version", upgradeFile({"R41 V", 1, 2, 3, ""}, patternBytes(4)),
         "line 1: the header is not \"<product> V<major>.<minor> Build <build>; <notes>\""},
        {"data outside the flash", upgradeFile(kHeader, patternBytes(32), flash::kFlashEnd - 16),
         "line 3: data outside the instrument's flash"},
        {"no header", signedUpgradeFile(records.substr(records.find('\n') + 1)),
         "line 1: the file does not begin with its header record"},
        {"a second header", Resigned(records, "\nS2", "\n" + records.substr(0, records.find('\n')) + "\nS2"),
         "line 2: a second header record"},
        {"a count record", Resigned(records, "\nS8", "\nS5030007F5\nS8"),
         "line 9: an S5 record has no place in an upgrade file"},
        {"no data", upgradeFile(kHeader, {}), "the file holds no data"},
        {"empty", "", "the file has no SHA256 line"},
        {"too large", std::string(flash::kMaxUpgradeFileBytes + 1, 'S'), "the file is larger than 4194304 bytes"},
    };
    for (const auto& c : cases) {
        UpgradeImage image;
        std::string reason;
        EXPECT_FALSE(flash::readUpgradeFile(c.file, image, reason)) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
        // Every refusal must leave the image cleared.
        EXPECT_TRUE(image.records.empty()) << c.name;
    }
}

}  // namespace
