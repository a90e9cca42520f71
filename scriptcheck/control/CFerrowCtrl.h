#pragma once
// The Ferrow script checker control. ProcessScript reads a script file and checks
// it against the instrument's command table for a firmware version, with its line
// ends as the program downloads them (ScriptLineEnds.h); the report of
// the last check is copied out with GetInformation. The five analysis option bits
// are only kept here for the host, which reads them back as properties. The
// control fires no events and never calls its host.

#include <array>
#include <cstdint>
#include <string>

#include <automation/ControlBase.h>

#include "ReportBuffer.h"
#include "ScriptCheckState.h"
#include "ScriptLineEnds.h"
#include "ScriptParser.h"

namespace ferrow {

// Capacity of the report, in characters.
constexpr std::uint32_t kReportCapacity = 32768;

class CFerrowCtrl : public r41::automation::ControlImpl<CFerrowCtrl> {
public:
    CFerrowCtrl();

    static const r41::automation::MemberTable<CFerrowCtrl>& memberTable();

    // _DFerrow methods.
    bool GetInformation(r41::automation::StringRef pszDestInfoString, std::int32_t lMaxLength);
    std::int16_t ProcessScript(std::string pszFileNameAndPath, double dblVersion);
    void SetAnaylsisOption(std::int16_t sOption);

    // _DFerrow properties: the analysis option bits, each 1 or 0 when set by SetAnaylsisOption.
    std::int16_t sbfF1 = 0;
    std::int16_t sbfF2 = 0;
    std::int16_t sbfFr = 0;
    std::int16_t sbfZr = 0;
    std::int16_t sbfQ = 0;

private:
    void ResetScript();
    std::int16_t CheckFile(const std::string& path);

    std::array<char, kMaxScriptSize + 1> szScript{};  // the script text and a zero byte
    std::array<char, kReportCapacity> szReport{};
    ReportBuffer oReport;
    ScriptParser oParser;
    ScriptCheckState oCheckState;
    bool bfProcessed = false;
};

}  // namespace ferrow
