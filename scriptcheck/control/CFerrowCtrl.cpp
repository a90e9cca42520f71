/*
 * Runs one script check per ProcessScript call and keeps its report for the host.
 * ResetScriptCheckState clears the check state. ResetScript then points the report and the parser
 * at this instance's own buffers. ProcessScript resets, stores the firmware version, reads the
 * file and runs the checker, and GetInformation copies the report out afterwards.
 * SetAnaylsisOption only splits its argument into the five option properties.
 */
#include "CFerrowCtrl.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string_view>

#include <automation/ControlLibrary.h>

#include "ScriptCheckResult.h"
#include "ScriptFile.h"
#include "ferrow/FerrowIds.h"

namespace ferrow {

using namespace r41::automation;

namespace {

// The host's version rounded to single precision; a value beyond the single range
// becomes an infinity of its sign instead of an undefined conversion.
float ToSingle(double value)
{
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // NaN and the infinities skip this branch and go through the cast unchanged, while a finite
    // 1e39 exceeds FLT_MAX and becomes +infinity.
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
        return value > 0 ? kInfinity : -kInfinity;
    return static_cast<float>(value);
}

}  // namespace

CFerrowCtrl::CFerrowCtrl() : ControlImpl(kFerrowClassId)
{
    ResetScript();
}

const MemberTable<CFerrowCtrl>& CFerrowCtrl::memberTable()
{
    static const MemberTable<CFerrowCtrl> table{
        property(dispid::sbfF1, "sbfF1", &CFerrowCtrl::sbfF1),
        property(dispid::sbfF2, "sbfF2", &CFerrowCtrl::sbfF2),
        property(dispid::sbfFr, "sbfFr", &CFerrowCtrl::sbfFr),
        property(dispid::sbfZr, "sbfZr", &CFerrowCtrl::sbfZr),
        property(dispid::sbfQ, "sbfQ", &CFerrowCtrl::sbfQ),
        method(dispid::GetInformation, "GetInformation", &CFerrowCtrl::GetInformation),
        method(dispid::ProcessScript, "ProcessScript", &CFerrowCtrl::ProcessScript),
        method(dispid::SetAnaylsisOption, "SetAnaylsisOption", &CFerrowCtrl::SetAnaylsisOption),
    };
    return table;
}

void CFerrowCtrl::ResetScript()
{
    // Zeroing the storage here is what lets GetInformation treat a zero first byte as an empty
    // report.
    InitReportBuffer(oReport, szReport.data(), kReportCapacity);
    bfProcessed = false;
    szScript.fill(0);
    // The state must be cleared first, because it hands back the command table the parser is built
    // with.
    const auto commands = ResetScriptCheckState(oCheckState);
    InitScriptParser(oParser, commands, szScript.data(), oReport, oCheckState);
}

std::int16_t CFerrowCtrl::ProcessScript(std::string pszFileNameAndPath, double dblVersion)
{
    // Resetting clears fltFirmwareVersion, so the version can only be stored after this call.
    ResetScript();
    oCheckState.fltFirmwareVersion = ToSingle(dblVersion);
    // Set before the file is read, so a file that cannot be read still leaves its error text for
    // GetInformation.
    bfProcessed = true;
    return CheckFile(pszFileNameAndPath);
}

std::int16_t CFerrowCtrl::CheckFile(const std::string& path)
{
    std::size_t length = 0;
    if (!ReadScriptFile(path, szScript.data(), kMaxScriptSize, oReport, length))
        return kScriptErrors;
    if (length == 0)
        return kScriptClean;
    // The checker reads the lines the instrument will be sent, not the file's own.
    EndLinesWithCarriageReturn(szScript.data(), length);
    return RunChecker(oParser);
}

bool CFerrowCtrl::GetInformation(StringRef pszDestInfoString, std::int32_t lMaxLength)
{
    // Returns false for a negative length, before the first ProcessScript, or when the report
    // holds no text.
    if (lMaxLength < 0 || !bfProcessed || szReport[0] == 0)
        return false;
    const char* start = nullptr;
    std::uint32_t length = 0;
    GetReportText(oReport, &start, &length);
    // Bytes of 0x80 and above go over as they are: the caller's string is Latin-1.
    pszDestInfoString.writeInPlace(std::string_view(start, length), static_cast<std::size_t>(lMaxLength));
    return true;
}

void CFerrowCtrl::SetAnaylsisOption(std::int16_t sOption)
{
    // Gives bit n as 0 or 1. An option of 21 (binary 10101) sets sbfF1, sbfFr and sbfQ to 1 and
    // the other two to 0, and bits above 4 are ignored.
    auto bit = [sOption](int n) { return static_cast<std::int16_t>((sOption >> n) & 1); };
    sbfF1 = bit(0);
    sbfF2 = bit(1);
    sbfFr = bit(2);
    sbfZr = bit(3);
    sbfQ = bit(4);
}

namespace {

const ControlLibraryInfo& FerrowLibrary()
{
    static const ControlLibraryInfo info{
        {kFerrowTypeLibraryId, kFerrowTypeLibraryName, 1, 0, kFerrowTypeLibraryHelpString, kFerrowTypeLibraryHelpFile},
        {
            {kFerrowClassId, kFerrowProgId, kFerrowClassName, "Apartment", kFerrowMiscStatus,
             &makeControl<CFerrowCtrl>},
            {kFerrowPropPageId, kFerrowPropPageProgId, kFerrowPropPageName, "Apartment", 0, {}},
        },
    };
    return info;
}

}  // namespace

}  // namespace ferrow

R41_CONTROL_LIBRARY(ferrow::FerrowLibrary)
