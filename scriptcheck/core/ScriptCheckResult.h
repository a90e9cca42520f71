#pragma once
// The result of one script check, as the host receives it.

#include <cstdint>

namespace ferrow {

struct ScriptParser;

enum ScriptCheckResult : std::int16_t {
    kScriptClean = 0,              // no finding; also an empty file
    kScriptWarnings = 1,           // warnings only
    kScriptErrors = 2,             // errors only; also a file that cannot be checked
    kScriptErrorsAndWarnings = 3,  // errors and warnings
};

// Feeds the parser's whole text and turns the report's counts into the result.
ScriptCheckResult RunChecker(ScriptParser& parser);

}  // namespace ferrow
