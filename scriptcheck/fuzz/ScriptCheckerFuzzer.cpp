// Fuzz target: the script checker, on any bytes as a script file, checked as the
// control checks a file it has read (at most 25600 bytes, a zero byte after them,
// bare LFs taken as line ends) for an older and a current firmware version.
//
// The result must agree with the report's counts, and the report must stay
// within its storage.

#include "ReportBuffer.h"
#include "ScriptCheckResult.h"
#include "ScriptCheckState.h"
#include "ScriptLineEnds.h"
#include "ScriptParser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint32_t kReportCapacity = 32768;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "script checker: %s\n", what);
        std::abort();
    }
}

ferrow::ScriptCheckResult expectedResult(std::int32_t errors, std::int32_t warnings)
{
    if (errors > 0)
        return warnings > 0 ? ferrow::kScriptErrorsAndWarnings : ferrow::kScriptErrors;
    return warnings > 0 ? ferrow::kScriptWarnings : ferrow::kScriptClean;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::array<char, ferrow::kMaxScriptSize + 1> script;
    static std::array<char, kReportCapacity> report;
    script.fill(0);
    const std::size_t length = std::min(size, ferrow::kMaxScriptSize);
    std::memcpy(script.data(), data, length);
    ferrow::EndLinesWithCarriageReturn(script.data(), length);

    for (float firmware : {1.09f, 1.16f}) {
        ferrow::ReportBuffer buffer;
        ferrow::InitReportBuffer(buffer, report.data(), static_cast<std::uint32_t>(report.size()));
        ferrow::ScriptCheckState state;
        const auto commands = ferrow::ResetScriptCheckState(state);
        state.fltFirmwareVersion = firmware;
        ferrow::ScriptParser parser;
        ferrow::InitScriptParser(parser, commands, script.data(), buffer, state);
        const ferrow::ScriptCheckResult result = ferrow::RunChecker(parser);

        std::int32_t errors = 0, warnings = 0;
        ferrow::GetReportCounts(buffer, &errors, &warnings);
        check(errors >= 0 && warnings >= 0, "negative counts");
        check(result == expectedResult(errors, warnings), "the result does not follow the counts");
        const char* text = nullptr;
        std::uint32_t length = 0;
        ferrow::GetReportText(buffer, &text, &length);
        check(text == report.data() && length <= report.size(), "the report left its storage");
    }
    return 0;
}
