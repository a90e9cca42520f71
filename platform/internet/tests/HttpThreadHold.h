#pragma once
// Holds Qt's HTTP thread (the thread a QNetworkAccessManager carries its
// requests on) outside its event processing: while engaged, that thread stops
// at its next look for events and takes none until released; then it goes
// back to its event loop once without taking any, so that a loop told to end
// meanwhile ends with the events posted to it still waiting. A test holds it
// so to see what the program does while that thread cannot take what it is
// sent. It stands between Qt and GLib's g_main_context_iteration, which every
// Qt thread's event dispatcher calls.

#include <chrono>

namespace internet::testing {

class HttpThreadHold {
public:
    // Holds the HTTP thread from its next look for events on.
    static void engage();
    // Waits until the HTTP thread is held; false after the time-out.
    static bool waitUntilHeld(std::chrono::milliseconds timeout);
    // Lets the HTTP thread go on.
    static void release();
};

}  // namespace internet::testing
