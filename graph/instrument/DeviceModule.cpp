#include "DeviceModule.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "common/NumberText.h"
#include "common/SettingsStore.h"

namespace DeviceModule {

namespace {

InstrumentState gState;

r41::SettingsStore store()
{
    return r41::SettingsStore(MainModule::gsAppName.toStdString());
}

std::string section()
{
    return gState.strSerialNumber.toStdString();
}

QString booleanText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool readBoolean(const r41::SettingsStore& settings, const char* key, bool fallback)
{
    const std::string text = settings.get(section(), key, booleanText(fallback).toStdString());
    if (QString::fromStdString(text).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (QString::fromStdString(text).compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return r41::val(text) != 0;
}

double readNumber(const r41::SettingsStore& settings, const char* key, double fallback)
{
    const auto text = settings.read(section(), key);
    return text ? r41::val(*text) : fallback;
}

// The test settings this program keeps in memory, from the instrument's section.
void LoadTestSettings()
{
    const r41::SettingsStore settings = store();
    gState.bfGraphExtents = readBoolean(settings, "bfGraphExtents", gState.bfGraphExtents);
    if (const auto points = r41::toInt16(readNumber(settings, "iNumPoints", gState.iNumPoints)))
        gState.iNumPoints = *points;
    gState.bfRepeat = readBoolean(settings, "bfRepeat", gState.bfRepeat);
    if (MainModule::gfrmMain)
        MainModule::gfrmMain->SetRepeatStatus(gState.bfRepeat);
    if (const auto mode = r41::toInt16(readNumber(settings, "iSweepMode", gState.iSweepMode)))
        gState.iSweepMode = *mode;
    gState.dblStartFrequency = readNumber(settings, "dblStartFrequency", gState.dblStartFrequency);
    gState.dblEndFrequency = readNumber(settings, "dblEndFrequency", gState.dblEndFrequency);
}

}  // namespace

InstrumentState& state()
{
    return gState;
}

void InitialiseDeviceGlobals()
{
    gState = InstrumentState{};
    LoadTestSettings();
}

void SaveTestSettings()
{
    if (gState.strSerialNumber.isEmpty() || MainModule::gsAppName.isEmpty())
        return;
    r41::SettingsStore settings = store();
    settings.set(section(), "bfGraphExtents", booleanText(gState.bfGraphExtents).toStdString());
    settings.set(section(), "iNumPoints", std::to_string(gState.iNumPoints));
    settings.set(section(), "bfRepeat", booleanText(gState.bfRepeat).toStdString());
    settings.set(section(), "iSweepMode", std::to_string(gState.iSweepMode));
    settings.set(section(), "dblStartFrequency", r41::doubleToText(gState.dblStartFrequency));
    settings.set(section(), "dblEndFrequency", r41::doubleToText(gState.dblEndFrequency));
}

}  // namespace DeviceModule
