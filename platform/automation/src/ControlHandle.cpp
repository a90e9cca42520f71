/*
 * Owns one control together with the event sinks it connected through this handle, and disconnects
 * them whenever it drops or replaces the control. Creation goes through a ClassRegistry. If it
 * fails, the current control is kept and creationFailure_ holds the registry's explanation. Calls
 * by name resolve an id with idOfName and then invoke.
 */
#include "automation/ControlHandle.h"

namespace r41::automation {

ControlHandle::ControlHandle(ControlHandle&& other) noexcept
    : control_(std::move(other.control_)),
      connections_(std::move(other.connections_)),
      creationFailure_(std::move(other.creationFailure_))
{
    // Emptied so that a later reset of the source cannot disconnect cookies now owned here.
    other.connections_.clear();
}

ControlHandle& ControlHandle::operator=(ControlHandle&& other) noexcept
{
    if (this != &other) {
        // This handle's own sinks are disconnected before it takes over the other's.
        reset();
        control_ = std::move(other.control_);
        connections_ = std::move(other.connections_);
        creationFailure_ = std::move(other.creationFailure_);
        other.connections_.clear();
    }
    return *this;
}

void ControlHandle::reset()
{
    if (control_) {
        // The result of each disconnect is not checked, and the list is cleared regardless.
        for (const auto& [sink, cookie] : connections_)
            control_->disconnectEvents(cookie);
    }
    connections_.clear();
    control_.reset();
}

HResult ControlHandle::create(std::string_view progIdOrClassId)
{
    return create(ClassRegistry::standard(), progIdOrClassId);
}

HResult ControlHandle::create(const Guid& classId)
{
    const ClassRegistry registry = ClassRegistry::standard();
    ControlPtr created;
    const HResult hr = registry.create(classId, &created);
    // The reason is built only on failure, so the second registry lookup costs nothing when
    // creation succeeds.
    return take(std::move(created), hr, [&] { return registry.failureReason(classId, hr); });
}

HResult ControlHandle::create(const ClassRegistry& registry, std::string_view progIdOrClassId)
{
    ControlPtr created;
    const HResult hr = registry.create(progIdOrClassId, &created);
    return take(std::move(created), hr, [&] { return registry.failureReason(progIdOrClassId, hr); });
}

HResult ControlHandle::take(ControlPtr created, HResult hr, const std::function<std::string()>& reason)
{
    // On failure the existing control and its connections stay as they were.
    if (failed(hr)) {
        creationFailure_ = reason();
        return hr;
    }
    creationFailure_.clear();
    reset();
    control_ = std::move(created);
    return hr;
}

ControlHandle::RawResult ControlHandle::invokeRaw(DispId id, InvokeKind kind, std::span<const Variant> args)
{
    // With no control the call reports kFail and an empty value.
    RawResult raw{kFail, Variant()};
    if (control_)
        raw.hr = control_->invoke(id, kind, args, &raw.value);
    return raw;
}

CallResult<Variant> ControlHandle::invokeByName(std::string_view name, InvokeKind kind,
                                                std::span<const Variant> args)
{
    CallResult<Variant> out;
    if (!control_) {
        out.hr = kFail;
        return out;
    }
    DispId id = 0;
    out.hr = control_->idOfName(name, &id);
    if (failed(out.hr))
        return out;
    RawResult raw = invokeRaw(id, kind, args);
    out.hr = raw.hr;
    out.value = std::move(raw.value);
    return out;
}

HResult ControlHandle::connect(EventSink& sink)
{
    if (!control_)
        return kFail;
    ConnectionCookie cookie = 0;
    const HResult hr = control_->connectEvents(&sink, &cookie);
    // Recorded only on success, so reset disconnects only cookies the control actually issued.
    if (succeeded(hr))
        connections_.emplace_back(&sink, cookie);
    return hr;
}

HResult ControlHandle::disconnect(EventSink& sink)
{
    // Only the first record for the sink is removed, so a sink connected twice needs two calls.
    // Without a control the record is dropped and kOk returned.
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->first == &sink) {
            const HResult hr = control_ ? control_->disconnectEvents(it->second) : kOk;
            connections_.erase(it);
            return hr;
        }
    }
    return kNoConnection;
}

EventHandlers& EventHandlers::on(DispId id, std::function<void()> handler)
{
    // Replaces any handler for the id and discards the event's arguments.
    handlers_[id] = [handler = std::move(handler)](std::span<const Variant>) { handler(); };
    return *this;
}

EventHandlers& EventHandlers::onArgs(DispId id, std::function<void(std::span<const Variant>)> handler)
{
    handlers_[id] = std::move(handler);
    return *this;
}

void EventHandlers::onEvent(DispId id, std::span<const Variant> args)
{
    auto it = handlers_.find(id);
    // Events with no handler are ignored.
    if (it != handlers_.end())
        it->second(args);
}

}  // namespace r41::automation
