#pragma once

#include "automation/Control.h"
#include "quillon/QuillonIds.h"
#include "testing/PumpEvents.h"

#include <chrono>
#include <functional>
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
    return testing_support::PumpUntil(done, limit);
}

inline void Pump(std::chrono::milliseconds time)
{
    PumpUntil([] { return false; }, time);
}
