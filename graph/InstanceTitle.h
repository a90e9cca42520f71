#pragma once

#include <QString>

// The running title of this copy of the program: the application title when
// no other copy runs, else the title followed by the first free number from 1 to
// 100 (101 when all are taken), also when the other copy runs numbered. Each title is claimed by a lock on a file in the runtime folder,
// held until the program ends, so two copies starting together never take the
// same title. Without a runtime folder the locks lie in a folder of the user's own
// in the temporary folder; when that one is another user's or a link, every copy
// takes the application title.
namespace InstanceTitle {

// Claims the first free title; the claim lasts until Release or the end of the process.
QString Claim(const QString& applicationTitle);

// Gives up every title this process claimed (for tests).
void Release();

}  // namespace InstanceTitle
