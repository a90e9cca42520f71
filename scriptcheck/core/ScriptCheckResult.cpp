#include "ScriptCheckResult.h"

#include "ReportBuffer.h"
#include "ScriptParser.h"

namespace ferrow {

ScriptCheckResult RunChecker(ScriptParser& parser)
{
    // Every call reads at least one byte before it stops short of the end, so this ends.
    while (FeedScriptText(parser) != kFeedEndOfText) {
    }
    std::int32_t errors = 0;
    std::int32_t warnings = 0;
    GetReportCounts(*parser.pReport, &errors, &warnings);
    if (errors > 0)
        return warnings > 0 ? kScriptErrorsAndWarnings : kScriptErrors;
    return warnings > 0 ? kScriptWarnings : kScriptClean;
}

}  // namespace ferrow
