/*
 * Creates the auto-reset events that the worker and notifier threads wait on, and counts close
 * requests: RequestClose numbers and signals each request, and SignalAcknowledge records the
 * latest as answered once closeTaken is set.
 */
#include "quillon/WorkerEvents.h"

namespace {
template <std::size_t N>
void MakeAutoReset(std::array<usermode::Event, N>& events)
{
    for (usermode::Event& event : events)
        event = usermode::Event(usermode::Event::Reset::Auto);
}
}  // namespace

WorkerEvents::WorkerEvents()
{
    MakeAutoReset(events);
    overlapped.event = events[TransferDone];
}

std::uint32_t WorkerEvents::RequestClose()
{
    const std::uint32_t request = closeRequested.fetch_add(1) + 1;
    Set(CloseRequest);
    return request;
}

void WorkerEvents::SignalAcknowledge()
{
    if (closeTaken) {
        closeTaken = false;
        closeAnswered.store(closeRequested.load());
    }
    Set(Index::Acknowledge);
}

NotifierEvents::NotifierEvents()
{
    MakeAutoReset(events);
}
