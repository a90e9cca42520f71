/*
 * Gives the main window access to the instrument's dialogs, which are found by name in
 * DialogRegistry, and to its stored settings. The setting readers all go through
 * MainModule::AppSettings: "Prompts" keys go through Prompt, and the test schedule option is kept
 * as "1" or "0". MakeDialogs must run before the Show and Unload calls can find anything; until
 * then they do nothing, and ShowModal returns false.
 */
#include "InstrumentDialogs.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "frmDevice.h"
#include "frmDeviceProperties.h"
#include "frmSettings.h"
#include "frmTestSchedule.h"

#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/Form.h"

namespace InstrumentDialogs {

namespace {

// A missing key gives the fallback text, which is then converted like a stored value.
std::string Prompt(const char* key, const char* fallback)
{
    return MainModule::AppSettings().get("Prompts", key, fallback);
}

}  // namespace

double PromptSetting(const char* key, const char* fallback)
{
    return r41::val(Prompt(key, fallback));
}

bool SettingIsTrue(const std::string& text)
{
    const QString value = QString::fromStdString(text).trimmed();
    // Spaces around the text are trimmed, so " true " counts. Any text that r41::val reads as 1
    // counts too.
    return value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || r41::val(value.toStdString()) == 1;
}

bool PromptFlag(const char* key, const char* fallback)
{
    return SettingIsTrue(Prompt(key, fallback));
}

double TestScheduleSetting()
{
    // A missing key reads as "0", which leaves the engineering options off.
    return r41::val(MainModule::AppSettings().get("privilege", "TestSchedule", "0"));
}

void SaveTestScheduleSetting(bool bfOn)
{
    MainModule::AppSettings().set("privilege", "TestSchedule", bfOn ? "1" : "0");
}

QString MakerWebAddress()
{
    return QString::fromStdString(
        MainModule::AppSettings().get("URL", "MorvaneInstruments", "https://www.morvane.example/"));
}

void MakeDialogs()
{
    // Each call makes its dialog through forms::the without loading it.
    forms::the<frmSettings>();
    forms::the<frmDevice>();
    forms::the<frmDeviceProperties>();
    forms::the<frmTestSchedule>();
}

void ShowModeless(const char* name, forms::Form* owner)
{
    // A name that is not registered is ignored.
    if (forms::Form* dialog = DialogRegistry::Find(QString::fromLatin1(name)))
        dialog->show(owner);
}

bool ShowModal(const char* name, forms::Form* owner)
{
    forms::Form* dialog = DialogRegistry::Find(QString::fromLatin1(name));
    if (!dialog)
        return false;
    dialog->showModal(owner);
    return true;
}

void Unload(const char* name)
{
    // Only a loaded dialog is unloaded, so an unknown name or a dialog that was never loaded is
    // ignored.
    if (forms::Form* dialog = DialogRegistry::Find(QString::fromLatin1(name)); dialog && dialog->isLoaded())
        dialog->unload();
}

}  // namespace InstrumentDialogs
