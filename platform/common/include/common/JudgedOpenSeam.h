#pragma once
// Test seam, for tests only: the moment between the judgement of what stands
// at a name (a file, a link, a pipe, a folder on the way) and the open that
// uses it, or the start of a program its caller opened and checked. In a
// folder that others may write, another user may put something else at that
// name, or at a folder's name on the way, in that moment; a test does it
// here, at the moment of its choosing, and sees that what is used is judged
// on what was opened.

namespace r41 {

// Which open, or start, is about to be made.
enum class JudgedOpen {
    LockFile,       // a settings lock file, found (FileLock.h)
    Read,           // a file read by name (common/FileReader.h)
    WriteInPlace,   // a pipe or device the writer found, to be written in place (common/FileReplacement.h)
    ProgramStart,   // a program its caller opened and checked, started from that descriptor (forms/Services.h)
};

// While set, `seam` is called just before each of those opens, on the thread
// that makes it. nullptr removes it.
using JudgedOpenSeam = void (*)(JudgedOpen open);
void setJudgedOpenSeam(JudgedOpenSeam seam);

// Calls the seam, when one is set: for the code that makes those opens.
void beforeJudgedOpen(JudgedOpen open);

}  // namespace r41
