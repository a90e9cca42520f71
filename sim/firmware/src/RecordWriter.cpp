#include "RecordWriter.h"

namespace sim {

namespace {
// Not a record: no ":" at position 2 and far too short, ending CR LF like a line.
constexpr std::string_view kGarbage = "#~\x7f\x01noise\r\n";
// The most the PC asks for in one IN transfer. Once that much waits, the host's
// next transfer is full whatever more the instrument sends.
constexpr std::size_t kFullTransfer = 4096;
}  // namespace

void RecordWriter::record(const std::string& record)
{
    text(kRecordPipe, record);
    ++recordCount_;
    if (faults_.garbageEveryRecords > 0 && recordCount_ % faults_.garbageEveryRecords == 0) {
        text(kRecordPipe, kGarbage);
    }
}

void RecordWriter::text(int inPipe, std::string_view bytes)
{
    if (port_ != nullptr && !bytes.empty()) {
        port_->send(inPipe, bytes);
    }
}

bool RecordWriter::backlogged() const
{
    return port_ != nullptr && port_->queued(kRecordPipe) >= kFullTransfer;
}

bool RecordWriter::pointSent()
{
    ++pointCount_;
    if (faults_.unplugAfterPoints >= 0 && pointCount_ == faults_.unplugAfterPoints) {
        reenumerate(faults_.unplugForMs);
        return true;
    }
    return false;
}

void RecordWriter::reenumerate(int delayMs)
{
    FunctionModel::Port* port = port_;
    port_ = nullptr;
    if (port != nullptr) {
        port->reenumerate(delayMs);
    }
}

}  // namespace sim
