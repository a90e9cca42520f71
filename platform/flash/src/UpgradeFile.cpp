/*
 * Reads an upgrade file held in memory. readUpgradeFile cuts the bytes into lines and hands each
 * line before the first "SHA256 " line to a RecordReader. RecordReader parses each S-record, keeps
 * the header first and single, allows nothing after the end record, checks flash bounds, and fills
 * the shared UpgradeImage with the header fields, the data byte count and the lines. At the digest
 * line the records must be complete, and the SHA-256 of every byte before that line must match its
 * hex digits. Any refusal clears the image and leaves one reason.
 */
#include "flash/UpgradeFile.h"

#include "common/SRecord.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cctype>

namespace flash {

namespace {

constexpr std::string_view kDigestWord = "SHA256 ";
constexpr std::size_t kDigestDigits = 64;
constexpr std::size_t kMaxProductCode = 16;
// Five digits cap a version number at 99999, so value * 10 never overflows an int32.
constexpr std::size_t kMaxVersionDigits = 5;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads 1 to 5 digits at pos, moving past them.
bool ReadVersionNumber(std::string_view text, std::size_t& pos, std::int32_t& value)
{
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && IsDigit(text[pos]) && pos - start < kMaxVersionDigits)
        value = value * 10 + (text[pos++] - '0');
    // True only when at least one digit was read and no digit follows: "123456" reads 12345, sees
    // a sixth digit and fails.
    return pos > start && (pos == text.size() || !IsDigit(text[pos]));
}

bool ReadWord(std::string_view text, std::size_t& pos, std::string_view word)
{
    if (text.substr(pos, word.size()) != word)
        return false;
    pos += word.size();
    return true;
}

bool ReadHeaderText(std::string_view text, UpgradeHeader& header)
{
    std::size_t pos = 0;
    while (pos < text.size() && std::isalnum(static_cast<unsigned char>(text[pos])) && pos < kMaxProductCode)
        ++pos;
    header.productCode.assign(text.substr(0, pos));
    // Example: "R41 V1.17 Build 5; Faster sweeps" gives R41, 1, 17, 5 and notes "Faster sweeps"; a
    // product code of 17 letters stops at 16 and then fails " V".
    if (header.productCode.empty() || !ReadWord(text, pos, " V") || !ReadVersionNumber(text, pos, header.major) ||
        !ReadWord(text, pos, ".") || !ReadVersionNumber(text, pos, header.minor) || !ReadWord(text, pos, " Build ") ||
        !ReadVersionNumber(text, pos, header.build))
        return false;
    if (pos == text.size())
        return true;
    if (!ReadWord(text, pos, "; "))
        return false;
    const std::string_view notes = text.substr(pos);
    // Notes must be printable ASCII (0x20 to 0x7E); fields already filled when this fails are
    // cleared by readUpgradeFile.
    for (char c : notes) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    if (notes.size() > kMaxNotes)
        return false;
    header.notes.assign(notes);
    return true;
}

bool InFlash(std::uint32_t address, std::size_t length)
{
    // Subtracting instead of adding keeps address + length from wrapping; an end record passes
    // length 0, so only its address is checked.
    return address <= kFlashEnd && length <= kFlashEnd - address;
}

std::string LineReason(std::size_t line, const std::string& reason)
{
    return "line " + std::to_string(line) + ": " + reason;
}

// The records of the file, checked one by one, up to the digest line.
class RecordReader {
public:
    explicit RecordReader(UpgradeImage& image) : image_(image) {}

    bool add(std::size_t number, std::string_view line, std::string& reason)
    {
        r41::SRecord record;
        std::string error;
        if (!r41::SRecord::parse(line, record, error)) {
            reason = LineReason(number, error);
            return false;
        }
        if (ended_) {
            reason = LineReason(number, "a record after the end record");
        } else if (image_.records.empty() != record.isHeader()) {
            reason = LineReason(number, image_.records.empty() ? "the file does not begin with its header record"
                                                                : "a second header record");
        } else if (record.isHeader()) {
            if (!ReadHeaderText(std::string_view(reinterpret_cast<const char*>(record.data.data()), record.data.size()),
                                image_.header))
                reason = LineReason(number, "the header is not \"<product> V<major>.<minor> Build <build>; <notes>\"");
        } else if (record.isData()) {
            if (!InFlash(record.address, record.data.size()))
                reason = LineReason(number, "data outside the instrument's flash");
            image_.dataBytes += static_cast<long>(record.data.size());
        } else if (record.isEnd()) {
            ended_ = true;
            if (!InFlash(record.address, 0))
                reason = LineReason(number, "a start address outside the instrument's flash");
        } else {
            reason = LineReason(number, "an S" + std::to_string(record.type) + " record has no place in an upgrade file");
        }
        if (!reason.empty())
            return false;
        // The line is kept as read (CR removed), not rebuilt from the parsed record.
        image_.records.emplace_back(line);
        return true;
    }

    bool ended() const { return ended_; }

private:
    UpgradeImage& image_;
    bool ended_ = false;
};

bool CheckDigest(std::string_view signedPart, std::string_view digestLine, std::string& reason)
{
    const std::string_view digits = digestLine.substr(kDigestWord.size());
    const QByteArray expected = QByteArray::fromRawData(digits.data(), static_cast<qsizetype>(digits.size()));
    // Exactly 64 hex digits; upper case is accepted, since the expected digits are lowered before
    // comparing with toHex's lower-case output.
    bool hex = digits.size() == kDigestDigits;
    for (char c : digits)
        hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (!hex) {
        reason = "the SHA256 line does not hold 64 hexadecimal digits";
        return false;
    }
    const QByteArray actual =
        QCryptographicHash::hash(QByteArray::fromRawData(signedPart.data(), static_cast<qsizetype>(signedPart.size())),
                                 QCryptographicHash::Sha256)
            .toHex();
    if (actual != expected.toLower()) {
        reason = "the file's SHA-256 does not match its SHA256 line";
        return false;
    }
    return true;
}

}  // namespace

bool readUpgradeFile(std::string_view bytes, UpgradeImage& image, std::string& reason)
{
    image = UpgradeImage{};
    reason.clear();
    if (bytes.size() > kMaxUpgradeFileBytes) {
        reason = "the file is larger than " + std::to_string(kMaxUpgradeFileBytes) + " bytes";
        return false;
    }
    RecordReader records(image);
    std::size_t start = 0;
    for (std::size_t number = 1; start < bytes.size(); ++number) {
        std::size_t end = bytes.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
        std::string_view line = bytes.substr(start, (end == std::string_view::npos ? bytes.size() : end) - start);
        // A CR LF line end reads like LF; the digest still covers the CR, since it hashes the raw
        // bytes.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.substr(0, kDigestWord.size()) == kDigestWord) {
            if (!records.ended()) {
                reason = image.records.empty() ? "the file holds no records" : "the file has no end record";
            } else if (image.dataBytes == 0) {
                reason = "the file holds no data";
            } else if (next != bytes.size()) {
                reason = LineReason(number + 1, "text after the SHA256 line");
            } else if (CheckDigest(bytes.substr(0, start), line, reason)) {
                return true;
            }
            // Every refusal clears the image, so a caller never sees a partial one.
            image = UpgradeImage{};
            return false;
        }
        if (!records.add(number, line, reason)) {
            image = UpgradeImage{};
            return false;
        }
        start = next;
    }
    // Reached when no line starts with "SHA256 ", including an empty file.
    image = UpgradeImage{};
    reason = "the file has no SHA256 line";
    return false;
}

std::string versionText(std::int32_t major, std::int32_t minor, std::int32_t build)
{
    return "V" + std::to_string(major) + "." + std::to_string(minor) + " Build " + std::to_string(build);
}

std::string headerText(const UpgradeHeader& header)
{
    std::string text = header.productCode + " " + versionText(header.major, header.minor, header.build);
    // Notes and their "; " appear only when notes exist, matching ReadHeaderText, which accepts
    // text ending after the build: {"R41",2,0,0,""} gives "R41 V2.0 Build 0".
    if (!header.notes.empty())
        text += "; " + header.notes;
    return text;
}

}  // namespace flash
