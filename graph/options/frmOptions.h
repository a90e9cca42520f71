#pragma once

#include "AxisLimits.h"
#include "GraphViewOptionsForm.h"
#include "MaskEntryView.h"

#include <QTabBar>

#include <cstdint>
#include <optional>

// The graph view options of an amplitude or impedance document. Its tab strip
// tbsOptions (tabs 1 to 5: Pen, Display, Axes, Style, Mask) shows pages of
// picOptions(0) to picOptions(8): the pen page, phase and miscellaneous,
// the amplitude limits, the impedance scale and limits, the frequency axis,
// the impedance view, the amplitude view, the style and the mask page.
class frmOptions : public GraphViewOptionsForm, public MaskEntryView {
public:
    frmOptions();

    static constexpr int TabCount = 5;
    // The selected tab, 1 to 5.
    int SelectedTab();
    void SelectTab(int Index);

    forms::Ctl<QTabBar> tbsOptions{this};
    forms::Ctl<QPushButton> cmdOK{this};
    // page 1: phase
    forms::Ctl<QGroupBox> fPhase{this};
    forms::Ctl<QRadioButton> optOff{this};
    forms::Ctl<QRadioButton> optHalfCycle{this};
    forms::Ctl<QRadioButton> optWholeCycle{this};
    // page 2: amplitude limits
    forms::Ctl<QGroupBox> fAmplitudeScal{this};
    forms::Ctl<QRadioButton> optAutoScaleAmp{this};
    forms::Ctl<QRadioButton> optManScaleAmp{this};
    forms::Ctl<QGroupBox> fScale{this};
    forms::Ctl<QLabel> lblAmpUpper{this};
    forms::Ctl<QLineEdit> txtAmpUpper{this};
    forms::Ctl<QPushButton> cmdAmpSetUpper{this};
    forms::Ctl<QLabel> lblAmpLower{this};
    forms::Ctl<QLineEdit> txtAmpLower{this};
    forms::Ctl<QPushButton> cmdAmpSetLower{this};
    forms::Ctl<QPushButton> cmdDefaultAmplitude{this};
    forms::Ctl<QPushButton> cmdSetAmpLimitsToZoom{this};
    // page 3: impedance scale and limits
    forms::Ctl<QGroupBox> fZScale{this};
    forms::Ctl<QRadioButton> optZScaleLogarithmic{this};
    forms::Ctl<QRadioButton> optZScaleLinear{this};
    forms::Ctl<QGroupBox> fImpedanceScaleControl{this};
    forms::Ctl<QRadioButton> optAutoZScale{this};
    forms::Ctl<QRadioButton> optManualZScale{this};
    forms::Ctl<QGroupBox> fRange{this};
    forms::ControlArray<QLabel> lblLimits{this};
    forms::ControlArray<QLineEdit> txtLimits{this};
    forms::ControlArray<QPushButton> cmdSetLimit{this};
    forms::Ctl<QPushButton> cmdDefaultImpedanceAxisDisplayLimits{this};
    forms::Ctl<QPushButton> cmdSetImpedanceDisplayLimitsToZoom{this};
    // page 5: impedance view
    forms::Ctl<QGroupBox> fImpedance{this};
    forms::Ctl<QRadioButton> optOhms{this};
    forms::Ctl<QRadioButton> optMhos{this};
    // page 6: amplitude view
    forms::Ctl<QGroupBox> fAmplitude{this};
    forms::Ctl<QRadioButton> optLoss{this};
    forms::Ctl<QRadioButton> optGain{this};
    // page 8: masks (item 8 the upper, item 9 the lower mask)
    forms::Ctl<QGroupBox> fMask{this};
    forms::Ctl<QCheckBox> chkEnableMasks{this};
    forms::Ctl<QGroupBox> fUpperMask{this};
    forms::Ctl<QGroupBox> frmLowerMask{this};
    forms::ControlArray<QLabel> lblPointIndex{this};
    forms::ControlArray<QLabel> lblStep{this};
    forms::ControlArray<QLabel> lblMaskFrequency{this};
    forms::ControlArray<QLineEdit> txtUpperMaskFrequency{this};
    forms::ControlArray<QLabel> lblDataPoint{this};
    forms::ControlArray<QLineEdit> txtUpperMaskDataPoint{this};
    forms::ControlArray<QPushButton> cmdUpperMaskStepFwd{this};
    forms::ControlArray<QPushButton> cmdUpperMaskStepBack{this};
    forms::ControlArray<QPushButton> cmdShiftUp{this};

    // ---- frame ----
    void tbsOptions_Click();
    void cmdOK_Click();
    void Form_KeyDown(int& KeyCode, int Shift) override;
    void ShowPage(int page);
    void HidePage(int page);
    void EnablePage(int page, bool flag);

    // ---- axis limit groups and views ----
    void ShowImpedanceLimits();
    void ShowAmplitudeLimits();
    void EnableImpedanceLimits(bool bfEnabled);
    void EnableAmplitudeLimits(bool bfEnabled);
    void optOhms_Click();
    void optMhos_Click();
    void optLoss_Click();
    void optGain_Click();
    void optOff_Click();
    void optHalfCycle_Click();
    void optWholeCycle_Click();
    void optZScaleLinear_Click();
    void optZScaleLogarithmic_Click();
    void optAutoZScale_Click();
    void optManualZScale_Click();
    void optAutoScaleAmp_Click();
    void optManScaleAmp_Click();
    void cmdSetLimit_Click(int Index);
    void txtLimits_KeyPress(int Index, int& KeyAscii);
    void cmdDefaultImpedanceAxisDisplayLimits_Click();
    void cmdSetImpedanceDisplayLimitsToZoom_Click();
    void cmdAmpSetUpper_Click();
    void cmdAmpSetLower_Click();
    void txtAmpUpper_KeyPress(int& KeyAscii);
    void txtAmpLower_KeyPress(int& KeyAscii);
    void cmdDefaultAmplitude_Click();
    void cmdSetAmpLimitsToZoom_Click();

    // ---- mask page ----
    void chkEnableMasks_Click();
    // Stores what the boxes hold at the mask's current point; false when refused.
    bool StoreMaskPoint(int Index);
    void StepMaskPoint(int Index, std::int16_t delta);
    void cmdUpperMaskStepFwd_Click(int Index);
    void cmdUpperMaskStepBack_Click(int Index);
    void cmdShiftUp_Click(int Index);
    void txtUpperMaskFrequency_KeyPress(int Index, int& KeyAscii);
    void txtUpperMaskDataPoint_KeyPress(int Index, int& KeyAscii);
    // MaskEntryView: maskline sets the page's texts and enabled states.
    void SetControlText(Control control, int item, const QString& text) override;
    void SetControlEnabled(Control control, int item, bool enabled) override;

    // Manual limits kept by the last Auto click; kept while the program runs.
    double KeptMaxY() const { return dblKeptMaxY; }
    double KeptMinY() const { return dblKeptMinY; }

protected:
    void createControls(QWidget* window) override;
    void Form_Unload(bool& cancel) override;
    void BeforeFill() override;
    void LoadFromDocument(frmDocument& document) override;
    void SelectStoredTab() override;
    bool PenTabSelected() override;

private:
    void CreateDisplayPages();
    void CreateAmplitudePage(QWidget* page);
    void CreateImpedancePage(QWidget* page);
    void CreateMaskPage(QWidget* page);
    void CreateMaskFrame(QGroupBox* frame, int item);
    void SetImpedanceCaptions(bool admittance);
    void SetImpedanceView(bool admittance);
    void SetAmplitudeView(bool loss);
    // Records the manual limits an Auto or Manual click kept.
    void Keep(const AxisLimits::Range& kept);
    // The impedance pair: axis 0 in ohms and axis 1 its reciprocal. Writes
    // the upper and the lower limit given, as impedance or as admittance.
    bool WriteImpedanceLimits(std::optional<double> upper, std::optional<double> lower);
    bool WriteAdmittanceLimits(std::optional<double> upper, std::optional<double> lower);
    void SetImpedanceLimit(int Index, double dblValue);
    void SetAdmittanceLimit(int Index, double dblValue);
    void ApplyTypedImpedanceLimit(int Index);
    // The amplitude pair: axis 0 the gain, axis 1 the loss.
    bool WriteAmplitudeLimits(std::optional<double> upper, std::optional<double> lower);
    void SetAmplitudeUpper(double value);
    void SetAmplitudeLower(double value);
    void SetAmplitudeFromBox(QLineEdit* box, bool upper);
    void SetPhase(std::int16_t view);
    QWidget* MaskControl(Control control, int item);

    double dblKeptMaxY = 0;
    double dblKeptMinY = 0;
    // What maskline last showed in the mask boxes, by item.
    QString shownFrequency_[10];
    QString shownValue_[10];
};
