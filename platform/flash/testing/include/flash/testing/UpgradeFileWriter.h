#pragma once

#include "flash/UpgradeFile.h"

#include <cstdint>
#include <string>
#include <vector>

// Upgrade files for tests, made as the maker's tools would make them.
namespace flash::testing {

// Data records of `perRecord` bytes from `start` (S2 records), the header
// record first and an S8 end record last, each line ended by LF; no digest.
std::string upgradeRecords(const UpgradeHeader& header, const std::vector<std::uint8_t>& data,
                           std::uint32_t start = 0x1000, std::size_t perRecord = 16);

// The text followed by its digest line.
std::string signedUpgradeFile(const std::string& records);

// A whole valid file: signedUpgradeFile(upgradeRecords(...)).
std::string upgradeFile(const UpgradeHeader& header, const std::vector<std::uint8_t>& data,
                        std::uint32_t start = 0x1000, std::size_t perRecord = 16);

// `count` bytes of a repeating pattern.
std::vector<std::uint8_t> patternBytes(std::size_t count);

}  // namespace flash::testing
