#pragma once

#include "chart/SciGraph.h"
#include "forms/Form.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <cstdint>

// The print dialog: prints one chart (a document's or the admittance loop's)
// on the program's current printer, stretched over the printable area of one
// page. Before printing the user may choose another printer and the
// orientation, or open the printer set-up dialog; what is changed stays with
// the current printer until the program ends, and the orientation is stored.
//
// Callers give the chart with SetGraph, then show the dialog modally.
class frmPrintDialog : public forms::Form {
public:
    frmPrintDialog();

    void SetGraph(chart::SciGraph* sgGraph);
    // The chart to print; null when none was given or it has gone.
    QPointer<chart::SciGraph> gGraphToPrint;

    // The name of a printer paper size code ("A4, 210 x 297 mm"; "Unknown").
    static QString PaperSizeName(std::int16_t code);

    forms::Ctl<QComboBox> comboPrinterList{this};
    forms::Ctl<QLabel> lblPrinterStatus{this};
    forms::Ctl<QLabel> lblPaperSize{this};
    forms::Ctl<QRadioButton> OptPortrait{this};
    forms::Ctl<QRadioButton> OptLandscape{this};
    forms::Ctl<QGroupBox> fraPrintStyle{this};
    forms::Ctl<QRadioButton> OptPrintStyleColour{this};
    forms::Ctl<QRadioButton> OptPrintStyleMono{this};
    forms::Ctl<QPushButton> btnSetup{this};
    forms::Ctl<QPushButton> btnCancel{this};
    forms::Ctl<QPushButton> BtnOK{this};

    void comboPrinterList_Click();
    void OptPortrait_Click();
    void OptLandscape_Click();
    void OptPrintStyleColour_Click();
    void OptPrintStyleMono_Click();
    void btnSetup_Click();
    void btnCancel_Click();
    void BtnOK_Click();
    void Form_KeyPress(int& KeyAscii) override;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Unload(bool& cancel) override;

private:
    void FillPrinterList();
    void ShowPrinterSettings();
    // Port, orientation, colour mode and paper size of the current printer.
    void ShowCurrentPrinter();
    // Prints the chart on the current printer; false at the first failure,
    // after which the job is abandoned.
    bool PrintGraph();

    bool bfFillingList_ = false;
};
