// Screenshots of the main window with an impedance document of three pens,
// of the same document reopened from its plot file, of a pen pasted into
// pen 7 of another document, of the preferences dialog's tabs, of the test
// type question of File > New, and of the status bar at the main window's
// first size.
#include "TarnveilFixture.h"

#include "frmOptionsTestType.h"
#include "frmPreferences.h"
#include "instrument/DeviceModule.h"

#include "forms/App.h"
#include "forms/testing/CaptionFit.h"
#include "testing/KeptFiles.h"

#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>

namespace {

class ScreenshotTest : public TarnveilFixture {
protected:
    forms::testing::ModalScript script;

    // Leaves the picture as a PNG in the build tree's screenshots folder.
    static void Keep(const QImage& image, const QString& name)
    {
        EXPECT_FALSE(testing_support::KeepPicture(image, "screenshots", name).isEmpty()) << name.toStdString();
    }
    // The picture of the main window, left so.
    QImage Shoot(const QString& name)
    {
        forms::DoEvents();
        const QImage image = main->mainWindow()->grab().toImage();
        Keep(image, name);
        return image;
    }
    QImage ChartImage(frmDocument* doc) { return doc->sgGraph->grab().toImage(); }
    // The main window in its normal state at a fixed size, so that every picture has the same frame.
    void NormalMainWindow()
    {
        main->setWindowState(forms::StateNormal);
        main->mainWindow()->resize(1100, 800);
    }
};

TEST_F(ScreenshotTest, ImpedanceDocumentAndItsReopenedPlotFile)
{
    NormalMainWindow();
    frmDocument* doc = NewDocument(TestType::Impedance);
    FillPiezoPen(doc, 0, 400, 1.0);
    FillPiezoPen(doc, 1, 400, 1.5);
    FillPiezoPen(doc, 2, 400, 2.2);
    doc->sgGraph->setMainTitle("Transducer sweep");
    doc->sgGraph->setTXAxisLabel("Tarnveil V1.0.0 | No device connected : 14/12/2026");
    main->penSetActive(1);
    const QString file = TempFolder("shots") + "/transducer";
    script.text(file);
    bool saveAs = true;
    ASSERT_TRUE(doc->fileSave(saveAs, false));
    doc->sgGraph->setSGactions(ChartAction::Redraw);
    const QImage before = Shoot("tarnveil-impedance-three-pens.png");
    const QImage chartBefore = ChartImage(doc);

    main->mnuWindowCloseAll_Click();
    ASSERT_TRUE(main->LoadExistingDocument(doc->GetFileName()));
    frmDocument* back = main->ActiveDocument();
    main->penSetActive(1);
    back->sgGraph->setSGactions(ChartAction::Redraw);
    const QImage after = Shoot("tarnveil-impedance-reopened.png");
    EXPECT_EQ(ChartImage(back), chartBefore);
    EXPECT_EQ(after.size(), before.size());
}

TEST_F(ScreenshotTest, PenPastedIntoPen7OfAnotherDocument)
{
    NormalMainWindow();
    frmDocument* source = NewDocument(TestType::Impedance);
    FillPiezoPen(source, 0, 400, 1.0);
    FillPiezoPen(source, 1, 400, 1.5);
    source->sgGraph->setSubsetLabels(1, "Transducer B");
    main->penSetActive(1);
    main->mnuEditCopy_Click();

    frmDocument* target = NewDocument(TestType::Impedance);
    FillPiezoPen(target, 2, 400, 2.2);
    target->sgGraph->setMainTitle("Pen 2 of Document 1 pasted into pen 7");
    main->penSetActive(6);
    main->mnuEditPaste_Click();
    for (int offset : {0, 10, 20, 30})
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ(target->sgGraph->YData(6 + offset, i), source->sgGraph->YData(1 + offset, i));
    EXPECT_EQ(target->sgGraph->SubsetLabels(6), "Transducer B");
    main->mnuWindowTileVertical_Click();
    Shoot("tarnveil-pasted-into-pen-7.png");
}

TEST_F(ScreenshotTest, PreferencesDialogTabs)
{
    const char* names[] = {"pen-colours", "amplitude", "impedance", "reactance", "general", "file-paths"};
    script.operate([&](const forms::ModalRequest& request) {
        auto& dialog = static_cast<frmPreferences&>(*request.form);
        for (int tab = 0; tab < frmPreferences::TabCount; ++tab) {
            dialog.SSTab1->setCurrentIndex(tab);
            forms::DoEvents();
            const QImage image = dialog.windowIfLoaded()->grab().toImage();
            Keep(image, QStringLiteral("tarnveil-preferences-") + names[tab] + ".png");
        }
        dialog.closeRequested();
    });
    main->mnuPreferences_Click();
}

TEST_F(ScreenshotTest, AboutBoxWithAnInstrument)
{
    device->open = true;
    InstrumentState& instrument = DeviceModule::state();
    instrument.dblFirmwareMajor = 2;
    instrument.dblFirmwareMinor = 13;
    instrument.dblFirmwareBuild = 41;
    instrument.dblHardwareVersion = 3;
    instrument.strSerialNumber = "R41-000731";
    script.operate([&](const forms::ModalRequest& request) {
        forms::DoEvents();
        Keep(request.form->windowIfLoaded()->grab().toImage(), "tarnveil-about.png");
        request.form->applyScriptedAnswer({});
    });
    main->mnuHelpAbout_Click();
}

// The instrument offers both kinds of test, so File > New asks which; every
// option's caption is whole, over the lines it wraps to, beside the drawings
// of the two connections.
TEST_F(ScreenshotTest, TestTypeQuestionOfFileNew)
{
    InstrumentState& instrument = DeviceModule::state();
    instrument.bfAmplitudeTestsAvailable = true;
    instrument.bfImpedanceTestsAvailable = true;
    script.operate([&](const forms::ModalRequest& request) {
        QWidget* window = request.form->windowIfLoaded();
        Keep(window->grab().toImage(), "tarnveil-test-type.png");
        const auto cuts = forms::testing::cutCaptions(window);
        EXPECT_TRUE(cuts.empty()) << forms::testing::describe(cuts);
        QStringList captions;
        for (const QLabel* label : window->findChildren<QLabel*>())
            captions << label->text();
        EXPECT_EQ(captions.count("Output"), 2);
        EXPECT_EQ(captions.count("Input"), 2);
        request.form->applyScriptedAnswer(forms::ModalAnswer::cancel());
    });
    main->mnuFileNew_Click();
    EXPECT_EQ(MainModule::giNewTestType, 0);
}

// Not maximised, the window first takes 10000 x 8000 twips: the status
// panels of a sweep go on in a second row, every text whole.
TEST_F(ScreenshotTest, StatusBarAtTheFirstSize)
{
    MainAtFirstSize();
    frmDocument* doc = NewDocument(TestType::Impedance);
    FillPiezoPen(doc, 0, 400, 1.0);
    const char* texts[] = {"Connected", " 1",        " 20000 Hz", " 200000 Hz", " 400 pts",   "On",
                           " 100 mS",   " 10000 Hz", "A to B",    "- 0 dB",     "X:  99947.02 Hz", "Y:  1234.567 Ohms"};
    for (int panel = 1; panel <= 12; ++panel)
        main->sbStatusBar->setText(panel, QString::fromLatin1(texts[panel - 1]));
    Shoot("tarnveil-status-bar-first-size.png");
    const auto cuts = forms::testing::cutCaptions(main->mainWindow());
    EXPECT_TRUE(cuts.empty()) << forms::testing::describe(cuts);
}

}  // namespace
