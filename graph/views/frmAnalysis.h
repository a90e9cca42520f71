#pragma once

#include "AnalysisOptionFlags.h"

#include "forms/ControlArray.h"
#include "forms/Form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <array>
#include <optional>

class frmDocument;

// "Piezoelectric Transducer Analysis - Add results to graph": for each pen of
// the active impedance or reactance document its resonance (F1, F2, Fr, Zr,
// Q) and the capacitance at its most capacitive point, as the link control
// computes them from the points fed here; Add writes the chosen pens' figures
// into the document as its result line, Remove takes the line away. Each
// showing loads the window afresh and analyses the document; the ticked
// figures are kept in the settings section "Analysis".
class frmAnalysis : public forms::Form {
public:
    frmAnalysis();

    forms::ControlArray<QLabel> lblPen{this};
    forms::ControlArray<QLabel> lblF1{this};
    forms::ControlArray<QLabel> lblF2{this};
    forms::ControlArray<QLabel> lblFr{this};
    forms::ControlArray<QLabel> lblZr{this};
    forms::ControlArray<QLabel> lblQ{this};
    forms::ControlArray<QRadioButton> optResParams{this};
    forms::ControlArray<QLabel> lblCMF{this};
    forms::ControlArray<QLabel> lblCap{this};
    forms::ControlArray<QRadioButton> optCap{this};
    forms::Ctl<QCheckBox> chkF1{this};
    forms::Ctl<QCheckBox> chkF2{this};
    forms::Ctl<QCheckBox> chkFr{this};
    forms::Ctl<QCheckBox> chkZr{this};
    forms::Ctl<QCheckBox> chkQ{this};
    forms::Ctl<QCheckBox> chkClf{this};
    forms::Ctl<QPushButton> cmdRemove{this};
    forms::Ctl<QPushButton> cmdGraph{this};
    forms::Ctl<QPushButton> cmdOK{this};

    void cmdGraph_Click();
    void cmdRemove_Click();
    void cmdOK_Click();
    void Form_KeyPress(int& KeyAscii) override;

    // The figures whose boxes are ticked.
    AnalysisOptionFlags ChosenFigures();
    // A figure in the pen's colours and bold, or "N/A" in the dialog's own look.
    void ShowFigure(QLabel* label, const std::optional<QString>& figure, int pen);

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Unload(bool& cancel) override;

private:
    static frmDocument* ActiveDocument();
    void RunAnalysis();
    void FeedReactancePoints(frmDocument& document);
    void FeedImpedancePoints(frmDocument& document);
    void ShowPenResults(int pen);
    void PaintPenColours(QLabel* label, int pen, bool penColours);
    // The pen whose option of a group is selected and enabled, or -1.
    int ChosenPen(forms::ControlArray<QRadioButton>& options);

    bool bfResonanceShown_ = false;
    bool bfCapacitanceShown_ = false;
    std::array<bool, 10> penShown_{};
    QButtonGroup* resonanceGroup_ = nullptr;
    QButtonGroup* capacitanceGroup_ = nullptr;
};
