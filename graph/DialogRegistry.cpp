/*
 * Maps dialog names to their windows for the program's end. Register replaces any window already
 * held under the same name, Unregister ignores unknown names, and Find returns null for them.
 * UnloadOrder is a fixed list, separate from the map.
 */
#include "DialogRegistry.h"

#include <map>

namespace DialogRegistry {

namespace {

std::map<QString, forms::Form*>& forms_()
{
    // A function-local static is built on first use, so registering never depends on the order in
    // which statics are initialised.
    static std::map<QString, forms::Form*> registered;
    return registered;
}

}  // namespace

void Register(const QString& name, forms::Form* form)
{
    // operator[] inserts or overwrites, so the later window under a name wins.
    forms_()[name] = form;
}

void Unregister(const QString& name)
{
    forms_().erase(name);
}

forms::Form* Find(const QString& name)
{
    const auto found = forms_().find(name);
    // A null result lets a caller skip names that no window registered.
    return found == forms_().end() ? nullptr : found->second;
}

const QStringList& UnloadOrder()
{
    // Built once on first call; the names' order is the order in which the windows are unloaded.
    static const QStringList order{
        QStringLiteral("frmSettings"),        QStringLiteral("frmSplash"),       QStringLiteral("frmAbout"),
        QStringLiteral("frmAddText"),         QStringLiteral("frmDevice"),       QStringLiteral("frmExportData"),
        QStringLiteral("frmFileProperties"),  QStringLiteral("frmOptions"),      QStringLiteral("GraphViewXRGB"),
        QStringLiteral("frmOptionsTestType"), QStringLiteral("frmPreferences"),  QStringLiteral("frmSendScript"),
        QStringLiteral("frmUpgrade"),         QStringLiteral("frmTestSchedule"), QStringLiteral("frmGetFileName"),
        QStringLiteral("frmWebUpgrade"),      QStringLiteral("frmUpdate"),       QStringLiteral("frmGvsB"),
        QStringLiteral("frmExportImage"),
    };
    return order;
}

}  // namespace DialogRegistry
