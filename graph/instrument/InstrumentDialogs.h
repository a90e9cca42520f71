#pragma once

class QString;
namespace forms {
class Form;
}

// The main window's way to the instrument's dialogs (registered by name when
// they exist) and to its "Prompts" settings under MainModule::gsAppName.
namespace InstrumentDialogs {

// A "Prompts" setting as a number; a missing key gives the fallback.
double PromptSetting(const char* key, const char* fallback);
// A "Prompts" setting as a truth value: "1" or "True" (any letter case).
bool PromptFlag(const char* key, const char* fallback);

void ShowModeless(const char* name, forms::Form* owner);
// False when no such dialog is registered.
bool ShowModal(const char* name, forms::Form* owner);
void Unload(const char* name);

}  // namespace InstrumentDialogs
