#pragma once
// Tarnveil inside a fuzz target: the main window with its documents, over a link
// double that is open and takes what the instrument would send, in private
// folders, offscreen, with every modal answered at once.

#include "FakeInstrumentLink.h"

#include <QString>

#include <cstdint>

class frmDocument;
class frmMain;

namespace tarnveil_fuzz {

// Starts the program once (from LLVMFuzzerInitialize): settings, runtime and home
// folders under TMPDIR, an offscreen application, the main window loaded with
// its link open. Every modal answers with button 1 (OK); dialogs are cancelled.
void startProgram(int* argc, char*** argv);

frmMain& mainWindow();
FakeInstrumentLink& instrument();

// A new document of a kind (1 amplitude, 2 impedance, 3 reactance), made as
// File > New makes it.
frmDocument* newDocument(std::int16_t kind);
// Closes every document without asking.
void closeAllDocuments();
int documentCount();
// Ends the windows of the dialogs an input left loaded (the main window and the
// documents stay). Called at the end of each input: those dialogs are objects
// that live until the process ends, and a window still open then would be
// destroyed after Qt's own teardown.
void closeDialogs();

// A file in the private folder.
QString scratchFile(const QString& name);

// Ends the run with the message when the condition does not hold.
void check(bool condition, const char* what);

}  // namespace tarnveil_fuzz
