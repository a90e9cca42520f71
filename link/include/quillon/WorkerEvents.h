#pragma once

#include "usermode/DeviceFile.h"
#include "usermode/Event.h"
#include "usermode/Thread.h"

#include <array>
#include <atomic>
#include <cstdint>

// The events of one transfer worker (reader or writer), in the order in which
// the worker waits on them, with its thread and the record of its requests.
struct WorkerEvents {
    enum Index { Stop, Go, CloseRequest, TransferDone, SpaceAvailable, Acknowledge, Count };

    WorkerEvents();

    const usermode::Event& operator[](Index i) const { return events[i]; }
    void Set(Index i) const { events[i].set(); }

    // Close asks for a transfer to end; the worker answers a request only
    // once it has actually handled it (a batch that ends on its own sets
    // Acknowledge too, and that must not count as the answer).
    std::uint32_t RequestClose();
    bool CloseAnswered(std::uint32_t request) const { return closeAnswered.load() >= request; }
    // The worker has ended a transfer or a batch: answers the close request it
    // took, if it took one, and sets Acknowledge.
    void SignalAcknowledge();

    usermode::Thread thread;
    usermode::Overlapped overlapped;
    std::array<usermode::Event, Count> events;
    std::atomic<std::uint32_t> closeRequested{0};
    std::atomic<std::uint32_t> closeAnswered{0};
    bool closeTaken = false;  // the worker took CloseRequest (worker thread only)
};

// The notifier's thread and events.
struct NotifierEvents {
    enum Index { Stop, Go, Count };

    NotifierEvents();

    void Set(Index i) const { events[i].set(); }

    usermode::Thread thread;
    std::array<usermode::Event, Count> events;
};
