// The control as the programs reach it: created from its class identifier
// through the class registry (libquillon.so), called by dispatch id.
#include "FakeInstrument.h"
#include "LinkTestSupport.h"
#include "PiezoFixture.h"
#include "quillon/CQuillonCtrl.h"
#include "quillon/QuillonClient.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using namespace r41::automation;

// The registered library has its own copy of the device facade, which leads
// to the device host; the link tests therefore call a control built into this
// program through the same dispatch path.
class DispatchFixture {
protected:
    // Installs the fake transport first, so that the instrument plugged in next as Quillon2 with
    // serial R41-0042 and the control created after it both use that transport. The control either
    // comes from the class registry or is built in, and each event handler appends its event's
    // name so tests can compare the order of events.
    void SetUp(bool fromRegistry)
    {
        usermode::setDeviceTransport(transport);
        device = FakeInstrument::Plug(*transport, 2, "R41-0042");
        if (fromRegistry)
            ASSERT_TRUE(succeeded(client.Create()));
        else
            ASSERT_TRUE(succeeded(client.Create(std::make_unique<CQuillonCtrl>())));
        client.OnConnect([this] { events.push_back("Connect"); });
        client.OnDisconnect([this] { events.push_back("Disconnect"); });
        client.OnDataReceived([this] { events.push_back("DataReceived"); });
        client.OnWriteBufferFull([this] { events.push_back("WriteBufferFull"); });
        client.OnWriteFailed([this] { events.push_back("WriteFailed"); });
    }

    // Destroys the control before clearing the transport, the reverse of SetUp's order.
    void TearDown()
    {
        client.Destroy();
        usermode::setDeviceTransport(nullptr);
    }

    std::shared_ptr<usermode::FakeDeviceTransport> transport = std::make_shared<usermode::FakeDeviceTransport>();
    std::shared_ptr<usermode::FakeDevice> device;
    QuillonClient client;
    std::vector<std::string> events;
};

// Every member through the registered library and through a control built in.
class QuillonByDispatch : public DispatchFixture, public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { DispatchFixture::SetUp(GetParam()); }
    void TearDown() override { DispatchFixture::TearDown(); }
};

// Runs the built-in control alone, for tests that need the fake device's pipes.
class QuillonByDispatchInProcess : public DispatchFixture, public ::testing::Test {
protected:
    void SetUp() override { DispatchFixture::SetUp(false); }
    void TearDown() override { DispatchFixture::TearDown(); }
};

TEST_P(QuillonByDispatch, TheMemberTableMatchesTheInterface)
{
    // Checks chosen entries of the control's member table: the id and invoke kind find an entry,
    // and then its name, parameter types and result must match.
    const std::vector<MemberDescription> members = client.Handle().control()->members();
    // Matching on kind as well as id tells a property's get and put entries apart.
    auto find = [&](DispId id, InvokeKind kind) -> const MemberDescription* {
        for (const MemberDescription& m : members)
            if (m.id == id && m.kind == kind)
                return &m;
        return nullptr;
    };
    struct Expected {
        DispId id;
        const char* name;
        InvokeKind kind;
        std::vector<VarType> params;
        VarType result;
    } table[] = {
        {1, "dblResistance", InvokeKind::PropertyGet, {}, VarType::Double},
        {7, "bfPeakValid", InvokeKind::PropertyPut, {VarType::Bool}, VarType::Empty},
        {8, "lResonantPoint", InvokeKind::PropertyGet, {}, VarType::Int32},
        {17, "dblCMeasureFreq", InvokeKind::PropertyGet, {}, VarType::Double},
        {18, "Close", InvokeKind::Method, {}, VarType::Empty},
        {23, "Open", InvokeKind::Method, {}, VarType::Bool},
        {25, "SetConfiguration", InvokeKind::Method,
         {VarType::String, VarType::Int16, VarType::Int16, VarType::Int16, VarType::String}, VarType::Bool},
        {26, "ReadString", InvokeKind::Method, {VarType::StringRef, VarType::Int32}, VarType::Int32},
        {32, "GetSerialNumber", InvokeKind::Method, {VarType::Int16, VarType::StringRef, VarType::Int32},
         VarType::Bool},
        {34, "GetInstance", InvokeKind::Method, {}, VarType::Int16},
        {44, "SetPenLegend", InvokeKind::Method, {VarType::String, VarType::Int16}, VarType::Empty},
        {50, "AddExportXData", InvokeKind::Method,
         {VarType::Double, VarType::Double, VarType::Double, VarType::Double, VarType::Double, VarType::Int32,
          VarType::Int32},
         VarType::Empty},
        {52, "SetExportHeader", InvokeKind::Method, {VarType::Int16}, VarType::Empty},
        {58, "EngineeringScale", InvokeKind::Method, {VarType::Double}, VarType::String},
        {-552, "AboutBox", InvokeKind::Method, {}, VarType::Empty},
    };
    for (const Expected& e : table) {
        const MemberDescription* m = find(e.id, e.kind);
        // ASSERT stops the test at the first absent member, before that member is dereferenced.
        ASSERT_NE(m, nullptr) << e.name;
        EXPECT_EQ(m->name, e.name);
        EXPECT_EQ(m->params, e.params) << e.name;
        EXPECT_EQ(m->result, e.result) << e.name;
    }
    DispId id = 0;
    // Name lookup must accept "writestring" in lower case and give id 24.
    EXPECT_EQ(client.Handle().control()->idOfName("writestring", &id), kOk);
    EXPECT_EQ(id, 24);
}

TEST_F(QuillonByDispatchInProcess, LinkRoundTrip)
{
    // Writes to pipe 0 are collected, and pipe 1 holds one line for the control to read.
    device->sink(FakeInstrument::kWrite0);
    device->feed(FakeInstrument::kRead1, "F:0 1.00000000E+03\r\n");
    EXPECT_TRUE(client.IsPro());
    EXPECT_EQ(client.Scan(), 1);
    // The buffer has 64 characters with room for 63; everything from the first NUL onwards is cut
    // before the serial goes to SetConfiguration.
    std::string id(64, ' ');
    ASSERT_TRUE(client.GetSerialNumber(2, id, 63));
    ASSERT_TRUE(client.SetConfiguration("Quillon", 1, 0, 0, id.substr(0, id.find('\0'))));
    EXPECT_TRUE(client.Open());
    EXPECT_EQ(client.GetInstance(), 2);
    // Connect is already recorded when Open returns, while DataReceived needs the event loop to be
    // pumped.
    EXPECT_EQ(events, std::vector<std::string>{"Connect"});

    ASSERT_TRUE(PumpUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.back(), "DataReceived");
    client.DisableDataReceived();
    std::string buffer(31200, '\0');
    // ReadString returns the number of characters read, and only that many characters of the
    // buffer are compared.
    const std::int32_t n = client.ReadString(buffer, 31200);
    EXPECT_EQ(buffer.substr(0, std::size_t(n)), "F:0 1.00000000E+03\r\n");
    EXPECT_EQ(client.Available(), 0);
    client.EnableDataReceived();

    EXPECT_TRUE(client.WriteString("enquire\r"));
    // The write reaches the fake device's pipe asynchronously, so the test waits for it.
    ASSERT_TRUE(device->waitUntil([&] { return device->written(FakeInstrument::kWrite0) == "enquire\r"; }));
    client.Close();
    EXPECT_FALSE(client.IsOpen());
    // Disconnect arrives through the event loop after Close.
    ASSERT_TRUE(PumpUntil([&] { return events.back() == "Disconnect"; }));
}

TEST_P(QuillonByDispatch, CalculationsThroughTheInterface)
{
    // An |Z| of 100 at 45 degrees gives R = 100 cos 45° ≈ 70.71 and B = -sin 45° / 100 ≈ -0.00707.
    client.CalcSeriesXRGB(100, 45);
    EXPECT_NEAR(client.dblResistance(), 70.71067811865476, 1e-9);
    EXPECT_NEAR(client.dblSusceptance(), -0.007071067811865475, 1e-12);
    // An R of 3 and an X of 4 give an |Z| of 5 and a phase of atan(4/3) ≈ 36.87 degrees.
    client.CalcSeriesZ(3, 4);
    EXPECT_DOUBLE_EQ(client.dblImpedance(), 5);
    EXPECT_NEAR(client.dblPhaseAngle(), 36.86989764584402, 1e-9);
    EXPECT_EQ(client.EngineeringScale(1500), "1.50k");

    const PiezoCircuit circuit;
    const auto points = circuit.Sweep(130e3, 190e3, 121);
    // The peak data is reset before the sweep is fed into pen 6; afterwards dblConductance holds
    // the last point's value.
    client.InitCalcSeriesXRGBPeak();
    for (std::size_t i = 0; i < points.size(); ++i)
        client.CalcSeriesXRGBPeak(points[i].frequency, points[i].impedance, points[i].phase, 6, std::int32_t(i));
    EXPECT_NEAR(client.dblConductance(), points.back().conductance, 1e-12);
    ASSERT_TRUE(client.CalcPeak(6, -1));
    EXPECT_TRUE(client.bfPeakValid());
    // A Bool at the host: True is -1.
    EXPECT_EQ(client.Handle().get<Variant>(QuillonDispId::bfPeakValid).value.type(), VarType::Bool);
    EXPECT_EQ(client.Handle().get<std::int16_t>(QuillonDispId::bfPeakValid).value, -1);
    EXPECT_GT(client.dblQFactor(), 0);
    // The half-power frequencies must lie on either side of the resonance.
    EXPECT_LT(client.dblLower3dBFrequency(), client.dblResonantFrequency());
    EXPECT_GT(client.dblUpper3dBFrequency(), client.dblResonantFrequency());
    EXPECT_TRUE(client.CalcCapacitance(6));
    EXPECT_GT(client.dblCapacitance(), 0);
    // A host's write only stores the value.
    EXPECT_EQ(client.Handle().put(QuillonDispId::dblQFactor, 2.5), kOk);
    EXPECT_EQ(client.dblQFactor(), 2.5);
    EXPECT_EQ(client.Handle().put(QuillonDispId::bfPeakValid, false), kOk);
    EXPECT_FALSE(client.bfPeakValid());
    // An Int16 of -1 is accepted for the Bool property and reads back as -1.
    EXPECT_EQ(client.Handle().put(QuillonDispId::bfPeakValid, std::int16_t(-1)), kOk);
    EXPECT_EQ(client.Handle().get<std::int16_t>(QuillonDispId::bfPeakValid).value, -1);
}

TEST_P(QuillonByDispatch, ExportThroughTheInterface)
{
    const auto file = testing_support::TestEnvironment::makeTempDir("client") / "pen.txt";
    client.InitialiseExportData();
    client.SetExportFileName(file.string());
    client.SetExportFormat("\t", "\n");
    // Header 0 leaves out the Exported from, Acquired by and Graph title lines.
    client.SetExportHeader(0);
    client.SetPenLegend("Pen 1", 0);
    // A gain of -3.5 dB is written as a loss of 3.5 dB.
    client.AddExportAData(1000, -3.5, 10, 0, 0);
    // One point gives no peak, and the file then has no Resonance or Capacitance line.
    EXPECT_FALSE(client.CalcPeak(0, -1));
    EXPECT_TRUE(client.SaveExportFile(0));
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Points       : 1\nPen legend   : Pen 1\n"
                          "Frequency (Hz)\tLoss (dB)\tGain (dB)\tPhase angle (Degrees)\n"
                          "1.00000000e+003\t3.50000000e+000\t-3.50000000e+000\t1.00000000e+001\n");
}

TEST_P(QuillonByDispatch, AboutBoxIsModal)
{
    QString title, text;
    // AboutBox blocks in its modal loop, so a timer queued beforehand reads the active modal box
    // and closes it, which lets AboutBox return.
    QTimer::singleShot(20, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            title = box->windowTitle();
            if (auto* message = qobject_cast<QMessageBox*>(box))
                text = message->text();
            box->close();
        }
    });
    client.AboutBox();
    EXPECT_EQ(title, "About Quillon Control");
    EXPECT_EQ(text, "Quillon Control, Version 1.0");
}

TEST_P(QuillonByDispatch, WithNoInstrumentAWriteFails)
{
    // Unplugging the only instrument leaves nothing to scan or open.
    transport->removeDevice("Quillon2");
    EXPECT_EQ(client.Scan(), 0);
    EXPECT_FALSE(client.Open());
    EXPECT_FALSE(client.WriteString("enquire\r"));
    // WriteFailed is the only event recorded, with no Connect from the failed Open.
    EXPECT_EQ(events, std::vector<std::string>{"WriteFailed"});
    // Pending reports 8, the length of "enquire\r", after the failed write.
    EXPECT_EQ(client.Pending(), 8);
}

// Each parameterised test runs twice, named FromRegistry for true and InProcess for false.
INSTANTIATE_TEST_SUITE_P(Control, QuillonByDispatch, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FromRegistry" : "InProcess");
                         });

}  // namespace
