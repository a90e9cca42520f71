// The aerial test's command sequence, the connection events, the reader and
// the records the window acts on.
#include "TunerFixture.h"

#include <QLocale>

#include <clocale>

namespace {

// Adds readers for the result labels to the shared fixture so that tests can compare all four
// values of an aerial in one assertion.
class Sequence : public TunerFixture {
protected:
    // The four result cells of an aerial in the table, A phase, A impedance,
    // B phase, B impedance.
    std::vector<QString> Cells(int aerial)
    {
        // aerial indexes the per-aerial label arrays of the table. The tests use 0 to 7, and index
        // 1 is T2, so the index is the terminal number minus one.
        return {main->lblPhaseA[aerial]->text(), main->lblImpedanceA[aerial]->text(), main->lblPhaseB[aerial]->text(),
                main->lblImpedanceB[aerial]->text()};
    }
    std::vector<QString> PageCells()
    {
        return {main->lblPhaseResultA->text(), main->lblImpedanceResultA->text(), main->lblPhaseResultB->text(),
                main->lblImpedanceResultB->text()};
    }
    // An aerial with no result has all four cells blank.
    static std::vector<QString> Empty() { return {"", "", "", ""}; }
};

// The stored FreqA for T3 becomes the startfreq line. FreqB has no stored value, so endfreq takes
// 400000, which the other tests also use as frequency B.
TEST_F(Sequence, StartSendsTheThirteenLinesWithTheStoredFrequenciesAndLocksThePage)
{
    Settings().set("FreqA", "T3", "1000000");
    ShowPage(3);
    main->txtFrequencyB->setText("999");   // typed, not saved: not sent
    ClearSent();
    // This answers the connection check by pressing its first button, which confirms the check and
    // lets the sequence be written.
    script.operate([&](const forms::ModalRequest& request) {
        EXPECT_EQ(request.title, "Check connections...");
        EXPECT_EQ(request.text,
                  "Click OK when the T3 terminal is connected to the R41 output terminal with a short coaxial cable");
        forms::the<frmTesmerMessage>().btnCommands[0]->click();
    });
    main->cmdStart->click();
    // The thirteen lines must arrive in exactly this order, each ending in a CR. The last line,
    // imptest, comes after every parameter has been set.
    const std::vector<std::string> expected = {
        "setpin 2\r", "enquire\r",    "repeat 1\r",  "startfreq 1000000\r", "endfreq 400000\r",
        "points 2\r", "linear 1\r",   "phase 1\r",   "sweepmode 2\r",       "atten 0\r",
        "period 0\r", "idlefreq -1\r", "imptest \r",
    };
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(main->cmdStart->text(), "&Stop");
    // These controls could change the parameters or the page while the test runs, so all must be
    // disabled. Start, now labelled Stop, and Manual stay enabled.
    for (QWidget* locked : {static_cast<QWidget*>(main->cmdSaveTestParameters.get()),
                            static_cast<QWidget*>(main->frmTestParameters.get()),
                            static_cast<QWidget*>(main->txtFrequencyA.get()), static_cast<QWidget*>(main->cmdNext.get()),
                            static_cast<QWidget*>(main->cmdBack.get()), static_cast<QWidget*>(main->lblFreqLabel[1])})
        EXPECT_FALSE(locked->isEnabled());
    EXPECT_TRUE(main->cmdStart->isEnabled());
    EXPECT_TRUE(main->cmdManual->isEnabled());

    // A second click stops the test. It sends only the stop command and unlocks the page again.
    ClearSent();
    main->cmdStart->click();
    EXPECT_EQ(Sent(), std::vector<std::string>{"x\r"});
    EXPECT_EQ(main->cmdStart->text(), "&Start");
    EXPECT_TRUE(main->cmdNext->isEnabled());
    EXPECT_TRUE(main->txtFrequencyA->isEnabled());
}

TEST_F(Sequence, StartRefusalTable)
{
    // Each case makes Start fail. The test then expects the named message, the Start caption, an
    // enabled Next button and nothing written.
    struct Case {
        const char* what;
        bool instrument;
        const char* freqA;   // stored, nullptr for the default
        const char* freqB;
        const char* title;   // the message shown
        int answer;
    };
    // Answer 2 at the connection check declines it. The other cases accept their message with
    // button 1.
    const Case cases[] = {
        {"no instrument", false, nullptr, nullptr, "R41 not found...", 1},
        {"equal frequencies", true, "2000000", "2000000", "Inavlid settings...", 1},
        {"not a whole number", true, "2.5e6", nullptr, "Inavlid settings...", 1},
        {"below the range", true, "5", nullptr, "Inavlid settings...", 1},
        {"above the range", true, "60000000", nullptr, "Inavlid settings...", 1},
        {"empty", true, "", nullptr, "Inavlid settings...", 1},
        {"connection not confirmed", true, nullptr, nullptr, "Check connections...", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The frequency sections are removed so that a case without a value falls back to the
        // default instead of the previous case's setting.
        Settings().removeSection("FreqA");
        Settings().removeSection("FreqB");
        if (c.freqA)
            Settings().set("FreqA", "T1", c.freqA);
        if (c.freqB)
            Settings().set("FreqB", "T1", c.freqB);
        // The link is closed and marked unconnected so that every case goes through the instrument
        // search again. A set containing instance 0 lets that search find an instrument, and an
        // empty set makes it fail.
        main->Device().Close();
        main->bfConnected = false;
        instrument->openableInstances = c.instrument ? std::set<int>{0} : std::set<int>{};
        ShowPage(1);
        ClearSent();
        script.button(c.answer);
        main->cmdStart->click();
        // Only the last message shown counts. In the refusal cases that follow a successful
        // connection, the check message comes before the refusal.
        EXPECT_EQ(script.seen().back().title, c.title);
        EXPECT_EQ(main->cmdStart->text(), "&Start");
        EXPECT_TRUE(main->cmdNext->isEnabled());
        EXPECT_TRUE(Sent().empty());
    }
}

TEST_F(Sequence, AFailedWriteStopsTheTestAndSaysSo)
{
    ShowPage(1);
    main->Device().Close();   // the fake refuses writes on a closed link; bfConnected still holds
    // Two answers are queued: one for the connection check and one for the write error message
    // that follows it.
    script.button(1).button(1);
    main->cmdStart->click();
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[1].title, "R41 write error...");
    EXPECT_FALSE(main->TestRunning());
    EXPECT_TRUE(main->cmdNext->isEnabled());
}

TEST_F(Sequence, ADisconnectDuringATestEndsItOnTheWindowsSide)
{
    // A serial record and a version record are received first, so the labels the disconnect must
    // clear hold text.
    Receive(TextRecord('V', 0, "R41-00042") + Record('O', 0, 1, 16, 3, 2));
    StartTest(1);
    main->ProgressBar->setValue(4);
    ClearSent();
    instrument->calls.clear();
    // Ending the link on the instrument's side resets the window without a Stop click. The window
    // still sends one stop command and then closes the link.
    main->Device().Disconnect();
    EXPECT_EQ(main->cmdStart->text(), "&Start");
    EXPECT_TRUE(main->cmdBack->isEnabled());
    EXPECT_FALSE(main->bfConnected);
    EXPECT_EQ(main->ProgressBar->value(), 0);
    EXPECT_TRUE(main->lblR41Serial->text().isEmpty());
    EXPECT_TRUE(main->lblR41Version->text().isEmpty());
    EXPECT_EQ(Sent(), std::vector<std::string>{"x\r"});
    EXPECT_EQ(instrument->calls.back(), "Close");

    // The next Start opens the link again.
    instrument->calls.clear();
    StartTest(1);
    // The first instrument call after the reconnect is the configuration call, which shows that
    // the link is opened again rather than reused.
    EXPECT_EQ(instrument->calls.front(), "SetConfiguration Quillon 1 0 0 ''");
    EXPECT_TRUE(main->bfConnected);
}

TEST_F(Sequence, ReaderTable)
{
    const std::string serial = TextRecord('V', 0, "SN-77");
    const std::string version = Record('O', 0, 1, 10, 25, 2);
    const std::string status = TextRecord('r', 0, "Impedance test");
    const std::string three = serial + version + status;
    // Each case splits the same three records across reads at the offsets its name describes. The
    // reader must assemble records across read boundaries and must not take a fragment for a
    // record.
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        bool serialShown, versionShown, statusShown;
    };
    const Case cases[] = {
        {"three records in one read", {three}, true, true, true},
        {"split inside the second record", {three.substr(0, 100), three.substr(100)}, true, true, true},
        {"a read ending on a CR", {three.substr(0, 66), three.substr(66)}, true, true, true},
        {"a read ending after a record's CR", {three.substr(0, 67 + 66), three.substr(67 + 66)}, true, true, true},
        {"66 characters, then the rest", {serial.substr(0, 66), serial.substr(66) + version}, true, true, false},
        {"junk lines around them",
         {"\r\n" + std::string("W:garbage\r") + serial + "A:" + std::string(60, '9') + "\r\n" + version +
          ":" + status.substr(1) + status},
         true, true, true},
        {"a short record in place of the serial", {serial.substr(0, 40) + "\r\n" + version}, false, true, false},
        {"\":\" at position 3", {"Vx:" + serial.substr(3) + version}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main->lblR41Serial->clear();
        main->lblR41Version->clear();
        main->lblProgress->clear();
        main->Device_Connect();   // a new link: nothing left of an earlier case
        for (const std::string& read : c.reads)
            Receive(read);
        EXPECT_EQ(main->lblR41Serial->text(), c.serialShown ? "SN-77" : "");
        EXPECT_EQ(main->lblR41Version->text(), c.versionShown ? "Firmware V1.10 Build 25 Hardware V2" : "");
        EXPECT_EQ(main->lblProgress->text(), c.statusShown ? "Impedance test" : "");
        // Every case must leave no unread bytes with the fake instrument. Even rejected lines are
        // read off the link.
        EXPECT_TRUE(instrument->incoming.empty());
    }
}

TEST_F(Sequence, EveryRecordOfALongStreamIsHandledAcrossReads)
{
    // 600 status texts (40200 characters): more than one read of 31199.
    std::string stream;
    for (int i = 0; i < 600; ++i)
        stream += TextRecord('r', 0, "step " + std::to_string(i));
    // One call delivers all 600 records. The label shows the last one, so no record past the first
    // read is lost.
    Receive(stream);
    EXPECT_EQ(main->lblProgress->text(), "step 599");
    EXPECT_EQ(main->ProgressBar->value(), 7) << "stops at its maximum";
    // The last record ends the stream, so no partial text may remain held for the next read.
    EXPECT_TRUE(main->PendingText().empty());
}

TEST_F(Sequence, DispatchTable)
{
    struct Case {
        const char* what;
        std::string record;
        // Each case starts with the label at "busy" and the bar at 3. A handled r record advances
        // the bar by one, and E clears both.
        QString progressText;   // lblProgress after it, with "busy" and a bar at 3 before
        int progress;
        QString version;
    };
    const Case cases[] = {
        {"E ends the pass", Record('E', 0), "", 0, ""},
        {"e is not E", Record('e', 0), "busy", 3, ""},
        {"r is a step", TextRecord('r', 0, "Measuring B"), "Measuring B", 4, ""},
        {"R is not r", TextRecord('R', 0, "Measuring B"), "busy", 3, ""},
        {"O shows the version", Record('O', 1, 1, 10, 25, 2), "busy", 3, "Firmware V1.10 Build 25 Hardware V2"},
        {"O rounds halves to even", Record('O', 0, 2.5, 9.5, 1e6 + 0.5, 3.5), "busy", 3,
         "Firmware V2.10 Build 1000000 Hardware V4"},
        {"O beyond 16 bits is dropped", Record('O', 0, 70000, 1, 1, 1), "busy", 3, ""},
        {"Z is ignored", Record('Z', 0, 1, 2, 3, 4), "busy", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main->lblProgress->setText("busy");
        main->ProgressBar->setValue(3);
        main->lblR41Version->clear();
        Receive(c.record);
        EXPECT_EQ(main->lblProgress->text(), c.progressText);
        EXPECT_EQ(main->ProgressBar->value(), c.progress);
        EXPECT_EQ(main->lblR41Version->text(), c.version);
    }
    // The one enquire is the only line sent across the whole table, so none of these records draws
    // a reply.
    EXPECT_TRUE(Sent().size() == 1 && Sent()[0] == "enquire\r") << "no record is answered";
}

TEST_F(Sequence, ImpedancePointMatchTable)
{
    struct Case {
        const char* what;
        int page;          // shown when the record arrives
        bool running;      // the page's test runs
        double hertz;
        std::vector<QString> cells;   // of aerial 1 (T2) afterwards
        bool stopSent;
        bool testData;
    };
    // With the cases' phase 1.7434 and last argument -1, the phase reads -1.74. The impedance
    // 46.199 rounds to 46.20.
    const std::vector<QString> onlyA = {"-1.74", "46.20", "", ""};
    const std::vector<QString> onlyB = {"", "", "-1.74", "46.20"};
    // A point fills side A or side B only when its frequency equals one that was sent, with no
    // tolerance: 400000.5 matches neither. With no test running it is never taken.
    const Case cases[] = {
        {"frequency A", 2, true, 2000000, onlyA, false, true},
        {"frequency B", 2, true, 400000, onlyB, false, true},
        {"neither", 2, true, 400000.5, Empty(), false, false},
        {"after Stop", 2, false, 2000000, Empty(), false, false},
        {"on the information page", 0, false, 2000000, Empty(), true, false},
        {"on the results page", 9, false, 2000000, Empty(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is cleared before each case, so the assertions see only the point that case
        // received.
        main->ClearResults();
        if (c.running) {
            StartTest(c.page);
        } else {
            StartTest(2);
            main->cmdStart->click();   // Stop
            ShowPage(c.page);
        }
        main->ProgressBar->setValue(2);
        ClearSent();
        Receive(Point(c.hertz, 46.199, 1.7434, -1));
        EXPECT_EQ(Cells(1), c.cells);
        if (c.page == 2) {
            EXPECT_EQ(PageCells(), c.cells) << "the page shows what the table holds";
        }
        // Only a point arriving on the information page, with nothing running, makes the window
        // send the stop command.
        EXPECT_EQ(Sent(), c.stopSent ? std::vector<std::string>{"x\r"} : std::vector<std::string>{});
        EXPECT_EQ(main->bfTestData, c.testData);
        // While a test runs, the bar reads 0 after the point, whether or not the point matched. In
        // stopped cases it stays at 2.
        EXPECT_EQ(main->ProgressBar->value(), c.running ? 0 : 2);
        // A running test is stopped, so the next case starts from the stopped state.
        if (main->TestRunning())
            main->cmdStart->click();
        // A point may only ever touch aerial 1's row, so every other row must stay blank.
        for (int other = 0; other < 8; ++other)
            if (other != 1) {
                EXPECT_EQ(Cells(other), Empty()) << other;
            }
    }
}

TEST_F(Sequence, PointsOfTheStoppedTestArrivingAfterTheNextStartAreNotTaken)
{
    StartTest(2);
    main->cmdStart->click();   // Stop
    StartTest(3, false);
    // Still on their way from the aerial before, at the same frequencies.
    Receive(Point(2000000, 75, 0, 1) + Point(400000, 75, 0, 1));
    EXPECT_EQ(Cells(2), Empty());
    EXPECT_FALSE(main->bfTestData);
    // After the version and serial records, the next 2 MHz point is taken for T3 in row 2.
    Receive(Record('O', 0, 1, 16, 3, 2) + TextRecord('V', 0, "R41-00042") + Point(2000000, 50, 0, 1));
    EXPECT_EQ(Cells(2), (std::vector<QString>{"0.00", "50.00", "", ""}));
}

// Start T1, Stop, Start T2 while T1's records still arrive, Stop, Start T3:
// each late answer to an enquire is matched to the enquire it answers, so the
// points and progress that follow it are the stopped test's, not T3's.
TEST_F(Sequence, ALateEnquiryAnswerAfterStopDoesNotGiveTheStoppedTestsPointsToTheNextAerial)
{
    StartTest(1, false);
    main->cmdStart->click();   // Stop
    StartTest(2, false);
    AnswerEnquiry();           // T1's, late
    Receive(Point(2000000, 47, 0, 1) + Point(400000, 47, 0, 1));
    EXPECT_EQ(Cells(1), Empty()) << "T1's points are not T2's";
    main->cmdStart->click();   // Stop
    StartTest(3, false);
    // The bar and label are set by hand so that any progress wrongly taken from T2's records would
    // show.
    main->ProgressBar->setValue(2);
    main->lblProgress->setText("Measuring");
    AnswerEnquiry();           // T2's, late
    // The late records include an E and an r, which on T3's page would reset or advance the bar.
    Receive(TextRecord('r', 0, "T2 A") + Point(2000000, 75, 0, 1) + TextRecord('r', 0, "T2 B") +
            Point(400000, 75, 0, 1) + Record('E', 0) + TextRecord('r', 0, "T2 A"));
    EXPECT_EQ(Cells(2), Empty()) << "T2's points are not T3's";
    EXPECT_EQ(PageCells(), Empty());
    EXPECT_FALSE(main->bfTestData);
    EXPECT_EQ(main->ProgressBar->value(), 2) << "T2's progress does not move T3's bar";
    EXPECT_EQ(main->lblProgress->text(), "Measuring");

    AnswerEnquiry();           // T3's
    Receive(TextRecord('r', 0, "T3 A"));
    EXPECT_EQ(main->ProgressBar->value(), 3);
    EXPECT_EQ(main->lblProgress->text(), "T3 A");
    Receive(Point(2000000, 50, 0, 1) + Point(400000, 50, 0, 1));
    // Once T3's own enquiry is answered, both frequencies fill row 2, and the stopped tests' rows
    // stay empty.
    EXPECT_EQ(Cells(2), (std::vector<QString>{"0.00", "50.00", "0.00", "50.00"}));
    EXPECT_EQ(Cells(1), Empty());
    EXPECT_EQ(Cells(0), Empty());
}

// The enquire written when the link opened at start-up is answered before the
// first test's: until both answers are in, points are from before the start.
class SequenceFromStartUp : public Sequence {
protected:
    // load is left to the test body, so the start-up enquire is written without being answered
    // before the test starts.
    SequenceFromStartUp() { loadInSetUp = false; }
};

TEST_F(SequenceFromStartUp, TheStartUpEnquireCountsAmongTheAnswersAwaited)
{
    main->load();
    main->show();              // the start-up enquire is not answered yet
    StartTest(1, false);
    AnswerEnquiry();           // the start-up enquire's
    // This point follows only the start-up enquire's answer, so it belongs to no test and row 0
    // stays blank.
    Receive(Point(2000000, 47, 0, 1));
    EXPECT_EQ(Cells(0), Empty());
    AnswerEnquiry();           // the test's
    Receive(Point(2000000, 50, 0, 1));
    EXPECT_EQ(Cells(0), (std::vector<QString>{"0.00", "50.00", "", ""}));
}

// An enquire whose link dropped before the answer came is not awaited on the
// next link: the next Start's answer lets its points through.
TEST_F(Sequence, EnquiresUnansweredWhenTheLinkDroppedAreNotAwaitedOnTheNextLink)
{
    StartTest(1, false);
    // Dropping the link leaves the first enquire unanswered. The new link must not wait for it.
    main->Device().Disconnect();
    ASSERT_FALSE(main->bfConnected);
    StartTest(1);
    ASSERT_TRUE(main->bfConnected);
    Receive(Point(2000000, 50, 0, 1));
    EXPECT_EQ(Cells(0), (std::vector<QString>{"0.00", "50.00", "", ""}));
}

TEST_F(Sequence, ResultsAreMatchedAgainstTheFrequenciesSentNotTheBoxes)
{
    StartTest(1);
    // The stored frequency changes while the test runs. Results are still matched against the
    // 2000000 that was written, and the 1000 Hz point is dropped.
    Settings().set("FreqA", "T1", "1000");   // changed elsewhere after the start
    Receive(Point(2000000, 50, 0, 1) + Point(1000, 60, 0, 1));
    EXPECT_EQ(Cells(0), (std::vector<QString>{"0.00", "50.00", "", ""}));
}

TEST_F(Sequence, ResultTextsKeepTheirPointUnderACommaDecimalLocale)
{
    StartTest(1);
    const std::string records = Point(2000000, 1234.567, 0.5, -1) + Point(400000, 0.5, 0, -1) + Record('O', 0, 1, 10, 25, 2);
    // The string from setlocale may be overwritten by later calls, so it is copied before the
    // locale changes.
    const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");   // when installed; the Qt default changes in any case
    const QLocale oldDefault;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Receive(records);
    // Both locales are restored right after the read, so only parsing and formatting run under
    // German rules.
    QLocale::setDefault(oldDefault);
    std::setlocale(LC_ALL, oldLocale.c_str());
    // Cells still use a point as the decimal mark, whatever the locale, and 1234.567 rounds to
    // 1234.57.
    EXPECT_EQ(Cells(0), (std::vector<QString>{"-0.50", "1234.57", "0.00", "0.50"}));
    EXPECT_EQ(main->lblR41Version->text(), "Firmware V1.10 Build 25 Hardware V2");
}

TEST_F(Sequence, NumbersThatAreNotFiniteDropTheRecord)
{
    StartTest(1);
    std::string infinite = Point(2000000, 1, 1, 1);
    // Thirteen characters of the 2 MHz record are overwritten with a value beyond the double
    // range. Side A must then stay blank, while the valid 400 kHz record after it is still taken.
    infinite.replace(18, 13, "       1E+400");
    Receive(infinite + Point(400000, 5, 1, 1));
    EXPECT_EQ(Cells(0), (std::vector<QString>{"", "", "1.00", "5.00"}));
}

}  // namespace
