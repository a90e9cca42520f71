#pragma once

#include <string>

class QString;
namespace forms {
class Form;
}

// The main window's way to the instrument's dialogs (registered by name when
// they exist), to its "Prompts" settings and to the test schedule option.
//
// Every setting of the instrument's dialogs lives under MainModule::gsAppName:
// the per-instrument ones in the instrument's section beside its test
// settings, the test schedule option in "privilege"/"TestSchedule".
namespace InstrumentDialogs {

// A "Prompts" setting as a number; a missing key gives the fallback.
double PromptSetting(const char* key, const char* fallback);
// A setting's text as a truth value: "1" or "True" (any letter case).
bool SettingIsTrue(const std::string& text);
// A "Prompts" setting as a truth value.
bool PromptFlag(const char* key, const char* fallback);

// "privilege"/"TestSchedule" as a number (default 0): not 0 turns the
// engineering options on.
double TestScheduleSetting();
void SaveTestScheduleSetting(bool bfOn);

// The maker's web address ("URL"/"MorvaneInstruments").
QString MakerWebAddress();

// Makes the instrument's dialog windows (not loaded), so that they are found
// by name from the start.
void MakeDialogs();

void ShowModeless(const char* name, forms::Form* owner);
// False when no such dialog is registered.
bool ShowModal(const char* name, forms::Form* owner);
void Unload(const char* name);

}  // namespace InstrumentDialogs
