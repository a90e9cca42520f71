/*
 * Supplies shared control behaviour: event connections identified by cookies, event firing, and a
 * dispatch helper that checks arguments before it runs a member's body. Every ControlBase method
 * here first refuses calls from any thread other than the one that constructed the object.
 * Connections and the modified flag are touched only after that check.
 */
#include "automation/ControlBase.h"

#include <algorithm>

namespace r41::automation {

bool namesEqualIgnoringCase(std::string_view a, std::string_view b)
{
    // Folds only ASCII A–Z, so "ProgId" equals "PROGID" but other bytes must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

ControlBase::ControlBase(Guid classId) : classId_(classId), hostThread_(std::this_thread::get_id()) {}

ControlBase::~ControlBase() = default;

HResult ControlBase::connectEvents(EventSink* sink, ConnectionCookie* cookie)
{
    if (!sink || !cookie)
        return kPointer;
    if (!onHostThread())
        return kWrongThread;
    *cookie = nextCookie_++;
    // Cookies come from a per-object counter and are not reused after a disconnect. One sink may
    // connect twice and hold two cookies.
    connections_.push_back({*cookie, sink});
    return kOk;
}

HResult ControlBase::disconnectEvents(ConnectionCookie cookie)
{
    if (!onHostThread())
        return kWrongThread;
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [cookie](const Connection& c) { return c.cookie == cookie; });
    if (it == connections_.end())
        return kNoConnection;
    // Removes only the first connection carrying the cookie.
    connections_.erase(it);
    return kOk;
}

HResult ControlBase::fireEvent(DispId id, std::span<const Variant> args)
{
    if (!onHostThread())
        return kWrongThread;
    // A handler may change the connections: walk a copy and skip any sink that has
    // been disconnected meanwhile.
    const std::vector<Connection> snapshot = connections_;
    for (const Connection& connection : snapshot) {
        // A linear search per sink, checking against the live list rather than the copy.
        const bool stillConnected =
            std::any_of(connections_.begin(), connections_.end(),
                        [&](const Connection& c) { return c.cookie == connection.cookie; });
        if (stillConnected)
            connection.sink->onEvent(id, args);
    }
    return kOk;
}

HResult ControlBase::dispatch(const MemberDescription* description, InvokeKind kind,
                              std::span<const Variant> args, Variant* result,
                              const std::function<HResult(std::span<const Variant>, Variant*)>& run)
{
    if (!onHostThread())
        return kWrongThread;
    if (!description)
        return kMemberNotFound;
    if (args.size() != description->params.size())
        return kBadParamCount;
    // Arguments are converted by position to the declared parameter types, and the first failure
    // is returned: "abc" for an Int32 parameter gives kTypeMismatch.
    std::vector<Variant> converted(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const HResult hr = args[i].changeType(description->params[i], &converted[i]);
        if (failed(hr))
            return hr;
    }
    Variant value;
    HResult hr = kOk;
    try {
        hr = run(converted, &value);
    } catch (...) {
        // Any exception from the body becomes kException, with result left untouched.
        return kException;
    }
    // Only a successful property put marks the control as modified.
    if (succeeded(hr) && kind == InvokeKind::PropertyPut)
        modified_ = true;
    // The result is written even when the body failed; it is then whatever value the body left.
    if (result)
        *result = std::move(value);
    return hr;
}

}  // namespace r41::automation
