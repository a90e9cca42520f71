// The records of a running test: the document under test, its points, the
// progress panels and the monitor readings.
#include "InstrumentTestSupport.h"

namespace {

using DeviceModule::state;

// Fixture that feeds records of a test and checks the document, the panels and the instrument
// writes.
class TestRecords : public InstrumentFixture {
protected:
    // A 'D' record whose 90000 and 110000 appear as the start and end frequencies in panels 3 and
    // 4.
    std::string Started() { return Record('D', 0, 0, 90000, 110000, 0); }
    // An 'F' point record. flag 1 moves the progress panel, and index is the point's position on
    // the pen.
    std::string Point(int flag, double frequency, double impedance, int index)
    {
        return Record('F', flag, frequency, impedance, 45, -1, index);
    }
    // The Y value of the current pen at one point.
    float PenY(frmDocument* document, int point) { return document->sgGraph->YData(document->gCurrentPen, point); }
};

TEST_F(TestRecords, ASweepFillsTheDocumentThatStartedIt)
{
    frmDocument* document = NewDocument(TestType::Impedance);
    instrument->writes.clear();
    Receive(Started() + Record('P', 0, 3));
    EXPECT_TRUE(MainModule::gbfTesting);
    EXPECT_EQ(state().strTestDocumentKey, document->gstrKey);
    EXPECT_EQ(Panel(1), "Testing");
    EXPECT_EQ(Panel(3), " 90000 Hz");
    EXPECT_EQ(Panel(4), " 110000 Hz");
    Receive(Point(1, 90000, 500, 0) + Point(0, 100000, 100, 1));
    // After one flagged point of three, panel 5 reads " 1/ 3 pts"; the unflagged second point does
    // not change it.
    EXPECT_EQ(Panel(5), " 1/ 3 pts") << "a point without the progress flag leaves the panel";
    // The line annotation stays at the flagged point's 90000, not at the 100000 of the unflagged
    // point.
    EXPECT_EQ(document->sgGraph->VertLineAnnotation(0), 90000);
    // The 'E' record ends the test, and panel 5 then shows only the total.
    Receive(Point(1, 110000, 900, 2) + Record('E', 0, 0, 90000, 110000, 0));
    EXPECT_FALSE(MainModule::gbfTesting);
    EXPECT_EQ(Panel(1), "Connected");
    EXPECT_EQ(Panel(5), " 3 pts");
    EXPECT_FLOAT_EQ(PenY(document, 0), 500);
    EXPECT_FLOAT_EQ(PenY(document, 1), 100);
    EXPECT_FLOAT_EQ(PenY(document, 2), 900);
    // Filling the document writes nothing to the instrument.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TestRecords, WithoutADocumentEveryPointStopsTheInstrument)
{
    // With no document, the 'D' record does not enter testing, and each later F or H record writes
    // one "y\r".
    Receive(Started());
    EXPECT_FALSE(MainModule::gbfTesting);
    Receive(Point(1, 1000, 50, 0) + Record('H', 1, 1000, 0, 0, 1, 1));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"y\r", "y\r"}));
}

TEST_F(TestRecords, AZeroImpedanceStopsTheTestAndIsNotAdded)
{
    frmDocument* document = NewDocument(TestType::Impedance);
    // A zero impedance writes "y\r", and point 0 keeps the chart's null Y value.
    Receive(Started() + Point(1, 1000, 0, 0));
    EXPECT_EQ(Sent(), std::vector<std::string>{"y\r"});
    EXPECT_EQ(PenY(document, 0), static_cast<float>(document->sgGraph->NullDataValueY()));
}

TEST_F(TestRecords, PointsForAnotherDocumentAreDropped)
{
    frmDocument* underTest = NewDocument(TestType::Impedance);
    Receive(Started());
    frmDocument* other = NewDocument(TestType::Impedance);
    ASSERT_NE(underTest, other);
    instrument->writes.clear();
    // A point that arrives after another document was opened records its index but fills neither
    // document and writes nothing.
    Receive(Point(1, 1000, 50, 7));
    EXPECT_EQ(state().lTestPointIndex, 7);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(PenY(other, 7), static_cast<float>(other->sgGraph->NullDataValueY()));
    EXPECT_EQ(PenY(underTest, 7), static_cast<float>(underTest->sgGraph->NullDataValueY()));
}

TEST_F(TestRecords, ProgressPanelAndPointCount)
{
    NewDocument(TestType::Impedance);
    // Point index 41 shows as 42, since the panel counts from one: " 42/ 200 pts".
    Receive(Started() + Record('P', 0, 200) + Point(1, 1000, 50, 41));
    EXPECT_EQ(Panel(5), " 42/ 200 pts");
    // A 'P' record during a test updates iTestPointTotal but leaves the panel as it was.
    Receive(Record('P', 0, 150));
    EXPECT_EQ(state().iTestPointTotal, 150);
    EXPECT_EQ(Panel(5), " 42/ 200 pts") << "the count during a test leaves the panel";
    // The 'c' record stops the test. After that, a 'P' record rewrites panel 5 with the count
    // alone.
    Receive(Record('c', 0));
    EXPECT_FALSE(MainModule::gbfTesting);
    Receive(Record('P', 0, 150));
    EXPECT_EQ(Panel(5), " 150 pts");
}

TEST_F(TestRecords, StoppedTestSendsTheExtentsNextTime)
{
    frmDocument* document = NewDocument(TestType::Impedance);
    document->gbfSendZoom = false;
    Receive(Started() + Record('c', 0));
    // A stopped test turns gbfSendZoom back on for the document.
    EXPECT_TRUE(document->gbfSendZoom);
    EXPECT_FALSE(MainModule::gbfTesting);
}

TEST_F(TestRecords, MonitorReadingsOnceSettingsAreKnown)
{
    RecordingSettingsView view;
    DeviceModule::SetSettingsView(&view);
    // 'G' readings are dropped until bfDeviceSettingsKnown is true.
    Receive(Record('G', 0, 0, -3, 20, -1));
    EXPECT_TRUE(view.calls.empty()) << "readings before the settings are known are ignored";
    state().bfDeviceSettingsKnown = true;
    Receive(Record('G', 0, 0, -3, -65536, -1) + Record('G', 0, 0, -3, 20, -1) + Record('I', 0, 0, 75, 30, 1));
    EXPECT_EQ(view.calls, (std::vector<QString>{"level -3 0 0", "level -3 -20 1", "level 75 30 1"}));
}

}  // namespace
