// The wizard's pages and navigation, the information check, the frequency
// fields, the key filters, start-up and closing.
#include "TunerFixture.h"

#include "frmTesmerMessage.h"

#include "forms/App.h"
#include "forms/Keys.h"
#include "testing/RelativeRuntimeStart.h"

#include <QApplication>
#include <QClipboard>

namespace {

class Wizard : public TunerFixture {
protected:
    // Fills all eight information fields with "info 0" to "info 7", so the information check on
    // Next raises no question.
    void FillInformation()
    {
        for (int i = 0; i < 8; ++i)
            main->txtInfo[i]->setText(QStringLiteral("info %1").arg(i));
    }
    // Returns the index of the only visible area, -1 when none is visible, and 99 when more than
    // one is. For example, with areas 0 and 2 both visible, the loop first sets 0 and then 99.
    int VisibleArea()
    {
        int visible = -1;
        for (int i = 0; i <= 2; ++i)
            if (main->Picture1[i]->isVisible())
                visible = visible == -1 ? i : 99;
        return visible;
    }
    void Type(QWidget* box, const QString& text)
    {
        // The key code is the uppercase character and the event text is the character as typed, so
        // filters can check either.
        for (QChar c : text)
            forms::sendKey(box, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }
};

TEST_F(Wizard, StartUpShowsTheInformationPageWithTheStoredNamesAndAsksTheInstrument)
{
    // The title is the app title set in SetUp, with two leading spaces. The captions show the
    // default frequencies, 2000000 for A and 400000 for B.
    EXPECT_EQ(main->window()->windowTitle(), "  Veldris");
    EXPECT_EQ(VisibleArea(), 0);
    EXPECT_FALSE(main->cmdBack->isEnabled());
    EXPECT_TRUE(main->cmdNext->isEnabled());
    EXPECT_EQ(main->cmdStart->text(), "&Start");
    EXPECT_EQ(main->cmbTestResult->currentText(), "FAIL");
    EXPECT_EQ(main->lblVersion->text(), "Software V1.0.0");
    EXPECT_EQ(main->lblAFreq[0]->text(), "T1 2000000Hz");
    EXPECT_EQ(main->lblBFreq[7]->text(), "R4 400000Hz");
    EXPECT_TRUE(main->bfConnected);
    EXPECT_EQ(Sent(), std::vector<std::string>{"enquire\r"});
}

TEST_F(Wizard, StartUpWithoutAnInstrumentSaysNothingAndKeepsTheStoredNames)
{
    // The window is unloaded first so that LoadWindow runs start-up again and reads the names
    // stored below. An empty instance list makes the link fail to open.
    main->unload();
    Settings().set("Info", "TechName", "Ann");
    Settings().set("Info", "Location", "Bay 4");
    instrument->openableInstances.clear();
    ClearSent();
    LoadWindow();
    EXPECT_FALSE(main->bfConnected);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(main->lblR41Serial->text().isEmpty());
    EXPECT_EQ(main->txtInfo[4]->text(), "Ann");
    EXPECT_EQ(main->txtInfo[6]->text(), "Bay 4");
}

// Started with a relative runtime folder, the program makes no folder where it
// was started: the value is dropped before Qt reads it.
TEST(ProgramStartTest, ARelativeRuntimeFolderMakesNoFolderWhereTheProgramStarted)
{
#ifdef OSTRAND_PROGRAM
    testing_support::expectNoFolderWhereStartedWithRelativeRuntimeFolder(OSTRAND_PROGRAM);
#else
    GTEST_SKIP() << "the program is not built (it needs the link control)";
#endif
}

TEST_F(Wizard, NavigationTable)
{
    struct Case {
        int from;
        bool next;        // Next, else Back
        int to;
        int area;         // information 0, aerial 1, results 2
        bool backEnabled;
        bool nextEnabled;
        const char* aerial;
    };
    // Page p shows aerial p-1: pages 1 to 4 are T1 to T4 and pages 5 to 8 are R1 to R4. Page 9
    // shows the results area, where Next is disabled.
    const Case cases[] = {
        {0, true, 1, 1, true, true, "T1"},     {1, false, 0, 0, false, true, nullptr},
        {4, true, 5, 1, true, true, "R1"},     {8, true, 9, 2, true, false, nullptr},
        {9, false, 8, 1, true, true, "R4"},    {5, false, 4, 1, true, true, "T4"},
    };
    FillInformation();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << (c.next ? " Next" : " Back"));
        ShowPage(c.from);
        (c.next ? main->cmdNext : main->cmdBack)->click();
        EXPECT_EQ(main->intPage, c.to);
        EXPECT_EQ(VisibleArea(), c.area);
        EXPECT_EQ(main->cmdBack->isEnabled(), c.backEnabled);
        EXPECT_EQ(main->cmdNext->isEnabled(), c.nextEnabled);
        if (c.aerial) {
            EXPECT_EQ(main->lblAerial->text(), c.aerial);
        }
    }
}

TEST_F(Wizard, NextOnTheResultsPageBeginsANewUnit)
{
    FillInformation();
    ShowPage(9);
    main->cmbTestResult->setCurrentIndex(1);
    main->lblPhaseA[3]->setText("1.00");
    main->lblImpedanceB[6]->setText("2.00");
    main->bfTestData = true;
    // Next stays disabled on the results page until a save enables it.
    main->cmdNext->setEnabled(true);   // as a save does
    main->cmdNext->click();
    EXPECT_EQ(main->intPage, 0);
    EXPECT_EQ(main->cmbTestResult->currentText(), "FAIL");
    EXPECT_TRUE(main->lblPhaseA[3]->text().isEmpty());
    EXPECT_TRUE(main->lblImpedanceB[6]->text().isEmpty());
    // Only fields 4 and 6 survive; these hold the technician name and the location, as the
    // start-up test shows.
    for (int i : {0, 1, 2, 3, 5, 7})
        EXPECT_TRUE(main->txtInfo[i]->text().isEmpty()) << i;
    EXPECT_EQ(main->txtInfo[4]->text(), "info 4");
    EXPECT_EQ(main->txtInfo[6]->text(), "info 6");
    EXPECT_EQ(main->lblAFreq[0]->text(), "T1 2000000Hz");
    EXPECT_FALSE(main->bfTestData);
}

TEST_F(Wizard, InformationCheckTable)
{
    struct Case {
        int empty;     // the field left empty, -1 none
        int answer;    // to the question, 0 when none comes
        int page;      // after Next
        bool stored;   // Tech Name and Location stored
    };
    // Leaving field 7 empty raises no question, so it is not checked. Answering 2 keeps page 0 and
    // stores nothing, while answering 1 moves on and stores the fields. Exactly three cases raise
    // the question, which the check after the loop expects.
    const Case cases[] = {{-1, 0, 1, true}, {7, 0, 1, true}, {0, 2, 0, false}, {0, 1, 1, true}, {6, 1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.empty);
        // The Info section is removed on every pass, so "stored" reflects only this case.
        Settings().removeSection("Info");
        ShowPage(0);
        FillInformation();
        if (c.empty >= 0)
            main->txtInfo[c.empty]->clear();
        if (c.answer)
            script.button(c.answer);
        main->cmdNext->click();
        EXPECT_EQ(main->intPage, c.page);
        EXPECT_EQ(Settings().contains("Info", "TechName"), c.stored);
        EXPECT_EQ(Settings().contains("Info", "Location"), c.stored);
    }
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_EQ(script.seen()[0].title, "Incomplete information...");
    EXPECT_EQ(script.seen()[0].text,
              "Not all if the information fields are complete.\rClick OK to continue with incomplete information...");
    EXPECT_EQ(forms::the<frmTesmerMessage>().iconCode() * 16 + forms::the<frmTesmerMessage>().buttonSet(), 65);
    EXPECT_EQ(Settings().get("Info", "Location"), "") << "stored also when empty";
}

TEST_F(Wizard, SavingTestParametersEmptiesOnlyTheResultsOfAChangedFrequency)
{
    struct Case {
        const char* a;
        const char* b;
        bool keepsA, keepsB;
        const char* captionA;
        const char* captionB;
    };
    const Case cases[] = {
        {"2000000", "400000", true, true, "T2 2000000Hz", "T2 400000Hz"},
        {"2000000", "450000", true, false, "T2 2000000Hz", "T2 450000Hz"},
        {"1500000", "400000", false, true, "T2 1500000Hz", "T2 400000Hz"},
        {"", "400000", false, true, "T2 Hz", "T2 400000Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        Settings().removeSection("FreqA");
        Settings().removeSection("FreqB");
        // After the sections are cleared, the labels fall back to the defaults, 2000000 for A and
        // 400000 for B. A changed value, an empty one included, therefore empties that side's
        // results.
        main->LoadFrequencyLabels();
        ShowPage(2);
        for (QLabel* cell : {main->lblPhaseA[1], main->lblImpedanceA[1], main->lblPhaseB[1], main->lblImpedanceB[1]})
            cell->setText("9.00");
        // Aerial 1 is T2, the aerial whose cells hold "9.00" above.
        main->LoadAerialPage(1);
        main->txtFrequencyA->setText(c.a);
        main->txtFrequencyB->setText(c.b);
        main->cmdSaveTestParameters->click();
        EXPECT_EQ(Settings().get("FreqA", "T2"), c.a) << "stored as typed";
        EXPECT_EQ(main->lblAFreq[1]->text(), c.captionA);
        EXPECT_EQ(main->lblBFreq[1]->text(), c.captionB);
        EXPECT_EQ(main->lblPhaseA[1]->text().isEmpty(), !c.keepsA);
        EXPECT_EQ(main->lblImpedanceResultA->text().isEmpty(), !c.keepsA);
        EXPECT_EQ(main->lblImpedanceB[1]->text().isEmpty(), !c.keepsB);
        EXPECT_EQ(main->lblPhaseResultB->text().isEmpty(), !c.keepsB);
    }
}

TEST_F(Wizard, TheAerialPageShowsItsStoredFrequenciesAndLastResults)
{
    Settings().set("FreqA", "R3", "123456");
    main->lblPhaseB[6]->setText("-1.74");
    ShowPage(7);
    EXPECT_EQ(main->lblAerial->text(), "R3");
    EXPECT_EQ(main->txtFrequencyA->text(), "123456");
    // B has no stored value, so it shows the default of 400000.
    EXPECT_EQ(main->txtFrequencyB->text(), "400000");
    // Aerial R3 is index 6, so this shows lblPhaseB[6].
    EXPECT_EQ(main->lblPhaseResultB->text(), "-1.74");
    EXPECT_TRUE(main->lblPhaseResultA->text().isEmpty());
}

TEST_F(Wizard, KeyFiltersTypedAndPasted)
{
    struct Case {
        const char* box;   // "A", "B", "0" (Sub S/N), "1" (Product Line)
        const char* typed;
        const char* pasted;
        const char* result;
    };
    const Case cases[] = {
        {"A", "2.5e6", nullptr, "256"},
        {"B", "-400", nullptr, "400"},
        {"0", "SN/12:3*?", nullptr, "SN123"},
        {"0", "", "../unit<7>|\"x\"\\", "..unit7x"},
        {"1", "Line/2:b", nullptr, "Line/2:b"},
    };
    ShowPage(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // "A" and "B" pick the frequency boxes; any other value is the index of an information
        // field.
        QLineEdit* box = c.box == std::string("A")   ? main->txtFrequencyA.get()
                         : c.box == std::string("B") ? main->txtFrequencyB.get()
                                                     : main->txtInfo[QString(c.box).toInt()];
        box->clear();
        Type(box, c.typed);
        if (c.pasted) {
            QApplication::clipboard()->setText(c.pasted);
            box->paste();
        }
        EXPECT_EQ(box->text(), c.result);
    }
}

TEST_F(Wizard, HelpOpensTheManualOfTheSetting)
{
    main->cmdManual->click();
    Settings().set("Paths", "Manual", "/opt/manuals/tuner.pdf");
    main->cmdManual->click();
    ASSERT_EQ(services.shell.size(), 2u);
    // With no Paths/Manual setting, Help opens UserManualOstrand.pdf in the application's folder.
    EXPECT_EQ(services.shell[0].target, forms::App::path() + "/UserManualOstrand.pdf");
    EXPECT_EQ(services.shell[1].target, "/opt/manuals/tuner.pdf");
}

TEST_F(Wizard, ClosingTable)
{
    struct Case {
        bool testData;
        bool running;
        int answer;     // to "Loss of test data...", 0 when it must not come
        bool closes;
    };
    // Without test data, no question is asked. With test data, answer 2 keeps the window open and
    // answer 1 closes it. A running test without data closes at once.
    const Case cases[] = {{false, false, 0, true}, {true, false, 2, false}, {true, false, 1, true}, {false, true, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.testData << c.running);
        // A case that closed the window leaves it unloaded, so it is loaded again here.
        if (!main->isLoaded())
            LoadWindow();
        if (c.running)
            StartTest(1);
        main->bfTestData = c.testData;
        ClearSent();
        // The log is emptied so that only calls made during closing are compared.
        instrument->calls.clear();
        if (c.answer)
            script.button(c.answer);
        main->window()->close();
        EXPECT_EQ(!main->isLoaded(), c.closes);
        if (c.answer) {
            EXPECT_EQ(script.seen().back().title, "Loss of test data...");
        }
        if (c.closes) {
            EXPECT_EQ(instrument->calls, std::vector<std::string>{"Close"});
            // A test still running is stopped first.
            EXPECT_EQ(Sent(), c.running ? std::vector<std::string>{"x\r"} : std::vector<std::string>{});
        }
    }
}

}  // namespace
