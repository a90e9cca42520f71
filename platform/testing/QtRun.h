#pragma once

namespace testing_support {

// The main of the Qt tests. Each run has its own temporary folders
// (TestEnvironment) and application. With `realWindows`, or on a desktop of
// its own (Desktop.h), the application is a client of a private X server;
// otherwise it draws offscreen.
int runQtTests(int argc, char** argv, bool realWindows);

}  // namespace testing_support
