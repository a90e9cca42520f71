#pragma once
// The start of a program from the descriptor its caller opened it at
// (forms::startOpenedProgram): the kernel runs the very file open there, never
// what stands at its name by then.

#include <QString>
#include <QStringList>

namespace forms {

// Starts the program open at `descriptor` detached, as QProcess::startDetached
// starts a program by name: this process forks a child, which starts a
// session of its own, forks the program's process and ends at once, so the
// program is no child of this one. The program's process runs the file with
// `program` as its first argument and `arguments` after it, in this process's
// working folder and environment; no shell comes between. 0 once the program
// runs; else the errno of the step that failed, the start's own (EACCES,
// ETXTBSY, ENOEXEC, ...) among them.
int startDetachedFrom(int descriptor, const QString& program, const QStringList& arguments);

}  // namespace forms
