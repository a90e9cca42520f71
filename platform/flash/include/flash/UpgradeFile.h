#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The ".rfw" firmware upgrade file: text lines of Motorola S-records and a
// digest line.
//
//   S0...   the header record (address 0): "<product code> V<major>.<minor>
//           Build <build>", optionally followed by "; " and the notes
//   S1...   data records (S1, S2 or S3), each inside the instrument's flash
//   S9...   one end record (S7, S8 or S9), its start address inside the flash
//   SHA256 <64 hexadecimal digits>
//
// Lines end with LF (CR LF is read too). The digest is the SHA-256 of every
// byte before the digest line; nothing but one line end may follow it. The
// product code is letters and digits, the version numbers are whole numbers of
// one to five digits, the notes are printable ASCII of at most 127 characters.
namespace flash {

// The instrument's flash: the addresses 0 to kFlashEnd - 1, which an image may fill.
constexpr std::uint32_t kFlashEnd = 0x080000;
// The largest upgrade file read.
constexpr std::size_t kMaxUpgradeFileBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxNotes = 127;

struct UpgradeHeader {
    std::string productCode;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
    std::string notes;
};

struct UpgradeImage {
    UpgradeHeader header;
    // The record lines as they stand in the file, without line ends: the
    // header record first, the end record last.
    std::vector<std::string> records;
    long dataBytes = 0;  // data bytes of the data records
};

// Reads a whole upgrade file and checks it: every record and its checksum,
// the header, the addresses, the end record and the digest. False with the
// reason ("line 12: checksum error") when the file is not a valid upgrade file.
bool readUpgradeFile(std::string_view bytes, UpgradeImage& image, std::string& reason);

// The header record's text of a header, as readUpgradeFile reads it.
std::string headerText(const UpgradeHeader& header);

// The version as the instrument's boot loader and the programs write it:
// "V1.17 Build 5".
std::string versionText(std::int32_t major, std::int32_t minor, std::int32_t build);

}  // namespace flash
