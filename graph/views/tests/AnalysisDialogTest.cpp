// The piezo resonance analysis dialog: the figures of each pen, the line Add
// writes for each choice of figures and pens, Remove, the stored choices and
// the commands that show it.
#include "ViewsFixture.h"

#include "views/AnalysisResultLine.h"
#include "views/AnalysisResultStore.h"
#include "views/frmAnalysis.h"

#include "instrument/frmDevice.h"

#include "quillon/EngineeringScale.h"

#include <functional>

namespace {

using AnalysisResultLine::Number;

class AnalysisDialogTest : public ViewsFixture {
protected:
    frmAnalysis& Dialog() { return forms::the<frmAnalysis>(); }

    // Shows the dialog as the chart's pop-up menu does, lets `work` operate
    // it, then closes it with OK.
    void RunDialog(const std::function<void(frmAnalysis&)>& work)
    {
        // The scripted operation first checks that the analysis dialog was shown, runs `work` on
        // it, then presses OK; the dialog must be unloaded afterwards.
        script.operate([this, work](const forms::ModalRequest& request) {
            ASSERT_EQ(request.form, &Dialog());
            work(Dialog());
            Dialog().cmdOK_Click();
        });
        // The dialog is opened through the active document's chart menu, as a user would.
        main->ActiveDocument()->sgGraph_CustomMenuChosen(GraphMenuItem::PztAnalysis, 0);
        EXPECT_FALSE(Dialog().isLoaded());
    }

    static void Tick(frmAnalysis& dialog, std::initializer_list<bool> boxes)
    {
        // The boxes are in the order F1, F2, Fr, Zr, Q, Clf; fewer values than boxes leave the
        // rest as they are.
        QCheckBox* all[] = {dialog.chkF1.get(), dialog.chkF2.get(), dialog.chkFr.get(),
                            dialog.chkZr.get(), dialog.chkQ.get(),  dialog.chkClf.get()};
        int i = 0;
        for (bool on : boxes)
            all[i++]->setChecked(on);
    }

    // What the link control finds for a pen of the document, computed apart
    // from the dialog.
    struct Figures {
        bool resonance = false, capacitance = false;
        double upper = 0, lower = 0, fr = 0, zr = 0, q = 0, farads = 0, measuredAt = 0;
    };
    static Figures Reference(frmDocument* doc, int pen)
    {
        OfflineDeviceLink link;
        const chart::SciGraph& chart = *doc->sgGraph;
        // Points are fed in order up to the first zero frequency or point 1024, each with its
        // impedance and the phase held in subset pen + 30.
        for (int i = 0; i < 1024 && chart.XData(pen, i) != 0; ++i)
            link.CalcSeriesXRGBPeak(chart.XData(pen, i), chart.YData(pen, i), chart.YData(pen + 30, i), pen, i);
        Figures f;
        // The resonance and capacitance searches run on the points just fed in; their success
        // flags tell whether the dialog should show figures for the pen.
        f.resonance = link.CalcPeak(pen, -1);
        f.upper = link.dblUpper3dBFrequency(), f.lower = link.dblLower3dBFrequency();
        f.fr = link.dblResonantFrequency(), f.zr = link.dblResonantImpedance(), f.q = link.dblQFactor();
        f.capacitance = link.CalcCapacitance(pen);
        f.farads = link.dblCapacitance(), f.measuredAt = link.dblCMeasureFreq();
        return f;
    }
    static QString Prefix(frmDocument* doc, int pen)
    {
        // For example, pen index 1 labelled "A" gives "2) [A] - ".
        return QString::number(pen + 1) + ") [" + doc->sgGraph->SubsetLabels(pen) + "] - ";
    }
    static QString CapacitanceText(frmDocument* doc, int pen)
    {
        const Figures f = Reference(doc, pen);
        // The capacitance text gives the measuring frequency in grouped digits and the farads in
        // engineering scale, then "F".
        return Prefix(doc, pen) + "Clf at " + Number(f.measuredAt) + " Hz = " +
               QString::fromStdString(EngineeringScale(f.farads)) + "F";
    }
    static QString Stored(frmDocument* doc)
    {
        // The result line lives in cell (0, 1) of the info table, and must match what
        // AnalysisResultStore reads as the caption.
        doc->sgGraph->setWorkingTable(ChartTable::InfoTable);
        EXPECT_EQ(doc->sgGraph->TAText(0, 1), AnalysisResultStore::Caption(*doc->sgGraph));
        return doc->sgGraph->TAText(0, 1);
    }

    // Pen 1 too short for a resonance but with a capacitance; pens 2 and 3
    // whole sweeps of two resonators; the others empty.
    frmDocument* ThreePens(std::int16_t kind = TestType::Impedance)
    {
        frmDocument* doc = NewDocument(kind);
        // Pen 1 gets 20 points, enough for a capacitance but not for a resonance; pen 3 is a
        // second resonator with c1 of 150 pF, swept from 100000 to 130000 Hz.
        SweepPiezo(doc, 0, 20);
        SweepPiezo(doc, 1, 200);
        sim::DeviceUnderTest stiffer;
        stiffer.c1 = 150e-12;
        SweepPiezo(doc, 2, 200, 100000, 130000, stiffer);
        // The flag is cleared so each test sees whether the dialog itself marks the document.
        doc->gbfModified = false;
        return doc;
    }
};

TEST_F(AnalysisDialogTest, WithDefaultChoicesAddWritesZrQAndTheFirstCapacitance)
{
    frmDocument* doc = ThreePens();
    RunDialog([&](frmAnalysis& d) {
        EXPECT_EQ(d.window()->windowTitle(), "Piezoelectric Transducer Analysis - Add results to graph");
        // Pen 1 has no resonance, so its option is disabled and the preselection falls to pen 2;
        // pen 4 is empty and has neither figure.
        EXPECT_EQ(d.lblPen[0]->text(), " 1");
        EXPECT_EQ(d.lblFr[0]->text(), "N/A");
        EXPECT_FALSE(d.optResParams[0]->isEnabled());
        EXPECT_TRUE(d.optResParams[1]->isChecked()) << "the first pen with a resonance";
        EXPECT_TRUE(d.optCap[0]->isChecked()) << "the first pen with a capacitance";
        EXPECT_TRUE(d.lblFr[1]->font().bold());
        EXPECT_EQ(d.lblFr[3]->text(), "N/A");
        EXPECT_EQ(d.lblCap[3]->text(), "N/A");
        EXPECT_FALSE(d.optCap[3]->isEnabled());
        d.cmdGraph_Click();
    });
    const Figures pen2 = Reference(doc, 1);
    ASSERT_TRUE(pen2.resonance);
    // The default choices write Zr and Q of pen 2, then " : " and the capacitance of pen 1.
    EXPECT_EQ(Stored(doc), Prefix(doc, 1) + "Zr:" + Number(pen2.zr) + " Ohms Q:" + Number(pen2.q) + " : " +
                               CapacitanceText(doc, 0));
    EXPECT_TRUE(doc->gbfModified);
}

// Which figures and pens go into the line: each row ticks the six boxes and
// picks the pens, and gives the line from the pens' own figures.
TEST_F(AnalysisDialogTest, TheLineForEachChoiceOfFiguresAndPens)
{
    frmDocument* doc = ThreePens();
    const Figures p2 = Reference(doc, 1), p3 = Reference(doc, 2);
    ASSERT_TRUE(p3.resonance);
    ASSERT_TRUE(p3.capacitance);
    struct Case {
        const char* name;
        // The six boxes come in the order Tick sets them.
        std::initializer_list<bool> boxes;   // F1, F2, Fr, Zr, Q, Clf
        int resonancePen, capacitancePen;    // -1: leave the preselection
        QString line;
    };
    const Case cases[] = {
        {"every figure", {true, true, true, true, true, false}, 2, -1,
         Prefix(doc, 2) + "F1:" + Number(p3.upper) + " Hz F2:" + Number(p3.lower) + " Hz Fr:" + Number(p3.fr) +
             " Hz Zr:" + Number(p3.zr) + " Ohms Q:" + Number(p3.q) + " "},
        {"Q alone keeps its blank", {false, false, false, false, true, false}, -1, -1,
         Prefix(doc, 1) + "Q:" + Number(p2.q) + " "},
        {"F2 and Fr of pen 3, capacitance of pen 2", {false, true, true, false, false, true}, 2, 1,
         Prefix(doc, 2) + "F2:" + Number(p3.lower) + " Hz Fr:" + Number(p3.fr) + " Hz : " + CapacitanceText(doc, 1)},
        {"capacitance alone", {false, false, false, false, false, true}, -1, 2, CapacitanceText(doc, 2)},
        {"nothing chosen", {false, false, false, false, false, false}, -1, -1,
         AnalysisResultStore::DefaultCaption},
    };
    for (const Case& c : cases) {
        // An earlier line is written before each case, so each case must replace it.
        AnalysisResultStore::Write(*doc->sgGraph, "an earlier result");
        doc->gbfModified = false;
        RunDialog([&](frmAnalysis& d) {
            Tick(d, c.boxes);
            // A pen of -1 leaves the dialog's preselection, which is pen 2 for the resonance and
            // pen 1 for the capacitance.
            if (c.resonancePen >= 0)
                d.optResParams[c.resonancePen]->setChecked(true);
            if (c.capacitancePen >= 0)
                d.optCap[c.capacitancePen]->setChecked(true);
            d.cmdGraph_Click();
        });
        EXPECT_EQ(Stored(doc), c.line) << c.name;
        EXPECT_TRUE(doc->gbfModified) << c.name;
    }
}

TEST_F(AnalysisDialogTest, RemoveRestoresTheDefaultCaptionAndMarksTheDocument)
{
    frmDocument* doc = ThreePens();
    // A 150-character line stands in the caption before Remove.
    AnalysisResultStore::Write(*doc->sgGraph, QString(150, QChar('r')));
    doc->gbfModified = false;
    RunDialog([](frmAnalysis& d) { d.cmdRemove_Click(); });
    EXPECT_EQ(Stored(doc), "Produced by Morvane Instruments");
    // Remove also empties the subset labels 20 to 29.
    for (int label = 20; label <= 29; ++label)
        EXPECT_EQ(doc->sgGraph->SubsetLabels(label), "") << label;
    EXPECT_TRUE(doc->gbfModified);
}

// Hidden pens get no figures; in the alternate view pens drawn through their
// subsets 10 to 19 count as shown; both kinds find the model's resonance.
TEST_F(AnalysisDialogTest, ShownPensOfBothKindsAreAnalysed)
{
    for (std::int16_t kind : {TestType::Impedance, TestType::Reactance}) {
        frmDocument* doc = ThreePens(kind);
        // Pen 3 is hidden and the alternate view is on, so pen 3 must show no figures while pen 2,
        // drawn through its alternate subset, still counts as shown.
        doc->UpdatePenHide(2, true);
        doc->graphSetAlternateView(true);
        RunDialog([&](frmAnalysis& d) {
            for (QLabel* label : {d.lblF1[2], d.lblF2[2], d.lblFr[2], d.lblZr[2], d.lblQ[2], d.lblCMF[2], d.lblCap[2]})
                EXPECT_EQ(label->text(), "N/A") << kind;
            // The figure is read back with the locale because it carries digit grouping.
            const double fr = QLocale().toDouble(d.lblFr[1]->text());
            EXPECT_NEAR(fr, SeriesResonance(), 0.005 * SeriesResonance()) << kind;
            EXPECT_NE(d.lblCap[1]->text(), "N/A") << kind;
        });
    }
}

TEST_F(AnalysisDialogTest, TheTickedFiguresAreReadUnderTheRunningTitleAndSavedUnderTheProgramName)
{
    forms::App::setTitle("Tarnveil 2");
    r41::SettingsStore running("Tarnveil 2");
    // The values are written to the store named after the running title; only "1" ticks a box, so
    // Clf's "2" leaves it clear.
    running.set("Analysis", "F1", "1");
    running.set("Analysis", "Zr", "0");
    running.set("Analysis", "Clf", "2");   // only "1" ticks a box
    NewDocument(TestType::Impedance);
    RunDialog([](frmAnalysis& d) {
        // F1 comes from the store and Q is ticked though the store holds nothing for it; Zr's "0"
        // and the missing keys leave the others clear.
        EXPECT_EQ(d.ChosenFigures().Bits(), AnalysisOptionFlags::F1 | AnalysisOptionFlags::Q);
        EXPECT_FALSE(d.chkClf->isChecked());
        d.chkFr->setChecked(true);
    });
    // The choices are saved to the program's own settings, with Fr now ticked, and never to the
    // running title's store.
    const r41::SettingsStore saved = AppSettings();
    const std::pair<const char*, const char*> expected[] = {{"F1", "1"}, {"F2", "0"}, {"Fr", "1"},
                                                            {"Zr", "0"}, {"Q", "1"},  {"Clf", "0"}};
    for (const auto& [key, value] : expected)
        EXPECT_EQ(saved.get("Analysis", key), value) << key;
    EXPECT_EQ(running.get("Analysis", "Fr", "unset"), "unset");
    // The title is put back so later tests run under the program's own title.
    forms::App::setTitle(MainModule::AppTitle);
}

TEST_F(AnalysisDialogTest, PztAnalysisNeedsAnImpedanceOrReactanceDocumentAndAnOpenLink)
{
    NewDocument(TestType::Amplitude);
    // On an amplitude document the command shows nothing.
    main->mnuAnalysis_Click();
    frmDocument* doc = NewDocument(TestType::Impedance);
    // The link is closed: the instrument selection comes first, and when it
    // opens nothing, the analysis does not show.
    script.operate([](const forms::ModalRequest& request) {
        EXPECT_EQ(request.title, "Select Instrument");
        forms::the<frmDevice>().cmdCancel->click();
    });
    main->mnuAnalysis_Click();
    EXPECT_FALSE(Dialog().isLoaded());

    // With instance 0 openable the link opens, so the command shows the analysis, owned by the
    // main window.
    device->openableInstances = {0};
    main->OpenFirstDeviceFound();
    script.operate([this](const forms::ModalRequest& request) {
        EXPECT_EQ(request.form, &Dialog());
        EXPECT_EQ(Dialog().owner(), main.get());
        int escape = 27;
        // Esc closes the dialog without adding anything, so the document stays unmodified.
        Dialog().Form_KeyPress(escape);
    });
    main->mnuAnalysis_Click();
    EXPECT_FALSE(Dialog().isLoaded());
    EXPECT_FALSE(doc->gbfModified);
}

}  // namespace
