// The admittance loop window: what it plots for each document kind, its axes,
// the resonance search after a burst of refreshes, the status bar, the zoom
// history, closing while a script runs, and the commands that show it.
#include "ViewsFixture.h"

#include "views/frmAnalysis.h"
#include "views/frmExportImage.h"

#include "document/frmPrintDialog.h"

#include "DeviceRecordText.h"

#include "common/NumberText.h"
#include "printing/Printers.h"
#include "testing/ImageColours.h"
#include "testing/TestEnvironment.h"

#include <QFile>
#include <QImage>
#include <QProcess>

#include <algorithm>

namespace {

class AdmittanceLoopTest : public ViewsFixture {
protected:
    // An impedance document whose first pen holds a 200-point sweep of the piezo.
    frmDocument* PiezoDocument(std::int16_t kind = TestType::Impedance)
    {
        // The 200-point sweep fills points 0 to 199 of pen 0; points from 200 on stay empty.
        frmDocument* doc = NewDocument(kind);
        SweepPiezo(doc, 0, 200);
        doc->gCurrentPen = 0;
        return doc;
    }

    bool LoopPointEmpty(int pen, int point)
    {
        // A loop point counts as empty when its conductance is 0 and its susceptance is
        // NoDataValue.
        return Loop().sgGraph->XData(pen, point) == 0 && Loop().sgGraph->YData(pen, point) == NoDataValue;
    }
    // The flag is read from the chart's state for the pen's subset.
    bool Drawn(int pen) { return Loop().sgGraph->state().subset[static_cast<std::size_t>(pen)].drawn; }

    void Zoom(double minG, double maxG)
    {
        // Applies a zoom on the chart and then calls the handler the chart would call, so each
        // call adds one node to the history.
        Loop().sgGraph->applyZoomWindow(minG, maxG, -0.001, 0.001);
        Loop().sgGraph_ZoomApplied();
    }
    int MenuState(int item) { return Loop().sgGraph->CustomMenu(item, 0); }
};

TEST_F(AdmittanceLoopTest, ImpedancePointsBecomeConductanceAgainstSusceptance)
{
    frmDocument* doc = PiezoDocument();
    chart::SciGraph& chart = *doc->sgGraph;
    // Three causes of an empty point: no frequency, no impedance, no phase.
    chart.setXData(0, 5, 0);
    chart.setYData(0, 6, NoDataValue);
    chart.setYData(30, 7, static_cast<float>(NoPhaseValue));
    Loop().RefreshGraph();

    // Points 200 and 1023 lie past the 200-point sweep, so they must be empty too.
    for (int point : {5, 6, 7, 200, 1023})
        EXPECT_TRUE(LoopPointEmpty(0, point)) << point;
    OfflineDeviceLink reference;
    for (int point : {0, 8, 100, 199}) {
        // The reference link turns the impedance and phase of each point into conductance and
        // susceptance apart from the window, so both sides must agree.
        reference.CalcSeriesXRGB(chart.YData(0, point), chart.YData(30, point));
        EXPECT_FLOAT_EQ(Loop().sgGraph->XData(0, point), static_cast<float>(reference.dblConductance())) << point;
        EXPECT_FLOAT_EQ(Loop().sgGraph->YData(0, point), static_cast<float>(reference.dblSusceptance())) << point;
    }
    EXPECT_GT(Loop().sgGraph->XData(0, 100), 0.009f) << "near resonance G is about 1 / R1";
    // Every point of every shown pen goes through the link, empty ones not.
    EXPECT_EQ(link->Count(Link::XRGBPeak), 197);
    EXPECT_EQ(link->Count(Link::Init), 1);
    EXPECT_EQ(Loop().caption(), "Admittance loop for " + doc->caption());
    EXPECT_EQ(Loop().sgGraph->XAxisLabel(), "Conductance (G) - Siemens");
    EXPECT_FALSE(Loop().isVisible()) << "a refresh does not show the window";
}

TEST_F(AdmittanceLoopTest, OnAReactanceDocumentOnlyTheConductanceDecides)
{
    frmDocument* doc = PiezoDocument(TestType::Reactance);
    chart::SciGraph& chart = *doc->sgGraph;
    // On a reactance document subset 20 holds the conductance and subset 10 the reactance of pen
    // 0, as the checks below read them.
    chart.setXData(20, 3, 0);             // conductance without frequency
    chart.setYData(20, 4, NoDataValue);   // no conductance
    chart.setYData(0, 5, NoDataValue);    // no reactance: still plotted
    Loop().RefreshGraph();

    EXPECT_TRUE(LoopPointEmpty(0, 3));
    EXPECT_TRUE(LoopPointEmpty(0, 4));
    // Point 5 has no reactance but still gets plotted: its X is the conductance of subset 20 and
    // its Y the value of subset 10.
    for (int point : {5, 50}) {
        EXPECT_FLOAT_EQ(Loop().sgGraph->XData(0, point), chart.YData(20, point)) << point;
        EXPECT_FLOAT_EQ(Loop().sgGraph->YData(0, point), chart.YData(10, point)) << point;
    }
    // Only points 3 and 4 are dropped, so 198 points go through ZPeak and none through the
    // impedance conversion.
    EXPECT_EQ(link->Count(Link::ZPeak), 198);
    EXPECT_EQ(link->Count(Link::XRGBPeak), 0);
}

TEST_F(AdmittanceLoopTest, HiddenPensAreNeitherDrawnNorSearched)
{
    frmDocument* doc = PiezoDocument();
    // Pen 3 gets a sweep of its own, so the only thing that keeps it from being drawn and searched
    // is its hidden flag.
    SweepPiezo(doc, 3, 200);
    doc->UpdatePenHide(3, true);
    Loop().RefreshGraph();
    ASSERT_TRUE(WaitForPeakSearch());
    EXPECT_TRUE(Drawn(0));
    EXPECT_FALSE(Drawn(3));
    EXPECT_TRUE(Loop().PenHidden(3));
    EXPECT_TRUE(Loop().Peak(0).bfPeakValid);
    EXPECT_FALSE(Loop().Peak(3).bfPeakValid);
    // Ten pens less the hidden one gives nine searches.
    EXPECT_EQ(link->Count(Link::Peak), 9) << "one search for each shown pen";

    // In the admittance view the pens are drawn through their subsets 10 to 19.
    doc->UpdatePenHide(3, false);
    // In the alternate view every pen, including pen 3 now shown again, must still be drawn.
    doc->graphSetAlternateView(true);
    Loop().RefreshGraph();
    for (int pen = 0; pen < 10; ++pen)
        EXPECT_TRUE(Drawn(pen)) << pen;
}

TEST_F(AdmittanceLoopTest, AxesHoldZeroAndFivePercentBeyondTheExtents)
{
    PiezoDocument();
    Loop().RefreshGraph();
    float maxG = 0, maxB = 0, minB = 0;
    // The loop's extents are computed here straight from the plotted points of the 200-point
    // sweep; the minimum of G starts at 0.
    for (int point = 0; point < 200; ++point) {
        maxG = std::max(maxG, Loop().sgGraph->XData(0, point));
        maxB = std::max(maxB, Loop().sgGraph->YData(0, point));
        minB = std::min(minB, Loop().sgGraph->YData(0, point));
    }
    const frmGvsB::LoopExtents& e = Loop().Extents();
    EXPECT_FLOAT_EQ(e.dblMaxG, maxG);
    EXPECT_EQ(e.dblMinG, 0) << "conductance is never negative: the axis starts at 0";
    EXPECT_FLOAT_EQ(e.dblMaxB, maxB);
    EXPECT_FLOAT_EQ(e.dblMinB, minB);
    ASSERT_GT(e.dblMaxB, 0);
    ASSERT_LT(e.dblMinB, 0);
    chart::SciGraph& chart = *Loop().sgGraph;
    // Each axis is padded by 5% of its span on both sides; for example, maxG 0.01 with minG 0
    // gives dG 0.01 and an X axis from -0.0005 to 0.0105.
    const double dG = e.dblMaxG - e.dblMinG, dB = e.dblMaxB - e.dblMinB;
    EXPECT_DOUBLE_EQ(chart.ManualMaxX(), e.dblMaxG + 0.05 * dG);
    EXPECT_DOUBLE_EQ(chart.ManualMinX(), -0.05 * dG);
    // The Y range is read for working axis 0, so that axis is selected first.
    chart.setWorkingAxis(0);
    EXPECT_DOUBLE_EQ(chart.ManualMaxY(), e.dblMaxB + 0.05 * dB);
    EXPECT_DOUBLE_EQ(chart.ManualMinY(), e.dblMinB - 0.05 * dB);
}

// Another kind than impedance or reactance leaves the points as they were; an
// impedance document without points empties them. Both collapse the axes to
// 0 .. 0, which the chart still draws.
TEST_F(AdmittanceLoopTest, AnEmptyLoopOrAnotherKindDrawsEmptyAxes)
{
    PiezoDocument();
    Loop().RefreshGraph();
    // The conductance at point 100 of the piezo loop is kept so each case can tell whether the
    // points survived.
    const float piezoG = Loop().sgGraph->XData(0, 100);
    ASSERT_GT(piezoG, 0);
    struct Case {
        std::int16_t kind;
        bool pointsKept;
    };
    // An amplitude document leaves the piezo points in place, while an empty impedance document
    // empties them.
    for (const Case& c : {Case{TestType::Amplitude, true}, Case{TestType::Impedance, false}}) {
        NewDocument(c.kind);
        Loop().RefreshGraph();
        chart::SciGraph& chart = *Loop().sgGraph;
        EXPECT_EQ(chart.XData(0, 100) == piezoG, c.pointsKept) << c.kind;
        chart.setWorkingAxis(0);
        // Both cases collapse the manual range to 0 .. 0 on both axes.
        EXPECT_EQ(chart.ManualMinX(), 0) << c.kind;
        EXPECT_EQ(chart.ManualMaxX(), 0) << c.kind;
        EXPECT_EQ(chart.ManualMinY(), 0) << c.kind;
        EXPECT_EQ(chart.ManualMaxY(), 0) << c.kind;
        Loop().show(main.get());
        // The chart is grabbed after a resize so an image of the shown window exists even with
        // empty axes.
        chart.resize(400, 400);
        EXPECT_FALSE(chart.grab().toImage().isNull()) << c.kind;
        Loop().hide();
    }
}

TEST_F(AdmittanceLoopTest, ABurstOfRefreshesRunsOneResonanceSearch)
{
    PiezoDocument();
    // Counts restart here so the Init calls of the fixture's setup do not count.
    link->ResetCounts();
    for (int i = 0; i < 5; ++i)
        Loop().RefreshGraph();
    // The refreshes only restart the timer, so no search has run yet, though each refresh has
    // rebuilt the loop.
    EXPECT_EQ(link->Count(Link::Peak), 0) << "the search waits for the timer";
    EXPECT_EQ(link->Count(Link::Init), 5) << "every refresh rebuilds the loop";
    ASSERT_TRUE(WaitForPeakSearch());
    // One timer run searches each of the ten pens once, so five refreshes give ten searches, not
    // fifty.
    EXPECT_EQ(link->Count(Link::Peak), 10);
    Loop().RefreshGraph();
    ASSERT_TRUE(WaitForPeakSearch());
    // A later refresh runs one more search of all ten pens.
    EXPECT_EQ(link->Count(Link::Peak), 20);
}

// The points of a running sweep reach the loop only while it is shown, with one
// refresh for a burst of points; a closed or hidden loop is not touched, and
// showing it brings it up to date.
TEST_F(AdmittanceLoopTest, ASweepRefreshesOnlyAShownLoopOncePerBurst)
{
    enum class LoopWindow { Closed, Hidden, Shown };
    struct Case {
        const char* name;
        LoopWindow window;
        int refreshes;
    };
    const Case cases[] = {
        {"closed", LoopWindow::Closed, 0},
        {"loaded and hidden", LoopWindow::Hidden, 0},
        {"shown", LoopWindow::Shown, 1},
    };
    // Instance 0 can be opened, so OpenFirstDeviceFound connects the link the sweep arrives
    // through.
    link->openableInstances = {0};
    main->OpenFirstDeviceFound();
    constexpr int kPoints = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmDocument* doc = NewDocument(TestType::Impedance);
        // For the hidden and shown cases the loop is loaded and its first search finished before
        // the sweep arrives.
        if (c.window != LoopWindow::Closed) {
            Loop().RefreshGraph();
            ASSERT_TRUE(WaitForPeakSearch());
        }
        if (c.window == LoopWindow::Shown)
            Loop().show(main.get());
        // Counts restart so only calls caused by the sweep are seen.
        link->ResetCounts();

        // The whole sweep arrives in one read, as from a fast instrument.
        std::string sweep = Record('D', 0, 0, 90000, 110000, 0);
        for (int i = 0; i < kPoints; ++i) {
            // The frequencies are spread evenly from 90000 to 110000 Hz over 200 points; the
            // simulated instrument gives each one's impedance and phase, and the phase goes in as
            // its size and its sign.
            const double frequency = 90000 + 20000.0 * i / (kPoints - 1);
            double ohms = 0, phase = 0;
            sim::Instrument::impedanceOf({}, frequency, ohms, phase);
            sweep += Record('F', 1, frequency, ohms, std::fabs(phase), phase < 0 ? -1 : 1, i);
        }
        link->Receive(sweep + Record('E', 0, 0, 90000, 110000, 0));
        ASSERT_NE(doc->sgGraph->YData(doc->gCurrentPen, kPoints - 1), NoDataValue) << "the sweep is in the document";
        EXPECT_EQ(link->Count(Link::Init), 0) << "no refresh while the points arrive";
        // Waits up to five seconds until the loop is unloaded or both its timers have stopped, so
        // any refresh and search the sweep caused have finished.
        ASSERT_TRUE(testing_support::PumpUntil(
            [this] { return !Loop().isLoaded() || (!Loop().RefreshTimer->enabled() && !Loop().Timer->enabled()); },
            std::chrono::seconds(5)));
        // Only a shown loop gets a refresh, and only one for the whole burst of points.
        EXPECT_EQ(link->Count(Link::Init), c.refreshes);
        EXPECT_EQ(Loop().isLoaded(), c.window != LoopWindow::Closed);
        if (c.window == LoopWindow::Shown) {
            EXPECT_FALSE(LoopPointEmpty(0, kPoints - 1)) << "the refresh came after the last point";
            EXPECT_EQ(link->Count(Link::Peak), 10) << "and one resonance search after it";
        }

        // View > Admittance Loop shows the whole sweep.
        script.operate([this](const forms::ModalRequest&) {
            EXPECT_FALSE(LoopPointEmpty(0, 0));
            EXPECT_FALSE(LoopPointEmpty(0, kPoints - 1));
            Loop().unload();
        });
        main->mnuGvsB_Click();
        // Clearing the modified flag and allowing document unloads lets the document close without
        // a question, so the next case starts with a fresh one.
        doc->gbfModified = false;
        MainModule::gbfAllowDocumentUnload = true;
        doc->unload();
        MainModule::gbfAllowDocumentUnload = false;
    }
}

TEST_F(AdmittanceLoopTest, TheStatusBarReadsOutTheResonanceAndThePointUnderThePointer)
{
    frmDocument* doc = PiezoDocument();
    // Pen 2 gets only 20 points, too few for a resonance, so it serves for the N/A read-out below.
    SweepPiezo(doc, 2, 20);   // too few points for a resonance
    doc->gCurrentPen = 0;
    Loop().RefreshGraph();
    ASSERT_TRUE(WaitForPeakSearch());
    const PeakInfo& peak = Loop().Peak(0);
    ASSERT_TRUE(peak.bfPeakValid);
    // The found resonance must lie within 0.5% of the model's series resonance.
    EXPECT_NEAR(peak.dblResonantFrequency, SeriesResonance(), 0.005 * SeriesResonance());
    using AnalysisResultLine::Number;
    EXPECT_EQ(Panel(frmGvsB::PanelPen), "1");
    EXPECT_EQ(Panel(frmGvsB::PanelF1), "F1:" + Number(peak.dblUpper3dBFrequency) + " Hz");
    EXPECT_EQ(Panel(frmGvsB::PanelF2), "F2:" + Number(peak.dblLower3dBFrequency) + " Hz");
    EXPECT_EQ(Panel(frmGvsB::PanelFr), "Fr:" + Number(peak.dblResonantFrequency) + " Hz");
    EXPECT_EQ(Panel(frmGvsB::PanelZr), "Zr:" + Number(peak.dblResonantImpedance) + " Ohms");
    EXPECT_EQ(Panel(frmGvsB::PanelQ), "Q:" + Number(peak.dblQFactor));
    // The resonant frequency is about 100 kHz, so its text carries a thousands separator.
    EXPECT_TRUE(Panel(frmGvsB::PanelFr).contains(',')) << "a figure of 100 kHz carries digit grouping";

    Loop().sgGraph_DataPointHover(2, 10);
    EXPECT_EQ(Loop().CurrentPen(), 2);
    // The hover shows the pen number through the sign-keeping text, with a leading blank for a
    // positive number.
    EXPECT_EQ(Panel(frmGvsB::PanelPen), " 3");
    for (int panel : {frmGvsB::PanelF1, frmGvsB::PanelF2, frmGvsB::PanelFr, frmGvsB::PanelZr, frmGvsB::PanelQ})
        EXPECT_TRUE(Panel(panel).endsWith(":N/A")) << Panel(panel).toStdString();
    // The frequency panel reads the document's X value for pen 2 at point 10.
    EXPECT_EQ(Panel(frmGvsB::PanelFrequency), "F:" + Number(doc->sgGraph->XData(2, 10)) + " Hz");
    // The sign-keeping text is rebuilt here apart from the window to check the G and B panels.
    const auto signKeeping = [](float value) { return QString::fromStdString(r41::signedNumberText(value)); };
    EXPECT_EQ(Panel(frmGvsB::PanelG), "G:" + signKeeping(Loop().sgGraph->XData(2, 10)) + " S");
    EXPECT_EQ(Panel(frmGvsB::PanelB), "B:" + signKeeping(Loop().sgGraph->YData(2, 10)) + " S");

    // A point outside the tables changes nothing.
    for (auto [subset, point] : {std::pair{10, 0}, std::pair{-1, 0}, std::pair{0, 1024}, std::pair{0, -1}}) {
        Loop().sgGraph_DataPointHover(subset, point);
        EXPECT_EQ(Loop().CurrentPen(), 2);
        EXPECT_EQ(Panel(frmGvsB::PanelPen), " 3");
    }
}

TEST_F(AdmittanceLoopTest, ZoomHistoryUndoRedoAndANewZoomAfterUndo)
{
    PiezoDocument();
    Loop().RefreshGraph();
    chart::SciGraph& chart = *Loop().sgGraph;
    // With an empty history Undo starts greyed.
    EXPECT_EQ(MenuState(frmGvsB::UndoZoomItem), ChartCode::MenuGreyed);
    Zoom(0.001, 0.009);
    Zoom(0.002, 0.008);
    EXPECT_EQ(Loop().Zooms().Count(), 2);
    EXPECT_EQ(MenuState(frmGvsB::UndoZoomItem), ChartCode::MenuShown);
    EXPECT_EQ(MenuState(frmGvsB::RedoZoomItem), ChartCode::MenuGreyed);

    // Two zooms, then undo: the first zoom's window, with its minimum of 0.001, comes back; a
    // second undo reaches position 0 and the full view.
    Loop().UndoZoom();
    EXPECT_DOUBLE_EQ(chart.ZoomMinX(), 0.001);
    Loop().UndoZoom();
    EXPECT_EQ(Loop().Zooms().Position(), 0);
    EXPECT_FALSE(chart.ZoomActive()) << "back to the full view";
    EXPECT_EQ(MenuState(frmGvsB::UndoZoomItem), ChartCode::MenuGreyed);
    EXPECT_EQ(MenuState(frmGvsB::RedoZoomItem), ChartCode::MenuShown);
    // Redo from position 0 brings back the first zoom, 0.001 to 0.009.
    Loop().sgGraph_CustomMenuChosen(frmGvsB::RedoZoomItem, 0);
    EXPECT_TRUE(chart.ZoomActive());
    EXPECT_DOUBLE_EQ(chart.ZoomMinX(), 0.001);
    EXPECT_DOUBLE_EQ(chart.ZoomMaxX(), 0.009);

    // Zooming at position 1 drops the second zoom and appends the new one, so the count stays 2
    // and the position becomes 2.
    Zoom(0.003, 0.004);
    EXPECT_EQ(Loop().Zooms().Count(), 2) << "the node after the position was dropped";
    EXPECT_EQ(Loop().Zooms().Position(), 2);
    Loop().RefreshGraph();
    EXPECT_EQ(Loop().Zooms().Count(), 2) << "a refresh keeps the zoom history";

    // Zoom Extents empties the history and leaves Redo greyed.
    Loop().sgGraph_CustomMenuChosen(frmGvsB::ZoomExtents, 0);
    EXPECT_EQ(Loop().Zooms().Count(), 0);
    EXPECT_FALSE(chart.ZoomActive());
    EXPECT_EQ(MenuState(frmGvsB::RedoZoomItem), ChartCode::MenuGreyed);

    Zoom(0.001, 0.002);
    // An unload and a new refresh load the window again with an empty history.
    Loop().unload();
    Loop().RefreshGraph();
    EXPECT_EQ(Loop().Zooms().Count(), 0) << "loading again starts a new history";
}

TEST_F(AdmittanceLoopTest, ThePopUpMenuMarksPointsAndClosesTheWindow)
{
    PiezoDocument();
    Loop().RefreshGraph();
    chart::SciGraph& chart = *Loop().sgGraph;
    // The menu texts follow the order of the menu items, and the reactance item stays hidden.
    EXPECT_EQ(chart.CustomMenuText(frmGvsB::ExportImage), "Export image");
    EXPECT_EQ(chart.CustomMenu(frmGvsB::ReactanceMenu, 0), ChartCode::MenuHidden);
    Loop().sgGraph_CustomMenuChosen(frmGvsB::MarkDataPoints, 0);
    EXPECT_TRUE(chart.MarkDataPoints());
    // The menu state reads 1 when checked and 0 when unchecked; two choices toggle marking on and
    // off again.
    EXPECT_EQ(chart.CustomMenuState(frmGvsB::MarkDataPoints, 0), 1);
    Loop().sgGraph_CustomMenuChosen(frmGvsB::MarkDataPoints, 0);
    EXPECT_FALSE(chart.MarkDataPoints());
    EXPECT_EQ(chart.CustomMenuState(frmGvsB::MarkDataPoints, 0), 0);

    // The script cancels the export dialog as soon as it shows, so the modal call returns.
    script.operate([](const forms::ModalRequest& request) {
        EXPECT_EQ(request.form, &forms::the<frmExportImage>());
        forms::the<frmExportImage>().cmdCancel_Click();
    });
    Loop().sgGraph_CustomMenuChosen(frmGvsB::ExportImage, 0);

    Loop().sgGraph_CustomMenuChosen(frmGvsB::CloseWindow, 0);
    EXPECT_FALSE(Loop().isLoaded());
}

TEST_F(AdmittanceLoopTest, PrintImageWritesTheLoopToThePrinter)
{
    const QString pdf = TempFolder("loop-print") + "/loop.pdf";
    // The only printer writes a PDF to the temporary file, so the print can be checked on disk.
    printing::PrinterDescription printer{"Loop PDF", "pdf", "FILE:", true, true, true, pdf};
    printing::Printers::setSource(
        std::make_unique<printing::FixedPrinterSource>(std::vector<printing::PrinterDescription>{printer}));
    PiezoDocument();
    Loop().RefreshGraph();
    // The print dialog must be owned by the loop and hold the loop's chart before OK prints it.
    script.operate([this](const forms::ModalRequest& request) {
        frmPrintDialog& print = forms::the<frmPrintDialog>();
        EXPECT_EQ(request.form, &print);
        EXPECT_EQ(print.owner(), &Loop());
        EXPECT_EQ(print.gGraphToPrint.data(), Loop().sgGraph.get());
        print.BtnOK_Click();
    });
    Loop().sgGraph_CustomMenuChosen(frmGvsB::PrintImage, 0);
    ASSERT_TRUE(QFile::exists(pdf));

    const QString page = TempFolder("loop-page") + "/page";
    QProcess render;
    // pdftoppm renders the single page as a PNG at 30 dpi; more than three distinct colours means
    // something other than a blank page was printed.
    render.start("pdftoppm", {"-png", "-r", "30", "-singlefile", pdf, page});
    ASSERT_TRUE(render.waitForFinished(30000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QImage image(page + ".png");
    EXPECT_GT(testing_support::DistinctColours(image), 3) << "the page shows the loop, not a blank sheet";
}

// Esc or the menu's Close Window: while a script runs the test question
// decides, unless the script itself closes the window.
TEST_F(AdmittanceLoopTest, ClosingWhileAScriptRunsAsksTheTestQuestion)
{
    struct Case {
        bool scriptRunning, unloadOK;
        int answer;   // 0: no question expected
        bool closes;
    };
    // Only a running script with gbfUnloadOK false asks the question: answer 2 keeps the window
    // and answer 1 closes it, while an unload the script allows, or no running script at all,
    // closes it without a question.
    const Case cases[] = {
        {true, false, 2, false},   // Cancel keeps the script running and the window open
        {true, false, 1, true},
        {true, true, 0, true},
        {false, false, 0, true},
    };
    PiezoDocument();
    for (const Case& c : cases) {
        Loop().RefreshGraph();
        Loop().show(main.get());
        MainModule::gbfScriptRunning = c.scriptRunning;
        Loop().gbfUnloadOK = c.unloadOK;
        forms::testing::ModalScript answers;
        if (c.answer)
            answers.button(c.answer);
        // 27 is the code of Esc.
        int escape = 27;
        Loop().Form_KeyPress(escape);
        EXPECT_EQ(Loop().isLoaded(), !c.closes) << c.scriptRunning << c.unloadOK << c.answer;
        if (c.answer) {
            ASSERT_EQ(answers.seen().size(), 1u);
            EXPECT_EQ(answers.seen()[0].title, "Abort test?");
        }
        // The flag is reset and the window unloaded so each case starts with a fresh loop.
        MainModule::gbfScriptRunning = false;
        Loop().unload();
    }
}

TEST_F(AdmittanceLoopTest, CommandsShowTheLoopOnlyForImpedanceAndReactanceDocuments)
{
    NewDocument(TestType::Amplitude);
    main->mnuGvsB_Click();
    EXPECT_FALSE(Loop().isVisible());
    // On an amplitude document neither the chart menu's loop item nor its analysis item opens
    // anything.
    main->ActiveDocument()->sgGraph_CustomMenuChosen(GraphMenuItem::AdmittanceLoop, 0);
    main->ActiveDocument()->sgGraph_CustomMenuChosen(GraphMenuItem::PztAnalysis, 0);
    EXPECT_TRUE(script.seen().empty()) << "nothing opens for an amplitude document";

    frmDocument* doc = PiezoDocument();
    // Each showing must be owned by the main window and captioned after the document before the
    // script closes it.
    const auto closeLoop = [this, doc](const forms::ModalRequest& request) {
        EXPECT_EQ(request.form, &Loop());
        EXPECT_EQ(Loop().owner(), main.get());
        EXPECT_EQ(Loop().caption(), "Admittance loop for " + doc->caption());
        Loop().unload();
    };
    script.operate(closeLoop);
    main->mnuGvsB_Click();
    script.operate(closeLoop);
    doc->sgGraph_CustomMenuChosen(GraphMenuItem::AdmittanceLoop, 0);
    script.operate([](const forms::ModalRequest& request) {
        EXPECT_EQ(request.form, &forms::the<frmAnalysis>());
        forms::the<frmAnalysis>().cmdOK_Click();
    });
    doc->sgGraph_CustomMenuChosen(GraphMenuItem::PztAnalysis, 0);
    // No pending operation is left, so every scripted window did show.
    EXPECT_EQ(script.pending(), 0u);
}

}  // namespace
