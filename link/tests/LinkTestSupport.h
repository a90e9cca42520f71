#pragma once

#include "automation/Control.h"
#include "quillon/QuillonIds.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// Records the control's events in order.
class EventLog : public r41::automation::EventSink {
public:
    void onEvent(r41::automation::DispId id, std::span<const r41::automation::Variant>) override
    {
        events.push_back(id);
        if (handler)
            handler(id);
    }
    int Count(int id) const { return int(std::count(events.begin(), events.end(), id)); }

    std::vector<int> events;
    std::function<void(int)> handler;
};

// Runs the host thread's event loop until the condition holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void Pump(std::chrono::milliseconds time)
{
    PumpUntil([] { return false; }, time);
}
