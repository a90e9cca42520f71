#pragma once

#include <QString>
#include <QStringList>

namespace forms {
class Form;
}

// The program's dialog windows by name, for the fixed unload order at the end
// of the program. A window registers itself when it is first made; a name
// with no window registered is skipped.
namespace DialogRegistry {

void Register(const QString& name, forms::Form* form);
void Unregister(const QString& name);
forms::Form* Find(const QString& name);

// The nineteen dialog windows the main window unloads last, in order.
const QStringList& UnloadOrder();

}  // namespace DialogRegistry
