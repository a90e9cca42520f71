#pragma once
// The implementation side of a control: a base class that keeps the event
// connections and the host thread, and a member table that binds dispatch ids to
// C++ members. A control class is written like this:
//
//   class CSampleCtrl : public r41::automation::ControlImpl<CSampleCtrl> {
//   public:
//       CSampleCtrl() : ControlImpl(kClassId) {}
//       static const r41::automation::MemberTable<CSampleCtrl>& memberTable()
//       {
//           using namespace r41::automation;
//           static const MemberTable<CSampleCtrl> table{
//               property(1, "dblValue", &CSampleCtrl::dblValue),            // read/write field
//               property(2, "Count", &CSampleCtrl::getCount, &CSampleCtrl::setCount),
//               propertyGet(3, "Version", &CSampleCtrl::getVersion),       // read-only
//               method(4, "Open", &CSampleCtrl::Open),                     // bool Open()
//               method(5, "ReadString", &CSampleCtrl::ReadString),         // int32_t (StringRef, int32_t)
//           };
//           return table;
//       }
//       double dblValue = 0;
//       ...
//       void raiseConnect() { fire(4); }  // event id 4, no arguments
//   };
//
// Parameter and result types are taken from the C++ signatures:
//   std::int16_t -> Int16, std::int32_t -> Int32, double -> Double, bool -> Bool,
//   std::string / const std::string& / std::string_view -> String,
//   StringRef -> StringRef (the caller's string by reference), Int16Ref / Int32Ref /
//   DoubleRef -> the caller's number by reference, void result -> Empty.
// Before a member runs, the table checks the argument count (kBadParamCount) and
// converts each argument to its parameter type (kTypeMismatch, kOverflow); members
// themselves see exactly their C++ types. An exception that escapes a member is
// caught and reported as kException. A successful property put marks the control
// modified.

#include "automation/Control.h"

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace r41::automation {

// ---- C++ types as variant kinds ----------------------------------------------------

template <typename T>
struct VariantTraits;  // only the kinds below are allowed as parameters and results

template <>
struct VariantTraits<std::int16_t> {
    static constexpr VarType type = VarType::Int16;
    static std::int16_t from(const Variant& v) { return v.int16(); }
};
template <>
struct VariantTraits<std::int32_t> {
    static constexpr VarType type = VarType::Int32;
    static std::int32_t from(const Variant& v) { return v.int32(); }
};
template <>
struct VariantTraits<double> {
    static constexpr VarType type = VarType::Double;
    static double from(const Variant& v) { return v.dbl(); }
};
template <>
struct VariantTraits<bool> {
    static constexpr VarType type = VarType::Bool;
    static bool from(const Variant& v) { return v.boolean(); }
};
template <>
struct VariantTraits<std::string> {
    static constexpr VarType type = VarType::String;
    static const std::string& from(const Variant& v) { return v.string(); }
};
template <>
struct VariantTraits<std::string_view> {
    static constexpr VarType type = VarType::String;
    static std::string_view from(const Variant& v) { return v.string(); }
};
template <>
struct VariantTraits<StringRef> {
    static constexpr VarType type = VarType::StringRef;
    static StringRef from(const Variant& v) { return *v.stringRef(); }
};

template <>
struct VariantTraits<Int16Ref> {
    static constexpr VarType type = VarType::Int16Ref;
    static Int16Ref from(const Variant& v) { return *v.int16Ref(); }
};
template <>
struct VariantTraits<Int32Ref> {
    static constexpr VarType type = VarType::Int32Ref;
    static Int32Ref from(const Variant& v) { return *v.int32Ref(); }
};
template <>
struct VariantTraits<DoubleRef> {
    static constexpr VarType type = VarType::DoubleRef;
    static DoubleRef from(const Variant& v) { return *v.doubleRef(); }
};

template <typename T>
using ParamTraits = VariantTraits<std::remove_cvref_t<T>>;

template <typename R>
constexpr VarType resultType()
{
    if constexpr (std::is_void_v<R>)
        return VarType::Empty;
    else
        return VariantTraits<std::remove_cvref_t<R>>::type;
}

// ---- member table ------------------------------------------------------------------

template <class C>
struct Member {
    MemberDescription description;
    // Runs the member; `args` already hold the parameter types (count and kinds checked).
    std::function<HResult(C& self, std::span<const Variant> args, Variant* result)> handler;
};

// One or more entries (a read/write property is a get and a put under one id).
template <class C>
struct MemberGroup {
    MemberGroup(Member<C> member) { entries.push_back(std::move(member)); }
    MemberGroup(std::vector<Member<C>> members) : entries(std::move(members)) {}
    std::vector<Member<C>> entries;
};

bool namesEqualIgnoringCase(std::string_view a, std::string_view b);

template <class C>
class MemberTable {
public:
    MemberTable(std::initializer_list<MemberGroup<C>> groups)
    {
        for (const auto& group : groups)
            for (const auto& member : group.entries)
                members_.push_back(member);
    }

    const Member<C>* find(DispId id, InvokeKind kind) const
    {
        for (const auto& member : members_)
            if (member.description.id == id && member.description.kind == kind)
                return &member;
        return nullptr;
    }

    std::optional<DispId> idOfName(std::string_view name) const
    {
        for (const auto& member : members_)
            if (namesEqualIgnoringCase(member.description.name, name))
                return member.description.id;
        return std::nullopt;
    }

    std::vector<MemberDescription> describe() const
    {
        std::vector<MemberDescription> out;
        for (const auto& member : members_)
            out.push_back(member.description);
        return out;
    }

private:
    std::vector<Member<C>> members_;
};

namespace detail {

template <typename R>
void storeResult(Variant* result, R&& value)
{
    if (result)
        *result = Variant(std::forward<R>(value));
}

template <class C, class F, class R, class... A, std::size_t... I>
HResult callMember(C& self, F fn, std::span<const Variant> args, Variant* result,
                   std::index_sequence<I...>)
{
    (void)args;
    if constexpr (std::is_void_v<R>) {
        (self.*fn)(ParamTraits<A>::from(args[I])...);
        if (result)
            *result = Variant();
    } else {
        storeResult(result, (self.*fn)(ParamTraits<A>::from(args[I])...));
    }
    return kOk;
}

template <class C, class F, class R, class... A>
Member<C> makeMethod(DispId id, std::string name, F fn)
{
    Member<C> m;
    m.description = {id, std::move(name), InvokeKind::Method, {ParamTraits<A>::type...}, resultType<R>()};
    m.handler = [fn](C& self, std::span<const Variant> args, Variant* result) {
        return callMember<C, F, R, A...>(self, fn, args, result, std::index_sequence_for<A...>{});
    };
    return m;
}

template <class C, class T, class F>
Member<C> makeGetter(DispId id, std::string name, F fn)
{
    Member<C> m;
    m.description = {id, std::move(name), InvokeKind::PropertyGet, {}, resultType<T>()};
    m.handler = [fn](C& self, std::span<const Variant>, Variant* result) {
        storeResult(result, (self.*fn)());
        return kOk;
    };
    return m;
}

template <class C, class T, class F>
Member<C> makeSetter(DispId id, std::string name, F fn)
{
    Member<C> m;
    m.description = {id, std::move(name), InvokeKind::PropertyPut, {ParamTraits<T>::type}, VarType::Empty};
    m.handler = [fn](C& self, std::span<const Variant> args, Variant*) {
        (self.*fn)(ParamTraits<T>::from(args[0]));
        return kOk;
    };
    return m;
}

}  // namespace detail

// A method bound to a member function.
template <class C, class R, class... A>
Member<C> method(DispId id, std::string name, R (C::*fn)(A...))
{
    return detail::makeMethod<C, decltype(fn), R, A...>(id, std::move(name), fn);
}
template <class C, class R, class... A>
Member<C> method(DispId id, std::string name, R (C::*fn)(A...) const)
{
    return detail::makeMethod<C, decltype(fn), R, A...>(id, std::move(name), fn);
}

// A read/write property bound to a data member.
template <class C, class T>
    requires(!std::is_function_v<T>)
MemberGroup<C> property(DispId id, std::string name, T C::*field)
{
    Member<C> get;
    get.description = {id, name, InvokeKind::PropertyGet, {}, VariantTraits<T>::type};
    get.handler = [field](C& self, std::span<const Variant>, Variant* result) {
        detail::storeResult(result, self.*field);
        return kOk;
    };
    Member<C> put;
    put.description = {id, std::move(name), InvokeKind::PropertyPut, {VariantTraits<T>::type}, VarType::Empty};
    put.handler = [field](C& self, std::span<const Variant> args, Variant*) {
        self.*field = VariantTraits<T>::from(args[0]);
        return kOk;
    };
    return MemberGroup<C>(std::vector<Member<C>>{std::move(get), std::move(put)});
}

// A read-only property bound to a getter.
template <class C, class T>
Member<C> propertyGet(DispId id, std::string name, T (C::*getter)() const)
{
    return detail::makeGetter<C, T>(id, std::move(name), getter);
}
template <class C, class T>
Member<C> propertyGet(DispId id, std::string name, T (C::*getter)())
{
    return detail::makeGetter<C, T>(id, std::move(name), getter);
}

// A write-only property bound to a setter.
template <class C, class T>
Member<C> propertyPut(DispId id, std::string name, void (C::*setter)(T))
{
    return detail::makeSetter<C, T>(id, std::move(name), setter);
}

// A read/write property bound to a getter and a setter.
template <class C, class T, class U>
MemberGroup<C> property(DispId id, std::string name, T (C::*getter)() const, void (C::*setter)(U))
{
    return MemberGroup<C>(std::vector<Member<C>>{detail::makeGetter<C, T>(id, name, getter),
                                                 detail::makeSetter<C, U>(id, name, setter)});
}

// ---- control base ------------------------------------------------------------------

// Keeps the class id, the host thread (the creating thread), the modified flag and
// the event connections of a control.
class ControlBase : public Control {
public:
    explicit ControlBase(Guid classId);
    ~ControlBase() override;
    ControlBase(const ControlBase&) = delete;
    ControlBase& operator=(const ControlBase&) = delete;

    Guid classId() const override { return classId_; }
    HResult connectEvents(EventSink* sink, ConnectionCookie* cookie) override;
    HResult disconnectEvents(ConnectionCookie cookie) override;

    bool isModified() const { return modified_; }
    void setModified(bool modified = true) { modified_ = modified; }

    std::thread::id hostThread() const { return hostThread_; }
    bool onHostThread() const { return std::this_thread::get_id() == hostThread_; }
    std::size_t connectionCount() const { return connections_.size(); }

protected:
    // Fires event `id` to every connected sink, synchronously, before returning. Off
    // the host thread nothing is delivered and the result is kWrongThread. A sink may
    // connect or disconnect sinks from inside its handler: a sink disconnected during
    // the firing receives nothing more, one connected during it waits for the next event.
    HResult fireEvent(DispId id, std::span<const Variant> args = {});

    template <typename... A>
    HResult fire(DispId id, A&&... args)
    {
        const std::array<Variant, sizeof...(A)> values{Variant(std::forward<A>(args))...};
        return fireEvent(id, values);
    }

    // Checks the count and converts the arguments to the member's parameter types;
    // then runs the handler, catching exceptions; marks the control modified after a
    // successful put. Used by ControlImpl.
    HResult dispatch(const MemberDescription* description, InvokeKind kind,
                     std::span<const Variant> args, Variant* result,
                     const std::function<HResult(std::span<const Variant>, Variant*)>& run);

private:
    struct Connection {
        ConnectionCookie cookie;
        EventSink* sink;
    };

    Guid classId_;
    std::thread::id hostThread_;
    bool modified_ = false;
    ConnectionCookie nextCookie_ = 1;
    std::vector<Connection> connections_;
};

// The dispatch interface of a control class from its member table:
// `Derived` provides `static const MemberTable<Derived>& memberTable();`.
template <class Derived>
class ControlImpl : public ControlBase {
public:
    using ControlBase::ControlBase;

    HResult invoke(DispId id, InvokeKind kind, std::span<const Variant> args, Variant* result) override
    {
        const Member<Derived>* member = Derived::memberTable().find(id, kind);
        return dispatch(member ? &member->description : nullptr, kind, args, result,
                        [this, member](std::span<const Variant> converted, Variant* out) {
                            return member->handler(static_cast<Derived&>(*this), converted, out);
                        });
    }

    HResult idOfName(std::string_view name, DispId* id) const override
    {
        if (!id)
            return kPointer;
        auto found = Derived::memberTable().idOfName(name);
        if (!found)
            return kUnknownName;
        *id = *found;
        return kOk;
    }

    std::vector<MemberDescription> members() const override { return Derived::memberTable().describe(); }
};

}  // namespace r41::automation
