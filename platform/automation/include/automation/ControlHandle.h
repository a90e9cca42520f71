#pragma once
// The host side of a control: owns one control object and calls it by dispatch id
// with C++ values. A host's typed wrapper is a thin class over it:
//
//   class QuillonLink {
//   public:
//       HResult create() { return control_.create("QUILLON.QuillonCtrl.1"); }
//       std::int32_t Available() { return control_.call<std::int32_t>(19).valueOr(0); }
//       std::int32_t ReadString(std::string& buffer, std::int32_t maxLength)
//       {
//           return control_.call<std::int32_t>(26, StringRef(buffer), maxLength).valueOr(0);
//       }
//       double dblImpedance() { return control_.get<double>(5).valueOr(0); }
//   private:
//       r41::automation::ControlHandle control_;
//   };
//
// Arguments are converted to variants by their C++ type (std::int16_t, std::int32_t
// / int, double, bool, std::string / const char*, StringRef, Int16Ref, Int32Ref,
// DoubleRef); the control converts
// them on to its parameter types. Results are converted to the requested C++ type
// (a Bool result read as std::int16_t gives -1 or 0).
//
// Events: connect an EventSink (for example an EventHandlers) with connect(); the
// handle disconnects its sinks before it destroys the control.

#include "automation/ClassRegistry.h"
#include "automation/Control.h"

#include <array>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace r41::automation {

template <typename T>
struct CallResult {
    HResult hr = kOk;
    T value{};
    bool ok() const { return succeeded(hr); }
    T valueOr(T fallback) const { return ok() ? value : fallback; }
};

template <>
struct CallResult<void> {
    HResult hr = kOk;
    bool ok() const { return succeeded(hr); }
};

// A result variant as a C++ value.
template <typename T>
HResult fromVariant(const Variant& v, T* out)
{
    if constexpr (std::is_same_v<T, std::int16_t>)
        return v.toInt16(out);
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return v.toInt32(out);
    else if constexpr (std::is_same_v<T, double>)
        return v.toDouble(out);
    else if constexpr (std::is_same_v<T, bool>)
        return v.toBool(out);
    else if constexpr (std::is_same_v<T, std::string>)
        return v.toString(out);
    else if constexpr (std::is_same_v<T, Variant>) {
        *out = v;
        return kOk;
    } else
        static_assert(sizeof(T) == 0, "results are int16_t, int32_t, double, bool, std::string or Variant");
}

class ControlHandle {
public:
    ControlHandle() = default;
    explicit ControlHandle(ControlPtr control) : control_(std::move(control)) {}
    ~ControlHandle() { reset(); }
    ControlHandle(ControlHandle&& other) noexcept;
    ControlHandle& operator=(ControlHandle&& other) noexcept;
    ControlHandle(const ControlHandle&) = delete;
    ControlHandle& operator=(const ControlHandle&) = delete;

    // Creates the control through ClassRegistry::standard() (replacing any held one).
    HResult create(std::string_view progIdOrClassId);
    HResult create(const Guid& classId);
    HResult create(const ClassRegistry& registry, std::string_view progIdOrClassId);

    bool isCreated() const { return control_ != nullptr; }
    // Why the last create() failed (ClassRegistry::failureReason); empty after one
    // that succeeded.
    const std::string& creationFailure() const { return creationFailure_; }
    Control* control() const { return control_.get(); }

    // Disconnects the sinks and destroys the control.
    void reset();

    // Invokes a method. kPointer-like failure (kFail) when no control is held.
    template <typename R = void, typename... A>
    CallResult<R> call(DispId id, A&&... args)
    {
        const std::array<Variant, sizeof...(A)> values{Variant(std::forward<A>(args))...};
        return finish<R>(invokeRaw(id, InvokeKind::Method, values));
    }

    template <typename T>
    CallResult<T> get(DispId id)
    {
        return finish<T>(invokeRaw(id, InvokeKind::PropertyGet, {}));
    }

    template <typename T>
    HResult put(DispId id, T&& value)
    {
        const Variant v[1] = {Variant(std::forward<T>(value))};
        return invokeRaw(id, InvokeKind::PropertyPut, v).hr;
    }

    // Invokes by name (ignoring case) when a host binds late.
    CallResult<Variant> invokeByName(std::string_view name, InvokeKind kind, std::span<const Variant> args);

    // Connects a sink to the control's events; it stays connected until disconnect()
    // or reset().
    HResult connect(EventSink& sink);
    HResult disconnect(EventSink& sink);

    struct RawResult {
        HResult hr;
        Variant value;
    };
    RawResult invokeRaw(DispId id, InvokeKind kind, std::span<const Variant> args);

private:
    template <typename R>
    static CallResult<R> finish(const RawResult& raw)
    {
        CallResult<R> out;
        out.hr = raw.hr;
        if constexpr (!std::is_void_v<R>) {
            if (out.ok()) {
                const HResult converted = fromVariant(raw.value, &out.value);
                if (failed(converted)) {
                    out.hr = converted;
                    out.value = R{};
                }
            }
        }
        return out;
    }

    // Holds a created control, or keeps the reason why none was created.
    HResult take(ControlPtr created, HResult hr, const std::function<std::string()>& reason);

    ControlPtr control_;
    std::vector<std::pair<EventSink*, ConnectionCookie>> connections_;
    std::string creationFailure_;
};

// An event sink made of handlers by event id; events without a handler are ignored.
class EventHandlers : public EventSink {
public:
    EventHandlers& on(DispId id, std::function<void()> handler);
    EventHandlers& onArgs(DispId id, std::function<void(std::span<const Variant>)> handler);
    void onEvent(DispId id, std::span<const Variant> args) override;

private:
    std::map<DispId, std::function<void(std::span<const Variant>)>> handlers_;
};

}  // namespace r41::automation
