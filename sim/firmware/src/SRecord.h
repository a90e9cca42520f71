#pragma once

#include "common/SRecord.h"

#include <string>
#include <string_view>

namespace sim {

using r41::SRecord;

// Loads a stream of S-records: counts the data, remembers the header text and
// sees the end record.
class SRecordLoader {
public:
    // False with a reason for a bad line; the load goes on with the next.
    bool add(std::string_view line, std::string& error);

    bool complete() const { return complete_; }
    int records() const { return records_; }
    long dataBytes() const { return dataBytes_; }
    const std::string& header() const { return header_; }

private:
    int records_ = 0;
    long dataBytes_ = 0;
    bool complete_ = false;
    std::string header_;
};

}  // namespace sim
