/*
 * Feeds parsed S-record lines into running totals: a record count, data bytes, the header text and
 * whether an end record was seen.
 */
#include "SRecord.h"

namespace sim {

bool SRecordLoader::add(std::string_view line, std::string& error)
{
    SRecord record;
    // A line that fails to parse leaves every total unchanged. A later header replaces an earlier
    // one.
    if (!SRecord::parse(line, record, error)) {
        return false;
    }
    ++records_;
    if (record.isHeader()) {
        header_.assign(record.data.begin(), record.data.end());
    } else if (record.isData()) {
        dataBytes_ += static_cast<long>(record.data.size());
    } else if (record.isEnd()) {
        complete_ = true;
    }
    return true;
}

}  // namespace sim
