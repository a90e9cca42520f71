#pragma once
// The interfaces of a control object as its host sees them:
//
//   Control    the dispatch interface (invoke a member by dispatch id with variant
//              arguments and a variant result; read and write properties) and the
//              connection point of the control's event interface.
//   EventSink  what a host connects to receive the control's events.
//
// Arguments are given in declaration order (first argument first). Failures are
// result codes (Result.h), never exceptions: kMemberNotFound for an id the control
// does not have (or has with another kind), kBadParamCount for a wrong number of
// arguments, kTypeMismatch / kOverflow for an argument that does not convert to the
// parameter's type.
//
// Threading: a control belongs to the thread that created it (the host thread).
// Members are invoked on that thread only, and events are fired on it only,
// synchronously, from inside the member or handler that raises them; a call from
// another thread fails with kWrongThread. Worker threads reach the host thread by
// posting to it (platform/usermode), never through the control's interface.
//
// Lifetime: the host owns the control (ControlPtr). An event handler may call the
// control and connect or disconnect sinks, but must not destroy the control; a host
// that wants to drop it from inside a handler defers that to its event loop.

#include "automation/Guid.h"
#include "automation/Result.h"
#include "automation/Variant.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace r41::automation {

using DispId = std::int32_t;
using ConnectionCookie = std::uint32_t;

enum class InvokeKind : std::uint8_t { Method, PropertyGet, PropertyPut };

// One entry of a control's member table as the control describes it.
struct MemberDescription {
    DispId id = 0;
    std::string name;
    InvokeKind kind = InvokeKind::Method;
    std::vector<VarType> params;        // PropertyPut: the one value parameter
    VarType result = VarType::Empty;    // Method: Empty when it returns nothing
};

class EventSink {
public:
    virtual ~EventSink() = default;
    // One event of the control's event interface, by its dispatch id. Called
    // synchronously on the host thread; `args` in declaration order.
    virtual void onEvent(DispId id, std::span<const Variant> args) = 0;
};

class Control {
public:
    virtual ~Control() = default;

    // Invokes member `id`. For PropertyPut, `args` holds exactly the new value. The
    // result is stored in *result when `result` is not null (Empty for members that
    // return nothing).
    virtual HResult invoke(DispId id, InvokeKind kind, std::span<const Variant> args,
                           Variant* result) = 0;

    // The dispatch id of a member name, ignoring ASCII case; kUnknownName when none.
    virtual HResult idOfName(std::string_view name, DispId* id) const = 0;

    // The member table (for hosts that bind late and for tests).
    virtual std::vector<MemberDescription> members() const = 0;

    // The control's class identifier.
    virtual Guid classId() const = 0;

    // Connects a sink to the control's event interface. The sink must stay alive
    // until it is disconnected or the control is destroyed. Several sinks may be
    // connected; each event goes to each of them in connection order.
    virtual HResult connectEvents(EventSink* sink, ConnectionCookie* cookie) = 0;
    // kNoConnection for an unknown cookie.
    virtual HResult disconnectEvents(ConnectionCookie cookie) = 0;
};

using ControlPtr = std::unique_ptr<Control>;

}  // namespace r41::automation
