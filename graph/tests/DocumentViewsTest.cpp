// Chart set-up and the views of each document kind: axis labels, scales, drawn
// subsets and the ticks of the pop-up menu.
#include "TarnveilFixture.h"

#include <set>

namespace {

class DocumentViewsTest : public TarnveilFixture {
protected:
    // Makes the axis the chart's working axis to read its Y label, then sets axis 0 back, so a
    // test that reads ManualMinY or a similar value right after without choosing an axis reads
    // axis 0.
    static QString label(frmDocument* doc, int axis)
    {
        doc->sgGraph->setWorkingAxis(axis);
        const QString text = doc->sgGraph->YAxisLabel();
        doc->sgGraph->setWorkingAxis(0);
        return text;
    }
    // The subsets come back as a set, so the comparison ignores their order and any repeat.
    static std::set<int> drawn(frmDocument* doc)
    {
        const std::vector<int> subsets = doc->DrawnSubsets();
        return {subsets.begin(), subsets.end()};
    }
    // Subsets of every pen at the given offsets.
    static std::set<int> pens(std::initializer_list<int> offsets)
    {
        std::set<int> subsets;
        // Ten pens, 0 to 9, each added at every offset: pens({0, 30}) gives 0–9 and 30–39, twenty
        // subsets in all.
        for (int p = 0; p < 10; ++p)
            for (int offset : offsets)
                subsets.insert(p + offset);
        return subsets;
    }
    // The tests read 1 as the ticked entry and 0 as an unticked one; entries are counted from 1.
    static int tick(frmDocument* doc, int item, int entry) { return doc->sgGraph->CustomMenuState(item, entry); }
};

TEST_F(DocumentViewsTest, NewAmplitudeDocumentDefaults)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    EXPECT_EQ(doc->sgGraph->XAxisLabel(), AxisLabel::Frequency);
    EXPECT_EQ(doc->sgGraph->XAxisScaleControl(), 2);
    EXPECT_EQ(doc->graphGetPhaseView(), 2);
    EXPECT_EQ(label(doc, 0), AxisLabel::AmplitudeGain);
    EXPECT_EQ(label(doc, 1), AxisLabel::Unused);
    EXPECT_EQ(label(doc, 2), AxisLabel::Unused);
    EXPECT_EQ(label(doc, 3), AxisLabel::Phase);
    // Equality with pens({0, 30}) means a new amplitude document draws every pen at offsets 0 and
    // 30 and nothing at 10 or 20.
    EXPECT_EQ(drawn(doc), pens({0, 30}));
    chart::SciGraph& chart = *doc->sgGraph;
    chart.setWorkingAxis(0);
    EXPECT_EQ(chart.ManualScaleControlY(), 3);
    EXPECT_DOUBLE_EQ(chart.ManualMinY(), -90);
    EXPECT_DOUBLE_EQ(chart.ManualMaxY(), 10);
    // Axis 1 holds axis 0's range turned over: [-90, 10] becomes [-10, 90], each bound negated and
    // the two swapped.
    chart.setWorkingAxis(1);
    EXPECT_DOUBLE_EQ(chart.ManualMinY(), -10);
    EXPECT_DOUBLE_EQ(chart.ManualMaxY(), 90);
    EXPECT_EQ(tick(doc, GraphMenuItem::PhaseMenu, 2), 1);
    EXPECT_EQ(chart.CustomMenu(GraphMenuItem::PztAnalysis, 0), ChartCode::MenuHidden);
    EXPECT_EQ(chart.CustomMenu(GraphMenuItem::AdmittanceLoop, 0), ChartCode::MenuHidden);
    // The first field names the menu and the entries follow, so entry 1 is Gain and entry 2 is
    // Loss, the one the alternate view ticks.
    EXPECT_EQ(chart.CustomMenuText(GraphMenuItem::ViewMenu), "Amplitude|Gain|Loss");
    // Setting up the views of a new document leaves it unmodified, unlike the graphSetPhase call
    // in PhaseViewsOfImpedanceDocument.
    EXPECT_FALSE(doc->gbfModified);
}

TEST_F(DocumentViewsTest, NewImpedanceDocumentDefaults)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    chart::SciGraph& chart = *doc->sgGraph;
    EXPECT_EQ(label(doc, 0), AxisLabel::Impedance);
    EXPECT_EQ(label(doc, 3), AxisLabel::Phase);
    EXPECT_EQ(drawn(doc), pens({0, 30}));
    chart.setWorkingAxis(0);
    EXPECT_EQ(chart.YAxisScaleControl(), 2);
    EXPECT_DOUBLE_EQ(chart.ManualMinY(), 0.01);
    EXPECT_DOUBLE_EQ(chart.ManualMaxY(), 999999);
    // Axis 1 holds the reciprocals of axis 0's bounds, swapped: 1/999999 at the bottom and 1/0.01
    // = 100 at the top.
    chart.setWorkingAxis(1);
    EXPECT_DOUBLE_EQ(chart.ManualMinY(), 1 / 999999.0);
    EXPECT_DOUBLE_EQ(chart.ManualMaxY(), 100);
    EXPECT_EQ(tick(doc, GraphMenuItem::PhaseMenu, 1), 1);
    EXPECT_EQ(tick(doc, GraphMenuItem::PhaseMenu, 2), 0);
    EXPECT_EQ(chart.CustomMenuText(GraphMenuItem::PhaseMenu), "Phase|360|Off");
    EXPECT_EQ(chart.CustomMenu(GraphMenuItem::Paste, 0), ChartCode::MenuGreyed);
}

TEST_F(DocumentViewsTest, NewReactanceDocumentShowsSusceptanceWithConductance)
{
    frmDocument* doc = NewDocument(TestType::Reactance);
    chart::SciGraph& chart = *doc->sgGraph;
    // A reactance document starts on the alternate subsets with giDisplayRG at 2: susceptance on
    // axis 1 and conductance on axis 2, drawn from subsets 10–29.
    EXPECT_TRUE(doc->gbfAltSubset);
    EXPECT_EQ(doc->giDisplayRG, 2);
    EXPECT_EQ(chart.XAxisScaleControl(), 2);
    EXPECT_EQ(label(doc, 0), AxisLabel::Unused);
    EXPECT_EQ(label(doc, 1), AxisLabel::Susceptance);
    EXPECT_EQ(label(doc, 2), AxisLabel::Conductance);
    EXPECT_EQ(label(doc, 3), AxisLabel::Unused);
    EXPECT_EQ(drawn(doc), pens({10, 20}));
    for (int axis = 0; axis < 4; ++axis) {
        chart.setWorkingAxis(axis);
        EXPECT_EQ(chart.ManualScaleControlY(), 0) << axis;
    }
    EXPECT_EQ(tick(doc, GraphMenuItem::PhaseMenu, 2), 1);
    EXPECT_EQ(chart.CustomMenu(GraphMenuItem::ViewMenu, 0), ChartCode::MenuHidden);

    // graphSetRG(1) clears the alternate flag and moves the document to reactance on axis 0 and
    // resistance on axis 3, drawn at offsets 0 and 30.
    doc->graphSetRG(1);
    EXPECT_FALSE(doc->gbfAltSubset);
    EXPECT_EQ(label(doc, 0), AxisLabel::Reactance);
    EXPECT_EQ(label(doc, 1), AxisLabel::Unused);
    EXPECT_EQ(label(doc, 3), AxisLabel::Resistance);
    EXPECT_EQ(drawn(doc), pens({0, 30}));
}

TEST_F(DocumentViewsTest, PhaseViewsOfImpedanceDocument)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    // Phase view 1 draws offsets 0 and 20, puts the phase on axis 2 and marks the document
    // modified.
    doc->graphSetPhase(1);
    EXPECT_EQ(drawn(doc), pens({0, 20}));
    EXPECT_EQ(label(doc, 2), AxisLabel::Phase);
    EXPECT_EQ(tick(doc, GraphMenuItem::PhaseMenu, 1), 1);
    EXPECT_TRUE(doc->gbfModified);
    // Phase view 0 leaves only the offset-0 subsets, and the menu ticks its second entry.
    doc->graphSetPhase(0);
    EXPECT_EQ(drawn(doc), pens({0}));
    EXPECT_EQ(tick(doc, GraphMenuItem::PhaseMenu, 2), 1);
    // Out of range: stored, nothing else changes.
    doc->graphSetPhase(7);
    EXPECT_EQ(doc->graphGetPhaseView(), 7);
    EXPECT_EQ(drawn(doc), pens({0}));
}

TEST_F(DocumentViewsTest, AlternateViewAndHiddenPens)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    // The pen is hidden before the view switches, and the switch keeps it hidden: subsets 14 and
    // 34, pen 4 at both offsets, are left out.
    doc->UpdatePenHide(4, true);
    doc->graphSetAlternateView(true);
    EXPECT_EQ(label(doc, 1), AxisLabel::AmplitudeLoss);
    EXPECT_EQ(label(doc, 0), AxisLabel::Unused);
    std::set<int> expected = pens({10, 30});
    expected.erase(14);
    expected.erase(34);
    EXPECT_EQ(drawn(doc), expected);
    EXPECT_EQ(tick(doc, GraphMenuItem::ViewMenu, 2), 1);
    EXPECT_EQ(tick(doc, GraphMenuItem::ViewMenu, 1), 0);
}

TEST_F(DocumentViewsTest, AmplitudeScaleTurnsTheLossAxisOver)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    // The arguments go in as top then bottom: axis 0 gets [-40, 20] and the loss axis its negation
    // turned over, [-20, 40].
    doc->graphSetAmpScale(20, -40);
    chart::SciGraph& chart = *doc->sgGraph;
    chart.setWorkingAxis(0);
    EXPECT_DOUBLE_EQ(chart.ManualMinY(), -40);
    EXPECT_DOUBLE_EQ(chart.ManualMaxY(), 20);
    chart.setWorkingAxis(1);
    EXPECT_DOUBLE_EQ(chart.ManualMinY(), -20);
    EXPECT_DOUBLE_EQ(chart.ManualMaxY(), 40);
}

TEST_F(DocumentViewsTest, PopupMenuChoicesSwitchViews)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->sgGraph_CustomMenuChosen(GraphMenuItem::ViewMenu, 2);
    EXPECT_TRUE(doc->gbfAltSubset);
    doc->sgGraph_CustomMenuChosen(GraphMenuItem::PhaseMenu, 2);
    EXPECT_EQ(doc->graphGetPhaseView(), 0);
    // The choice is ignored and the view stays 0.
    doc->sgGraph_CustomMenuChosen(GraphMenuItem::PhaseMenu, 3);   // impedance has two entries
    EXPECT_EQ(doc->graphGetPhaseView(), 0);
    // Entry 1 maps to phase view 2, as entry 2 mapped to view 0.
    doc->sgGraph_CustomMenuChosen(GraphMenuItem::PhaseMenu, 1);
    EXPECT_EQ(doc->graphGetPhaseView(), 2);
}

TEST_F(DocumentViewsTest, SavedViewDefaultsApply)
{
    // The saved defaults are read when a document is made, so they go into the settings first;
    // each differs from the amplitude defaults checked above (phase view 2, X scale control 2, Y
    // scale control 3).
    AppSettings().set("Amplitude", "PhaseGraph", "1");
    AppSettings().set("Amplitude", "AxisScaleLin", "True");
    AppSettings().set("Amplitude", "AxisScaleAuto", "True");
    frmDocument* doc = NewDocument(TestType::Amplitude);
    EXPECT_EQ(doc->graphGetPhaseView(), 1);
    EXPECT_TRUE(doc->graphGetFrequncyView());
    EXPECT_EQ(doc->sgGraph->XAxisScaleControl(), 1);
    doc->sgGraph->setWorkingAxis(0);
    EXPECT_EQ(doc->sgGraph->ManualScaleControlY(), 0);
    EXPECT_EQ(tick(doc, GraphMenuItem::PhaseMenu, 1), 1);
}

}  // namespace
