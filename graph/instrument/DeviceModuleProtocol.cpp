// The main program's side of the instrument link's receiving end: the shared
// reader (DeviceRecordReader) cuts the stream into lines and reads the fields;
// here are the acceptance of a record and the dispatch by record letter.
#include "DeviceModule.h"
#include "DeviceStream.h"
#include "UpgradeWizardView.h"
#include "script/ScriptRequests.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"

#include <cstdint>

namespace DeviceModule {

namespace {

// Holds the received text not yet cut into records and the record being handled; every GetRecord*
// accessor in this module reads from it, so a field is only valid while its record's handler runs.
DeviceRecordReader gReader;      // received text not handled yet, and the record whose handler runs
// Set and cleared only through SetUpgradeWizard; while it points at a wizard on page 2,
// ProcessRecord narrows dispatch to the firmware version record.
UpgradeWizardView* gUpgradeWizard = nullptr;

DeviceStream* Stream()
{
    // Null when there is no main window or when its device link is not a DeviceStream, so
    // ReadDeviceStream then does nothing.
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
    return gReader.PendingText();
}

void ClearReceiveBuffer()
{
    gReader.ClearReceiveBuffer();
}

void ReadDeviceStream()
{
    DeviceStream* input = Stream();
    if (!input)
        return;
    // The reader gets the link twice, as the link and as a stream, and calls ProcessRecord back
    // with the length of each record it cuts out of the received text.
    gReader.ReadDeviceStream(MainModule::gfrmMain->Device(), *input, ProcessRecord);
}

void ProcessRecord(std::int32_t length)
{
    // A length the reader does not accept as a record drops it before its first character is read.
    if (!gReader.IsRecord(length))
        return;
    // The first character of the record selects its handler.
    const char letter = gReader.Record()[0];
    // On the wizard's page 2 every record except 'O' is ignored, so state records cannot change
    // the instrument state during firmware programming.
    if (gUpgradeWizard && gUpgradeWizard->CurrentPage() == 2)
        DispatchUpgradeRecord(letter);
    else
        DispatchRecord(letter);
}

void HandleRecord(std::string_view record)
{
    // Goes through the same acceptance and dispatch as streamed records; the size is cast to the
    // 32-bit length that ProcessRecord takes.
    gReader.SetRecord(record);
    ProcessRecord(static_cast<std::int32_t>(record.size()));
}

void DispatchUpgradeRecord(char letter)
{
    if (letter == 'O')
        OnFirmwareVersion();
}

void DispatchRecord(char letter)
{
    // Letters with no case ('W', 'd', 'e', 'w' and any other) are ignored, so a record of an
    // unknown kind changes nothing.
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
    case 'U': OnScriptNewGraph(); break;
    case 'V': OnSerialNumber(); break;
    case 'W': break;
    case 'X': OnDeviceSettings(); break;
    case 'Y': OnScriptTestDone(); break;
    case 'Z': OnScriptTitle(); break;
    case 'a': OnScriptSetPen(); break;
    case 'b': OnScriptSaveGraph(); break;
    case 'c': OnTestStopped(); break;
    case 'f': OnScriptPrompt(); break;
    case 'g': OnScriptLoadGraph(); break;
    case 'h': OnScriptQuit(); break;
    case 'i': OnScriptExportImage(); break;
    case 'j': OnScriptCloseGraph(); break;
    case 'k': OnScriptState(); break;
    case 'l': OnDeviceInformation(); break;
    case 'm': OnScriptExportFormat(); break;
    case 'n': OnScriptPrintGraph(); break;
    case 'o': OnScriptExportText(); break;
    case 'p': OnScriptAbortPrompt(); break;
    case 'q': OnScriptCheckMask(); break;
    case 'r': OnStatusText(); break;
    case 's': OnFrequencyRange(); break;
    case 't': OnFrequencyCompensation(); break;
    case 'u': OnScriptShowLoop(); break;
    case 'v': OnScriptAnalysis(); break;
    case 'x': OnScriptExportAllText(); break;
    default: break;
    }
}

std::int32_t GetRecordInteger(int position, int width)
{
    return gReader.GetRecordInteger(position, width);
}

double GetRecordNumber(int position)
{
    return gReader.GetRecordNumber(position);
}

char GetRecordCharacter(int position)
{
    // Positions are 1-based like the other field readers: position 1 is the record letter. at()
    // throws std::out_of_range for a position past the record's end.
    return gReader.Record().at(static_cast<std::size_t>(position - 1));
}

QString GetRecordText()
{
    return gReader.GetRecordText();
}

int BoolToBit(bool flag)
{
    // Gives 1 for true and 0 for false.
    return flag ? 1 : 0;
}

std::int16_t RecordInt16(double value)
{
    // Same conversion as the reader's own.
    return DeviceRecordReader::RecordInt16(value);
}

}  // namespace DeviceModule
