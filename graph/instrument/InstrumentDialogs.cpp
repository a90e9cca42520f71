#include "InstrumentDialogs.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"

#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/Form.h"

namespace InstrumentDialogs {

namespace {

std::string Prompt(const char* key, const char* fallback)
{
    const r41::SettingsStore settings(MainModule::gsAppName.toStdString());
    return settings.get("Prompts", key, fallback);
}

}  // namespace

double PromptSetting(const char* key, const char* fallback)
{
    return r41::val(Prompt(key, fallback));
}

bool PromptFlag(const char* key, const char* fallback)
{
    const QString text = QString::fromStdString(Prompt(key, fallback)).trimmed();
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || r41::val(text.toStdString()) == 1;
}

void ShowModeless(const char* name, forms::Form* owner)
{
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
    if (forms::Form* dialog = DialogRegistry::Find(QString::fromLatin1(name)); dialog && dialog->isLoaded())
        dialog->unload();
}

}  // namespace InstrumentDialogs
