#include "systemsoundsmodule.h"

#include "forms/Services.h"

#include <QString>

namespace systemsoundsmodule {

void PlaySystemSound(std::int32_t code)
{
    static const char* const aliases[] = {"SystemAsterisk", "SystemExclamation", "SystemQuestion",
                                          "SystemHand",     "SystemStart",       "SystemExit"};
    // An alias the system does not know makes it play its default sound.
    const char* alias = code >= 1 && code <= 6 ? aliases[code - 1] : "Gobbledygook";
    forms::playSystemSound(QString::fromLatin1(alias));
}

}  // namespace systemsoundsmodule
