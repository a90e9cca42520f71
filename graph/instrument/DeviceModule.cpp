// The instrument state, the connection's exchange of test settings and the
// test-settings store: one section per instrument under MainModule::gsAppName.
#include "DeviceModule.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/App.h"

#include <cmath>
#include <optional>

// Starts from a default-constructed state and copies only the report fields into it. Every test
// setting, limit, export option and flag goes back to its initializer, and strSerialNumber goes
// back to "Device".
InstrumentState InstrumentState::ResetKeepingReports() const
{
    InstrumentState fresh;
    fresh.dblCalibrationSlope = dblCalibrationSlope;
    fresh.iVrefTrim = iVrefTrim;
    fresh.iVdutTrim = iVdutTrim;
    fresh.bfCalibrationApplied = bfCalibrationApplied;
    fresh.bfCalibrated = bfCalibrated;
    fresh.dblFrequencyCompensation = dblFrequencyCompensation;
    fresh.dblHardwareVersion = dblHardwareVersion;
    fresh.gdblFirmwareVersion = gdblFirmwareVersion;
    fresh.strModelNumber = strModelNumber;
    fresh.strFrequencyRange = strFrequencyRange;
    fresh.strAmplitudeRange = strAmplitudeRange;
    fresh.strPhaseRange = strPhaseRange;
    fresh.strImpedanceRange = strImpedanceRange;
    fresh.strIOCapability = strIOCapability;
    fresh.strTestDocumentKey = strTestDocumentKey;
    fresh.iDeviceSweepMode = iDeviceSweepMode;
    fresh.iTestPointTotal = iTestPointTotal;
    fresh.lTestPointIndex = lTestPointIndex;
    return fresh;
}

namespace DeviceModule {

namespace {

// The only state object in the program. section() reads its serial number, so every load and save
// follows the serial it holds at that moment.
InstrumentState gState;
InstrumentSettingsView* gSettingsView = nullptr;

r41::SettingsStore store()
{
    // Returns a new store object on each call; no handle is kept between calls.
    return MainModule::AppSettings();
}

std::string section()
{
    return InstrumentSectionName(gState.strSerialNumber).toStdString();
}

// Settings text forms: numbers in the C locale, flags as "True" / "False".
std::string booleanText(bool value)
{
    return value ? "True" : "False";
}

// A stored flag: "True" / "False" in any letter case, else a number (not 0 is
// True). Anything else leaves the flag as it was.
void readFlag(const r41::SettingsStore& settings, const char* key, bool& field)
{
    const std::optional<std::string> text = settings.read(section(), key);
    if (!text)
        return;
    // The word comparison uses the trimmed text, while parseNumber gets the text as stored. For
    // example, "true" sets the flag, "2" sets it, "0" clears it and "yes" leaves it unchanged.
    const QString value = QString::fromStdString(*text).trimmed();
    if (value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        field = true;
    else if (value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        field = false;
    else if (const auto number = r41::parseNumber(*text))
        field = *number != 0;
}

// A stored number; a value that is not a number, or is beyond the range of a
// double, leaves the field as it was.
void readNumber(const r41::SettingsStore& settings, const char* key, double& field)
{
    if (const std::optional<std::string> text = settings.read(section(), key))
        if (const auto number = r41::parseNumber(*text); number && std::isfinite(*number))
            field = *number;
}

void readNumber(const r41::SettingsStore& settings, const char* key, std::int16_t& field)
{
    if (const std::optional<std::string> text = settings.read(section(), key))
        if (const auto number = r41::textToInt16(*text))
            field = *number;
}

void writeCommand(const std::string& word, const std::string& argument)
{
    // Nothing is sent without a main window. The word, its argument and a carriage return are
    // joined with nothing between them.
    if (MainModule::gfrmMain)
        MainModule::gfrmMain->Device().WriteString(word + argument + "\r");
}

}  // namespace

InstrumentState& state()
{
    return gState;
}

void SetSettingsView(InstrumentSettingsView* view)
{
    gSettingsView = view;
}

InstrumentSettingsView* SettingsView()
{
    return gSettingsView;
}

QString InstrumentSectionName(const QString& strSerial)
{
    QString name = strSerial;
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        // Changes characters one by one in the copy, so the name keeps the serial's length.
        if (u < 0x20 || u == 0x7F || u == '[' || u == ']' || u == '=' || u == ';' || u == '\\')
            c = QLatin1Char('_');
    }
    return name;
}

void InitialiseDeviceGlobals()
{
    // The reset comes first so stored values land on fresh defaults. Because the reset restores
    // the serial to "Device", the load then reads that section.
    gState = gState.ResetKeepingReports();
    LoadTestSettings();
}

void SaveTestSettings(const r41::SettingsStore::Entries& alongside)
{
    if (gState.strSerialNumber.isEmpty())
        return;
    const std::string name = section();
    r41::SettingsStore::Values values = {
        {name, "dblIdleFrequency", r41::doubleToText(gState.dblIdleFrequency)},
        {name, "bfGraphExtents", booleanText(gState.bfGraphExtents)},
        {name, "iNumPoints", std::to_string(gState.iNumPoints)},
        {name, "iAttenuationCode", std::to_string(gState.iAttenuationCode)},
        {name, "bfRepeat", booleanText(gState.bfRepeat)},
        {name, "iSweepMode", std::to_string(gState.iSweepMode)},
        {name, "bfPhaseOn", booleanText(gState.bfPhaseOn)},
        {name, "iTestPeriod", std::to_string(gState.iTestPeriod)},
        {name, "dblStartFrequency", r41::doubleToText(gState.dblStartFrequency)},
        {name, "dblEndFrequency", r41::doubleToText(gState.dblEndFrequency)},
        {name, "dblSpotFrequency", r41::doubleToText(gState.dblSpotFrequency)},
    };
    // The extra entries go after the eleven settings and reach the store in the same single setAll
    // call.
    for (const auto& [key, value] : alongside)
        values.push_back({name, key, value});
    store().setAll(values);
}

void LoadTestSettings()
{
    if (gState.strSerialNumber.isEmpty())
        return;
    // A single store read serves every key below; a key missing from it leaves its field
    // unchanged.
    const r41::SettingsStore settings = store();
    readNumber(settings, "dblIdleFrequency", gState.dblIdleFrequency);
    readFlag(settings, "bfGraphExtents", gState.bfGraphExtents);
    readNumber(settings, "iNumPoints", gState.iNumPoints);
    readNumber(settings, "iAttenuationCode", gState.iAttenuationCode);
    readFlag(settings, "bfRepeat", gState.bfRepeat);
    if (MainModule::gfrmMain)
        MainModule::gfrmMain->SetRepeatStatus(gState.bfRepeat);
    readNumber(settings, "iSweepMode", gState.iSweepMode);
    readFlag(settings, "bfPhaseOn", gState.bfPhaseOn);
    readNumber(settings, "iTestPeriod", gState.iTestPeriod);
    readNumber(settings, "dblStartFrequency", gState.dblStartFrequency);
    readNumber(settings, "dblEndFrequency", gState.dblEndFrequency);
    readNumber(settings, "dblSpotFrequency", gState.dblSpotFrequency);
}

void SendTestSettings()
{
    // Nine of the eleven stored settings go out, with flags sent as bits. The spot frequency and
    // the graph extents flag are not sent.
    writeCommand("phase ", r41::signedNumberText(BoolToBit(gState.bfPhaseOn)));
    writeCommand("idlefreq ", r41::signedNumberText(gState.dblIdleFrequency));
    writeCommand("points ", r41::signedNumberText(gState.iNumPoints));
    writeCommand("atten ", r41::signedNumberText(gState.iAttenuationCode));
    writeCommand("repeat ", r41::signedNumberText(BoolToBit(gState.bfRepeat)));
    writeCommand("sweepmode ", r41::signedNumberText(gState.iSweepMode));
    writeCommand("period ", r41::signedNumberText(gState.iTestPeriod));
    writeCommand("startfreq ", r41::signedNumberText(gState.dblStartFrequency));
    writeCommand("endfreq ", r41::signedNumberText(gState.dblEndFrequency));
}

void WaitForInstrument(int count, std::int32_t milliseconds)
{
    // With a count of 0 or less nothing happens; the loop also stops as soon as there is no main
    // window.
    for (int i = 0; i < count && MainModule::gfrmMain; ++i) {
        MainModule::gfrmMain->Device().Wait(milliseconds);
        forms::DoEvents();
    }
}

void DeviceConnected()
{
    // Discards any part of a line left from an earlier link first, so it cannot join the replies
    // to these commands.
    ClearReceiveBuffer();
    SendTestSettings();
    writeCommand("enquire ", std::to_string(MainModule::AppMajor) + "." + std::to_string(MainModule::AppMinor));
}

void DeviceDisconnected()
{
    // The link is closed before the reset, and the reset then reloads the stored settings.
    if (MainModule::gfrmMain)
        MainModule::gfrmMain->Device().Close();
    gState.bfDeviceSettingsKnown = false;
    InitialiseDeviceGlobals();
}

}  // namespace DeviceModule
