// Upgrade files from anywhere: the reader either refuses them with a reason or
// gives records that each read back as S-records inside the flash.
#include "flash/UpgradeFile.h"

#include "common/SRecord.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    flash::UpgradeImage image;
    std::string reason;
    if (!flash::readUpgradeFile(bytes, image, reason)) {
        if (reason.empty() || !image.records.empty())
            std::abort();
        return 0;
    }
    if (image.records.size() < 3 || image.header.notes.size() > flash::kMaxNotes)
        std::abort();
    for (const std::string& line : image.records) {
        r41::SRecord record;
        std::string error;
        if (!r41::SRecord::parse(line, record, error) ||
            (record.isData() && record.address + record.data.size() > flash::kFlashEnd))
            std::abort();
    }
    return 0;
}
