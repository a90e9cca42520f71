// The dispatch interface and the events of a control, seen from a host that created
// it through the build tree's class registry.

#include "TestControlIds.h"

#include "automation/ControlHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using namespace r41::automation;
using namespace test_control;

// Each test gets a fresh control, created by programmatic id in SetUp. If creation fails, the test
// stops before any call is made.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(control.create(kProgId), kOk); }

    // Calls the control's raw invoke rather than ControlHandle's typed helpers. The tests can then
    // pass hand-built argument lists, see the bare HResult and inspect the Variant result
    // directly.
    HResult invoke(DispId id, InvokeKind kind, std::vector<Variant> args, Variant* result = nullptr)
    {
        return control.control()->invoke(id, kind, args, result);
    }

    ControlHandle control;
};

TEST_F(ControlTest, MethodsTakeAndReturnEveryKind)
{
    // -32768 is the smallest 16-bit value, so this checks that the low end survives conversion in
    // both directions.
    EXPECT_EQ(control.call<std::int16_t>(kEcho16, std::int16_t{-32768}).value, -32768);
    // 2000000000 + 147483647 = 2147483647, exactly the largest 32-bit value, so the sum fits
    // without overflowing.
    EXPECT_EQ(control.call<std::int32_t>(kAdd32, 2000000000, 147483647).value, 2147483647);
    EXPECT_DOUBLE_EQ(control.call<double>(kScale, 1.5, -2.0).value, -3.0);
    EXPECT_EQ(control.call<bool>(kNegate, false).value, true);
    EXPECT_EQ(control.call<std::string>(kConcat, "ab", std::string("c\xE9")).value, "abc\xE9");

    // A Boolean result read as a number is -1 or 0.
    EXPECT_EQ(control.call<std::int16_t>(kNegate, false).value, -1);
    EXPECT_EQ(control.call<std::int16_t>(kNegate, true).value, 0);

    // Arguments convert to the parameter types as long as they fit.
    EXPECT_EQ(control.call<std::int16_t>(kEcho16, 7).value, 7);
    // A double passed for a 16-bit parameter is accepted, and 2.5 arrives as 2.
    EXPECT_EQ(control.call<std::int16_t>(kEcho16, 2.5).value, 2);
    // true converts to -1 as a number, so Add32 computes 1 + (-1) = 0.
    EXPECT_EQ(control.call<std::int32_t>(kAdd32, std::int16_t{1}, true).value, 0);

    // A method with no result reports success through call when no result type is given.
    auto nothing = control.call(kAboutBox);
    EXPECT_TRUE(nothing.ok());
    // The result is pre-filled with 5 so the check below shows that a method without a result
    // clears it to empty rather than leaving it alone.
    Variant result(5);
    EXPECT_EQ(invoke(kAboutBox, InvokeKind::Method, {}, &result), kOk);
    EXPECT_TRUE(result.isEmpty());
}

TEST_F(ControlTest, StringsByReferenceAreWrittenInPlace)
{
    std::string buffer(10, '.');
    // ReadInto copies at most 4 characters of "payload" and then a zero byte. The rest of the
    // buffer keeps its dots, and the return value is the count of characters copied.
    EXPECT_EQ(control.call<std::int32_t>(kReadInto, StringRef(buffer), 4).value, 4);
    EXPECT_EQ(buffer, std::string("payl\0.....", 10));

    std::string small(3, '.');
    // With maxLength 100, the buffer's own length of 3 is the limit. All three places are filled
    // with characters and no zero byte is written.
    EXPECT_EQ(control.call<std::int32_t>(kReadInto, StringRef(small), 100).value, 3);
    EXPECT_EQ(small, "pay");

    std::string untouched(4, '.');
    // A maxLength of 0 copies no characters and returns 0, yet a zero byte still lands at the
    // start.
    EXPECT_EQ(control.call<std::int32_t>(kReadInto, StringRef(untouched), 0).value, 0);
    EXPECT_EQ(untouched, std::string("\0...", 4));

    std::string replaced = "x";
    // Replace assigns through the reference, so the string grows from 1 to 8 characters.
    EXPECT_TRUE(control.call(kReplace, StringRef(replaced)).ok());
    EXPECT_EQ(replaced, "replaced");
}

TEST_F(ControlTest, NumbersByReferenceAreSetByTheCallee)
{
    std::int16_t a = 41;
    std::int32_t b = -1;
    double c = 0.5;
    // Bump adds one through each reference: 41 becomes 42, -1 becomes 0 and 0.5 becomes 1.5.
    EXPECT_TRUE(control.call(kBump, Int16Ref(a), Int32Ref(b), DoubleRef(c)).ok());
    EXPECT_EQ(a, 42);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 1.5);

    // A value where a reference is expected does not do; a reference where a value
    // is expected gives its value.
    EXPECT_EQ(control.call(kBump, a, Int32Ref(b), DoubleRef(c)).hr, kTypeMismatch);
    // A reference of the wrong numeric type also fails: here a 32-bit reference is passed where
    // the 16-bit reference is expected.
    EXPECT_EQ(control.call(kBump, Int32Ref(b), Int32Ref(b), DoubleRef(c)).hr, kTypeMismatch);
    EXPECT_EQ(a, 42);
    EXPECT_EQ(control.call<std::int16_t>(kEcho16, Int16Ref(a)).value, 42);
    // b is still 0 after the two failed calls, so Scale gives 0 * 1.5 = 0.
    EXPECT_EQ(control.call<double>(kScale, Int32Ref(b), DoubleRef(c)).value, 0.0);
}

TEST_F(ControlTest, PropertiesRoundTripAndMarkTheControlModified)
{
    // A fresh control starts unmodified, with its properties at zero.
    EXPECT_EQ(control.call<bool>(kIsModified).value, false);
    EXPECT_EQ(control.get<std::int16_t>(kShortValue).value, 0);

    EXPECT_EQ(control.put(kShortValue, std::int16_t{-12}), kOk);
    EXPECT_EQ(control.put(kLongValue, 123456789), kOk);
    EXPECT_EQ(control.put(kDoubleValue, 1.0 / 3.0), kOk);
    EXPECT_EQ(control.put(kFlag, true), kOk);
    EXPECT_EQ(control.put(kText, "h\xE9llo"), kOk);

    EXPECT_EQ(control.get<std::int16_t>(kShortValue).value, -12);
    EXPECT_EQ(control.get<std::int32_t>(kLongValue).value, 123456789);
    EXPECT_EQ(control.get<double>(kDoubleValue).value, 1.0 / 3.0);
    EXPECT_EQ(control.get<bool>(kFlag).value, true);
    // As with method results, the Boolean property read as a 16-bit number gives -1.
    EXPECT_EQ(control.get<std::int16_t>(kFlag).value, -1);
    EXPECT_EQ(control.get<std::string>(kText).value, "h\xE9llo");
    EXPECT_EQ(control.get<std::string>(kVersion).value, "1.0");
    EXPECT_EQ(control.call<bool>(kIsModified).value, true);

    // Through the raw invoke, the flag comes back with its own Boolean type, unconverted.
    Variant raw;
    EXPECT_EQ(invoke(kFlag, InvokeKind::PropertyGet, {}, &raw), kOk);
    EXPECT_EQ(raw.type(), VarType::Bool);
}

TEST_F(ControlTest, FailuresAreResultsNotExceptions)
{
    // Each row is one failing invoke: the member, how it is invoked, the raw arguments and the
    // HResult it must return.
    struct Case {
        DispId id;
        InvokeKind kind;
        std::vector<Variant> args;
        HResult expected;
    };
    std::string buffer(4, ' ');
    const std::vector<Case> cases = {
        {99, InvokeKind::Method, {}, kMemberNotFound},
        {0, InvokeKind::PropertyGet, {}, kMemberNotFound},
        {kEcho16, InvokeKind::PropertyGet, {}, kMemberNotFound},   // a method is no property
        {kShortValue, InvokeKind::Method, {}, kMemberNotFound},    // and a property no method
        {kVersion, InvokeKind::PropertyPut, {Variant("2.0")}, kMemberNotFound},  // read-only
        {kEcho16, InvokeKind::Method, {}, kBadParamCount},
        {kEcho16, InvokeKind::Method, {Variant(std::int16_t{1}), Variant(std::int16_t{2})}, kBadParamCount},
        {kShortValue, InvokeKind::PropertyPut, {}, kBadParamCount},
        {kEcho16, InvokeKind::Method, {Variant("1")}, kTypeMismatch},
        {kConcat, InvokeKind::Method, {Variant("a"), Variant(1)}, kTypeMismatch},
        {kReadInto, InvokeKind::Method, {Variant("not by reference"), Variant(1)}, kTypeMismatch},
        {kEcho16, InvokeKind::Method, {Variant(40000)}, kOverflow},
        {kShortValue, InvokeKind::PropertyPut, {Variant(1e6)}, kOverflow},
        {kThrow, InvokeKind::Method, {}, kException},
    };
    for (const auto& c : cases) {
        Variant result;
        // Every failure must return its code and also leave the result empty rather than partly
        // filled.
        EXPECT_EQ(invoke(c.id, c.kind, c.args, &result), c.expected) << "member " << c.id;
        EXPECT_TRUE(result.isEmpty()) << "member " << c.id;
    }
    // A failed put changes nothing.
    EXPECT_EQ(control.get<std::int16_t>(kShortValue).value, 0);
    // The failed puts in the table did not mark the control as modified either.
    EXPECT_EQ(control.call<bool>(kIsModified).value, false);

    // Results that do not convert to the requested type are failures too.
    EXPECT_EQ(control.get<std::int16_t>(kText).hr, kTypeMismatch);
    // 40000 + 1 = 40001 fits the 32-bit sum but is out of range for the 16-bit result that was
    // requested.
    EXPECT_EQ(control.call<std::int16_t>(kAdd32, 40000, 1).hr, kOverflow);
}

TEST_F(ControlTest, MembersAreFoundByNameIgnoringCase)
{
    DispId id = 0;
    // Lookup ignores case, so "readinto" and "ABOUTBOX" resolve to the members registered as
    // ReadInto and AboutBox.
    EXPECT_EQ(control.control()->idOfName("readinto", &id), kOk);
    EXPECT_EQ(id, kReadInto);
    EXPECT_EQ(control.control()->idOfName("ABOUTBOX", &id), kOk);
    EXPECT_EQ(id, kAboutBox);
    EXPECT_EQ(control.control()->idOfName("NoSuchMember", &id), kUnknownName);

    const Variant args[] = {Variant(std::int16_t{20}), Variant(std::int16_t{22})};
    // 20 + 22 = 42, and the value comes back as a Variant read with int32.
    EXPECT_EQ(control.invokeByName("add32", InvokeKind::Method, args).value.int32(), 42);

    // members() describes each member's parameter and result types; only ReadInto's description is
    // checked here.
    const auto members = control.control()->members();
    const auto text = std::find_if(members.begin(), members.end(), [](const MemberDescription& m) {
        return m.id == kReadInto;
    });
    ASSERT_NE(text, members.end());
    EXPECT_EQ(text->params, (std::vector<VarType>{VarType::StringRef, VarType::Int32}));
    EXPECT_EQ(text->result, VarType::Int32);
    EXPECT_EQ(control.control()->classId(), kClassId);
}

// Records every event with a copy of its arguments and the thread it arrived on. It answers a
// report event by writing replyText through the event's string reference.
struct RecordingSink : EventSink {
    struct Event {
        DispId id;
        std::vector<Variant> args;
        std::thread::id thread;
    };
    void onEvent(DispId id, std::span<const Variant> args) override
    {
        events.push_back({id, std::vector<Variant>(args.begin(), args.end()), std::this_thread::get_id()});
        // Only a two-argument kReport whose second argument is a string reference gets written
        // through; every other event is only recorded.
        if (id == kReport && args.size() == 2 && args[1].stringRef())
            args[1].stringRef()->assign(replyText);
    }
    std::vector<Event> events;
    std::string replyText = "written by the sink";
};

TEST_F(ControlTest, EventsReachTheSinkSynchronouslyOnTheHostThread)
{
    RecordingSink sink;
    ASSERT_EQ(control.connect(sink), kOk);

    // Fire(2) raises two pings and then one report.
    ASSERT_TRUE(control.call(kFire, std::int16_t{2}).ok());
    // Delivered before the call returned, in order, on this thread.
    ASSERT_EQ(sink.events.size(), 3u);
    EXPECT_EQ(sink.events[0].id, kPing);
    EXPECT_EQ(sink.events[1].id, kPing);
    EXPECT_EQ(sink.events[2].id, kReport);
    for (const auto& event : sink.events)
        EXPECT_EQ(event.thread, std::this_thread::get_id());
    ASSERT_EQ(sink.events[2].args.size(), 2u);
    // The report's first argument carries the count that was passed to Fire.
    EXPECT_EQ(sink.events[2].args[0].int32(), 2);
    // The sink wrote the by-reference argument and the control saw it.
    EXPECT_EQ(control.get<std::string>(kText).value, "written by the sink");

    // Fired from another thread: refused, nothing delivered.
    EXPECT_EQ(control.call<std::int32_t>(kFireFromWorker).value, kWrongThread);
    EXPECT_EQ(sink.events.size(), 3u);

    ASSERT_EQ(control.disconnect(sink), kOk);
    // After disconnecting, firing still succeeds but reaches no sink.
    ASSERT_TRUE(control.call(kFire, std::int16_t{1}).ok());
    EXPECT_EQ(sink.events.size(), 3u);
    // Disconnecting the same sink a second time finds no connection.
    EXPECT_EQ(control.disconnect(sink), kNoConnection);
}

TEST_F(ControlTest, SeveralSinksAndASinkThatDisconnectsWhileFiring)
{
    RecordingSink first, second;
    ConnectionCookie secondCookie = 0;
    EventHandlers disconnecting;
    int handled = 0;
    // This handler reacts only to kPing. While the control is still delivering that ping, it
    // disconnects the sink that was connected after it.
    disconnecting.on(kPing, [&] {
        ++handled;
        control.control()->disconnectEvents(secondCookie);  // the next sink in line
    });
    ASSERT_EQ(control.connect(first), kOk);
    ASSERT_EQ(control.connect(disconnecting), kOk);
    // Connected through the raw interface so that the handler has the cookie it needs.
    ASSERT_EQ(control.control()->connectEvents(&second, &secondCookie), kOk);

    ASSERT_TRUE(control.call(kFire, std::int16_t{1}).ok());
    // first got the ping and the report. second was removed before its turn and got neither, so a
    // removal takes effect inside the firing already in progress.
    EXPECT_EQ(first.events.size(), 2u);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(second.events.empty());
    // An unknown cookie is refused rather than ignored.
    EXPECT_EQ(control.control()->disconnectEvents(12345), kNoConnection);
}

TEST_F(ControlTest, OnlyTheHostThreadMayCallTheControl)
{
    HResult fromOtherThread = kOk;
    RecordingSink sink;
    HResult connectFromOtherThread = kOk;
    // From a thread other than the one that created the control, both a call and a connection
    // attempt are refused with kWrongThread.
    std::thread other([&] {
        Variant result;
        fromOtherThread = control.control()->invoke(kEcho16, InvokeKind::Method,
                                                    std::vector<Variant>{Variant(std::int16_t{1})}, &result);
        ConnectionCookie cookie = 0;
        connectFromOtherThread = control.control()->connectEvents(&sink, &cookie);
    });
    other.join();
    EXPECT_EQ(fromOtherThread, kWrongThread);
    EXPECT_EQ(connectFromOtherThread, kWrongThread);
}

// A handle on which create was never called returns kFail from calls, puts and connects alike.
TEST(ControlHandle, WithoutAControlEveryCallFails)
{
    ControlHandle empty;
    EXPECT_FALSE(empty.isCreated());
    EXPECT_EQ(empty.call<std::int32_t>(1).hr, kFail);
    EXPECT_EQ(empty.put(1, 2), kFail);
    RecordingSink sink;
    EXPECT_EQ(empty.connect(sink), kFail);
}

}  // namespace
