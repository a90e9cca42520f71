/*
 * Tests the report buffer over 32768 bytes of storage pre-filled with 'x', so anything the buffer
 * writes, or fails to clear, shows up. Messages get a severity and line prefix and are counted,
 * while plain text is not. Once storage is full, characters are dropped but messages are still
 * counted.
 */
#include "ReportBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferrow {
namespace {

class ReportBufferTest : public ::testing::Test {
protected:
    void SetUp() override { InitReportBuffer(report, storage.data(), static_cast<std::uint32_t>(storage.size())); }

    std::string Text() const
    {
        const char* start = nullptr;
        std::uint32_t length = 0;
        GetReportText(report, &start, &length);
        return std::string(start, length);
    }

    std::vector<char> storage = std::vector<char>(32768, 'x');
    ReportBuffer report;
};

// Re-initialising zero-fills the whole storage, first and last byte alike, and resets both counts
// from one each back to zero.
TEST_F(ReportBufferTest, InitClearsTheStorageAndTheCounts)
{
    ReportMessage(report, 1, 0, kSeverityError, "e\r\n");
    ReportMessage(report, 1, 0, kSeverityWarning, "w\r\n");
    InitReportBuffer(report, storage.data(), static_cast<std::uint32_t>(storage.size()));
    std::int32_t errors = -1;
    std::int32_t warnings = -1;
    GetReportCounts(report, &errors, &warnings);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(storage.front(), 0);
    EXPECT_EQ(storage.back(), 0);
}

// A column of 0 leaves out the bracketed column, and any severity other than the warning one
// counts as an error (42 here). ReportText adds no prefix and is not counted. Either count pointer
// may be null.
TEST_F(ReportBufferTest, MessagesCarryTheirPrefixAndAreCounted)
{
    ReportMessage(report, 7, 0, kSeverityWarning, "a document is already open\r\n");
    ReportMessage(report, 3, 12, kSeverityError, "Invalid ASCII character 0x%X\r\n", 0xE9u);
    ReportMessage(report, 4, 5, 42, "any non-zero severity is an error\r\n");
    ReportText(report, "Parsing file %s\r\n\r\n", "a.tvs");
    EXPECT_EQ(Text(),
              "WARNING line 7: a document is already open\r\n"
              "ERROR line 3 (12): Invalid ASCII character 0xE9\r\n"
              "ERROR line 4 (5): any non-zero severity is an error\r\n"
              "Parsing file a.tvs\r\n\r\n");
    std::int32_t errors = 0;
    std::int32_t warnings = 0;
    GetReportCounts(report, &errors, nullptr);
    GetReportCounts(report, nullptr, &warnings);
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(warnings, 1);
}

// The filler leaves exactly 10 bytes free. ReportText returns how many characters it stored, and
// the sink returns -1 when nothing fits. Messages that show nothing still raise their counts.
TEST_F(ReportBufferTest, FullReportRefusesCharactersButKeepsCounting)
{
    const std::string filler(storage.size() - 10, 'a');
    ReportText(report, "%s", filler.c_str());
    EXPECT_EQ(ReportText(report, "0123456789"), 10);
    EXPECT_EQ(ReportSink('z', &report), -1);
    EXPECT_EQ(ReportText(report, "more"), 0);

    ReportMessage(report, 9, 0, kSeverityWarning, "not shown\r\n");
    ReportMessage(report, 9, 0, kSeverityError, "not shown\r\n");
    EXPECT_EQ(Text().size(), storage.size());
    EXPECT_EQ(Text().substr(Text().size() - 10), "0123456789");
    std::int32_t errors = 0;
    std::int32_t warnings = 0;
    GetReportCounts(report, &errors, &warnings);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(warnings, 1);
}

TEST_F(ReportBufferTest, MessageThatDoesNotFitIsCutWithoutMark)
{
    const std::string filler(storage.size() - 12, 'a');
    ReportText(report, "%s", filler.c_str());
    ReportMessage(report, 1, 0, kSeverityError, "invalid comment\r\n");
    EXPECT_EQ(Text().substr(filler.size()), "ERROR line 1");
}

// Only the low byte of the int goes into storage, so 0x1E9 stores 0xE9.
TEST_F(ReportBufferTest, SinkStoresTheLowByte)
{
    ReportSink(0x1E9, &report);
    EXPECT_EQ(Text(), "\xE9");
}

}  // namespace
}  // namespace ferrow
