#pragma once

#include <QString>

// The running title of this copy of the program: the application title for the
// first copy, the title followed by 1 to 100 for further copies (101 when all
// are taken). Each title is claimed by a lock on a file in the runtime folder,
// held until the program ends, so two copies starting together never take the
// same title.
namespace InstanceTitle {

// Claims the first free title; the claim lasts until Release or the end of the process.
QString Claim(const QString& applicationTitle);

// Gives up every title this process claimed (for tests).
void Release();

}  // namespace InstanceTitle
