/*
 * Builds upgrade-file text for tests in the form readUpgradeFile accepts: upgradeRecords writes an
 * S0 header record holding headerText, data records of perRecord bytes, and an S8 end record at
 * start, each followed by LF; signedUpgradeFile appends the SHA-256 line over all text before it.
 */
#include "flash/testing/UpgradeFileWriter.h"

#include "common/SRecord.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace flash::testing {

std::string upgradeRecords(const UpgradeHeader& header, const std::vector<std::uint8_t>& data, std::uint32_t start,
                           std::size_t perRecord)
{
    const std::string text = headerText(header);
    std::string file = r41::SRecord{0, 0, std::vector<std::uint8_t>(text.begin(), text.end())}.line() + "\n";
    // Example: 100 bytes at 16 per record give seven records at start, start+16, up to start+96,
    // the last holding 4 bytes.
    for (std::size_t at = 0; at < data.size(); at += perRecord) {
        const auto end = data.begin() + static_cast<std::ptrdiff_t>(std::min(at + perRecord, data.size()));
        const r41::SRecord record{2, start + static_cast<std::uint32_t>(at),
                                  std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at), end)};
        file += record.line() + "\n";
    }
    return file + r41::SRecord{8, start, {}}.line() + "\n";
}

std::string signedUpgradeFile(const std::string& records)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(records), QCryptographicHash::Sha256).toHex();
    // toHex gives lower case, the form readUpgradeFile compares against.
    return records + "SHA256 " + digest.toStdString() + "\n";
}

std::string upgradeFile(const UpgradeHeader& header, const std::vector<std::uint8_t>& data, std::uint32_t start,
                        std::size_t perRecord)
{
    return signedUpgradeFile(upgradeRecords(header, data, start, perRecord));
}

std::vector<std::uint8_t> patternBytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

}  // namespace flash::testing
