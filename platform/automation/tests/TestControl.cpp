// The tests' own control: one member of every kind.

#include "TestControlIds.h"

#include "automation/ControlBase.h"
#include "automation/ControlLibrary.h"

#include <stdexcept>
#include <thread>

namespace {

using namespace r41::automation;
using namespace test_control;

// The control the tests call, with one member of each kind. memberTable ties each dispatch id and
// name to a field, a getter and setter pair, or a method.
class CTestCtrl : public ControlImpl<CTestCtrl> {
public:
    CTestCtrl() : ControlImpl(kClassId) {}

    static const MemberTable<CTestCtrl>& memberTable()
    {
        // A field pointer makes a property that can be read and written. propertyGet makes a
        // read-only property, so a put to Version reports the member as not found.
        static const MemberTable<CTestCtrl> table{
            property(kShortValue, "siValue", &CTestCtrl::siValue),
            property(kLongValue, "lValue", &CTestCtrl::lValue),
            property(kDoubleValue, "dblValue", &CTestCtrl::dblValue),
            property(kFlag, "bfFlag", &CTestCtrl::bfFlag),
            property(kText, "Text", &CTestCtrl::getText, &CTestCtrl::setText),
            propertyGet(kVersion, "Version", &CTestCtrl::getVersion),
            method(kEcho16, "Echo16", &CTestCtrl::Echo16),
            method(kAdd32, "Add32", &CTestCtrl::Add32),
            method(kScale, "Scale", &CTestCtrl::Scale),
            method(kNegate, "Negate", &CTestCtrl::Negate),
            method(kConcat, "Concat", &CTestCtrl::Concat),
            method(kReadInto, "ReadInto", &CTestCtrl::ReadInto),
            method(kReplace, "Replace", &CTestCtrl::Replace),
            method(kFire, "Fire", &CTestCtrl::Fire),
            method(kThrow, "Throw", &CTestCtrl::Throw),
            method(kFireFromWorker, "FireFromWorker", &CTestCtrl::FireFromWorker),
            method(kIsModified, "IsModified", &CTestCtrl::IsModified),
            method(kBump, "Bump", &CTestCtrl::Bump),
            method(kAboutBox, "AboutBox", &CTestCtrl::AboutBox),
        };
        return table;
    }

    // These fields are public so the property entries can point at them.
    std::int16_t siValue = 0;
    std::int32_t lValue = 0;
    double dblValue = 0;
    bool bfFlag = false;

    std::string getText() const { return text_; }
    void setText(const std::string& text) { text_ = text; }
    std::string getVersion() const { return "1.0"; }

    std::int16_t Echo16(std::int16_t value) { return value; }
    std::int32_t Add32(std::int32_t a, std::int32_t b) { return a + b; }
    double Scale(double value, double factor) { return value * factor; }
    bool Negate(bool value) { return !value; }
    std::string Concat(std::string a, const std::string& b) { return a + b; }
    // A negative maxLength is clamped to 0; the return value is whatever count writeInPlace
    // reports.
    std::int32_t ReadInto(StringRef destination, std::int32_t maxLength)
    {
        return static_cast<std::int32_t>(
            destination.writeInPlace("payload", maxLength < 0 ? 0 : static_cast<std::size_t>(maxLength)));
    }
    void Replace(StringRef destination) { destination.assign("replaced"); }
    // Fires count pings, then one report that carries count and a reference to a local string.
    void Fire(std::int16_t count)
    {
        for (int i = 0; i < count; ++i)
            fire(kPing);
        std::string text = "unchanged";
        fire(kReport, std::int32_t{count}, StringRef(text));
        text_ = text;  // what the sink wrote through the reference
    }
    void Throw() { throw std::runtime_error("thrown inside a member"); }
    // Fires from a worker thread and joins it before returning, so the captured hr is still valid;
    // the HResult is returned as a plain 32-bit number.
    std::int32_t FireFromWorker()
    {
        HResult hr = kOk;
        std::thread worker([&] { hr = fire(kPing); });
        worker.join();
        return hr;
    }
    bool IsModified() { return isModified(); }
    void Bump(Int16Ref a, Int32Ref b, DoubleRef c)
    {
        // a.get() + 1 is promoted to int, so the cast brings the sum back to 16 bits.
        a.set(static_cast<std::int16_t>(a.get() + 1));
        b.set(b.get() + 1);
        c.set(c.get() + 1);
    }
    void AboutBox() {}

private:
    std::string text_;
};

// Describes the type library and two classes. The page class has no factory function, so it
// registers but cannot be created.
const ControlLibraryInfo& testLibrary()
{
    static const ControlLibraryInfo info{
        {kTypeLibraryId, "R41TESTLib", 1, 0, "Test control module", "Test.hlp"},
        {
            {kClassId, kProgId, "Test Control", "Apartment", 0x20591, &makeControl<CTestCtrl>},
            {kPageClassId, kPageProgId, "Test Property Page", "Apartment", 0, {}},
        },
    };
    return info;
}

}  // namespace

// Hands testLibrary to R41_CONTROL_LIBRARY; the tests find the class-object, unload, register and
// unregister symbols in the built library.
R41_CONTROL_LIBRARY(testLibrary)
