// The receiving side of the instrument link: the reader that cuts the stream
// into lines, the acceptance rule for DeviceRecords, the dispatch by record
// letter and the field readers the handlers use.
//
// Text after the last CR of a read waits for the next read, so a record split
// across transfers is handled once it is whole. A line that is not a record is
// dropped alone (with a following LF), and a record whose handling fails is
// dropped without taking the rest of the read with it.
#include "DeviceModule.h"
#include "DeviceStream.h"
#include "UpgradeWizardView.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "common/NumberText.h"

#include <algorithm>
#include <cstdint>

namespace DeviceModule {

namespace {

std::string gReceive;            // received text not handled yet
std::string gRecord;             // the record whose handler runs
std::uint64_t gReceiveResets = 0;
UpgradeWizardView* gUpgradeWizard = nullptr;

// Reads per DataReceived event before the event is left to come again, so a
// steady stream still lets the window draw between bursts.
constexpr int kReadsPerEvent = 8;

bool IsRecordLine(std::string_view line)
{
    return line.size() == RecordLength && line[RecordLength - 2] == '\r' && line[1] == ':' && line[0] != ':';
}

// Handles one line and tells how many characters it used.
std::size_t HandleLine(std::string_view line)
{
    gRecord.assign(line);
    try {
        ProcessRecord(static_cast<std::int32_t>(line.size()));
    } catch (const std::exception&) {
        // A record that cannot be read or handled is dropped; the next goes on.
    }
    if (IsRecordLine(line))
        return line.size();
    // Not a record: its CR, and the LF after it, go with it.
    return line.back() == '\n' ? line.size() : line.size() - 1;
}

// Every whole line at the front of the received text, in order. A line is
// whole once the character after its CR has arrived.
void HandleWholeLines()
{
    const std::uint64_t resets = gReceiveResets;
    std::size_t start = 0;
    for (;;) {
        const std::size_t cr = gReceive.find('\r', start);
        if (cr == std::string::npos || cr + 1 >= gReceive.size())
            break;
        const std::string_view line(gReceive.data() + start, cr - start + 2);
        start += HandleLine(line);
        if (gReceiveResets != resets)
            return;  // a handler started a new link: what was read belongs to the old one
    }
    gReceive.erase(0, start);
    // A part of a line longer than any record will never become one.
    if (gReceive.size() > static_cast<std::size_t>(ReceiveBufferLength))
        gReceive.clear();
}

DeviceStream* Stream()
{
    return MainModule::gfrmMain ? dynamic_cast<DeviceStream*>(&MainModule::gfrmMain->Device()) : nullptr;
}

}  // namespace

void SetUpgradeWizard(UpgradeWizardView* wizard)
{
    gUpgradeWizard = wizard;
}

UpgradeWizardView* UpgradeWizard()
{
    return gUpgradeWizard;
}

const std::string& PendingText()
{
    return gReceive;
}

void ClearReceiveBuffer()
{
    gReceive.clear();
    ++gReceiveResets;
}

void ReadDeviceStream()
{
    DeviceStream* input = Stream();
    if (!input)
        return;
    DeviceLink& link = MainModule::gfrmMain->Device();
    input->DisableDataReceived();
    try {
        std::string chunk;
        for (int reads = 0; reads < kReadsPerEvent; ++reads) {
            const std::int32_t count = std::min(input->Available(), static_cast<std::int32_t>(ReadChunk));
            if (count <= 0)
                break;
            const std::int32_t moved = input->ReadString(chunk, count);
            if (moved <= 0)
                break;
            gReceive.append(chunk, 0, static_cast<std::size_t>(moved));
            HandleWholeLines();
        }
    } catch (const std::exception&) {
        // Contained here: the next event reads on.
    }
    link.EnableDataReceived();
}

void ProcessRecord(std::int32_t length)
{
    if (!IsRecordLine(std::string_view(gRecord).substr(0, static_cast<std::size_t>(length))))
        return;
    if (gUpgradeWizard && gUpgradeWizard->CurrentPage() == 2)
        DispatchUpgradeRecord(gRecord[0]);
    else
        DispatchRecord(gRecord[0]);
}

void HandleRecord(std::string_view record)
{
    gRecord.assign(record);
    ProcessRecord(static_cast<std::int32_t>(record.size()));
}

void DispatchUpgradeRecord(char letter)
{
    if (letter == 'O')
        OnFirmwareVersion();
}

void DispatchRecord(char letter)
{
    switch (letter) {
    case 'A': OnAttenuator(); break;
    case 'B': OnSlopeCalibration(); break;
    case 'C': OnPhaseTrim(); break;
    case 'D': OnTestStarted(); break;
    case 'E': OnTestEnded(); break;
    case 'F': OnImpedancePoint(); break;
    case 'G': OnAmplitudeReading(); break;
    case 'H': OnAmplitudePoint(); break;
    case 'I': OnImpedanceReading(); break;
    case 'J': OnLoopBack(); break;
    case 'K': OnSweepSettings(); break;
    case 'L': OnAmplitudeLimits(); break;
    case 'M': OnReservedLimits(); break;
    case 'N': OnImpedanceLimits(); break;
    case 'O': OnFirmwareVersion(); break;
    case 'P': OnPointCount(); break;
    case 'Q': OnTestTiming(); break;
    case 'R': OnCalibrationState(); break;
    case 'S': OnTimingUpdate(); break;
    case 'T': OnDeviceMessage(); break;
    case 'V': OnSerialNumber(); break;
    case 'W': break;
    case 'X': OnDeviceSettings(); break;
    case 'c': OnTestStopped(); break;
    case 'l': OnDeviceInformation(); break;
    case 'm': OnScriptExportFormat(); break;
    case 's': OnFrequencyRange(); break;
    case 't': OnFrequencyCompensation(); break;
    default: break;  // script requests are served by their own handlers when present
    }
}

std::int32_t GetRecordInteger(int position, int width)
{
    const std::string_view field = std::string_view(gRecord).substr(static_cast<std::size_t>(position - 1),
                                                                     static_cast<std::size_t>(width));
    if (field == "A")
        return 10;
    if (const auto number = r41::parseNumber(field))
        if (const auto whole = r41::toInt32(*number))
            return *whole;
    throw RecordFailure("record field is not a whole number");
}

double GetRecordNumber(int position)
{
    return r41::val(std::string_view(gRecord).substr(static_cast<std::size_t>(position - 1), 13));
}

QString GetRecordText()
{
    const std::string_view text = std::string_view(gRecord).substr(4, 61);
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return QString();
    const std::size_t last = text.find_last_not_of(' ');
    const std::string_view trimmed = text.substr(first, last - first + 1);
    return QString::fromLatin1(trimmed.data(), static_cast<qsizetype>(trimmed.size()));
}

int BoolToBit(bool flag)
{
    return flag ? 1 : 0;
}

std::int16_t RecordInt16(double value)
{
    if (const auto whole = r41::toInt16(value))
        return *whole;
    throw RecordFailure("record value does not fit 16 bits");
}

}  // namespace DeviceModule
