#pragma once

#include "AxisLimits.h"
#include "GraphViewOptionsForm.h"

#include <QTabWidget>

#include <optional>

// The graph view options of a reactance document. Its tabbed control
// TabStrip holds the pen page (Tab 0), the frequency axis with the impedance
// or admittance view and the miscellaneous frame (Tab 1), the limit groups of
// reactance or susceptance and of resistance or conductance (Tab 2) and the
// style page (Tab 3). It has no mask page, no phase choice and no scale
// choice for its value axes.
class GraphViewXRGB : public GraphViewOptionsForm {
public:
    GraphViewXRGB();

    static constexpr int TabCount = 4;

    forms::Ctl<QTabWidget> TabStrip{this};
    forms::Ctl<QPushButton> OKButton{this};
    // Tab 1: the view
    forms::Ctl<QGroupBox> fReactance{this};
    forms::Ctl<QRadioButton> optReact{this};
    forms::Ctl<QRadioButton> optSusc{this};
    // Tab 2, picOptions(1): reactance or susceptance
    forms::Ctl<QGroupBox> fXScaleControl{this};
    forms::Ctl<QRadioButton> optXAutoScale{this};
    forms::Ctl<QRadioButton> optXManualScale{this};
    forms::Ctl<QGroupBox> fXRange{this};
    forms::ControlArray<QLineEdit> txtXLimits{this};
    forms::ControlArray<QPushButton> cmdXSetLimit{this};
    forms::Ctl<QPushButton> cmdDefaultXAxisDisplayLimits{this};
    forms::Ctl<QPushButton> cmdSetXDisplayLimitsToZoom{this};
    // Tab 2, picOptions(3): resistance or conductance
    forms::Ctl<QGroupBox> fRScaleControl{this};
    forms::Ctl<QRadioButton> optRAutoScale{this};
    forms::Ctl<QRadioButton> optRManualScale{this};
    forms::Ctl<QGroupBox> fRRange{this};
    forms::ControlArray<QLineEdit> txtRLimits{this};
    forms::ControlArray<QPushButton> cmdRSetLimit{this};
    forms::Ctl<QPushButton> cmdDefaultRAxisDisplayLimits{this};
    // Labels 0 and 1 of the resistance group, 3 and 2 of the reactance group.
    forms::ControlArray<QLabel> lblLimits{this};

    void OKButton_Click();
    void ShowXLimits();
    void ShowRLimits();
    void EnableXLimits(bool bfEnabled);
    void EnableRLimits(bool bfEnabled);
    void optReact_Click();
    void optSusc_Click();
    void optXAutoScale_Click();
    void optXManualScale_Click();
    void optRAutoScale_Click();
    void optRManualScale_Click();
    void cmdXSetLimit_Click(int Index);
    void cmdRSetLimit_Click(int Index);
    void txtXLimits_KeyPress(int Index, int& KeyAscii);
    void txtRLimits_KeyPress(int Index, int& KeyAscii);
    void cmdDefaultXAxisDisplayLimits_Click();
    void cmdDefaultRAxisDisplayLimits_Click();
    void cmdSetXDisplayLimitsToZoom_Click();

    // Manual limits kept by the last Auto click of each group.
    double KeptMaxY() const { return dblKeptMaxY; }
    double KeptMinY() const { return dblKeptMinY; }
    double KeptMaxRY() const { return dblKeptMaxRY; }
    double KeptMinRY() const { return dblKeptMinRY; }

protected:
    void createControls(QWidget* window) override;
    void Form_Unload(bool& cancel) override;
    void LoadFromDocument(frmDocument& document) override;
    void SelectStoredTab() override;
    bool PenTabSelected() override;

private:
    void CreateViewTab(QWidget* tab);
    void CreateLimitsTab(QWidget* tab);
    void SetViewCaptions(bool admittance);
    void SetView(bool admittance);
    // The axis of each group in the view the document shows: reactance 0 or
    // susceptance 1; resistance 3 or conductance 2.
    static int XAxis(const frmDocument& document);
    static int RAxis(const frmDocument& document);
    // Writes the limits given to one axis and shows what the chart holds in
    // the group's boxes (0 the upper, 1 the lower).
    bool WriteAxisLimits(int axis, forms::ControlArray<QLineEdit>& boxes, std::optional<double> upper,
                         std::optional<double> lower);
    void SetReactanceLimit(int Index, double dblValue);
    void SetSusceptanceLimit(int Index, double dblValue);
    void SetResistanceLimit(int Index, double dblValue);
    void SetConductanceLimit(int Index, double dblValue);
    void ApplyTypedXLimit(int Index);
    void ApplyTypedRLimit(int Index);
    void LimitKey(forms::ControlArray<QLineEdit>& boxes, int Index, int& KeyAscii, bool resistanceGroup);

    double dblKeptMaxY = 0;
    double dblKeptMinY = 0;
    double dblKeptMaxRY = 0;
    double dblKeptMinRY = 0;
};
