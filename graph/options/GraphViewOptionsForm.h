#pragma once

#include "ClickLabel.h"

#include "forms/ControlArray.h"
#include "forms/Form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdint>
#include <functional>
#include <optional>

class frmDocument;
class frmMain;
namespace chart {
class SciGraph;
}

// What the two graph view options dialogs share: frmOptions (amplitude and
// impedance documents) and GraphViewXRGB (reactance documents) carry the same
// pen page, colour style, font and legend frames, miscellaneous frame and
// frequency axis page, with the same control names and handlers. Each dialog
// places these pages on its own tabs and adds its own.
//
// A dialog is shown modally over the main window for one document and acts on
// it at once: there is no Apply and no Cancel. It holds the document it was
// opened for and checks before each action that the document is still open
// and active (a script or a record handler may close it while the dialog is
// up); when it is not, the dialog closes and does nothing.
class GraphViewOptionsForm : public forms::Form {
public:
    // Loads the dialog afresh for the document and shows it modally.
    void ShowFor(frmDocument& document, forms::Form* owner);
    // The document the dialog shows, or null when it has gone (the dialog
    // then closes).
    frmDocument* Document();

    // ---- public methods of both dialogs ----
    void chkInformation_Click();
    void PopulateTheFontSelectWindow();
    void SetNewFont(const QString& strFontName);
    void GetFontFromGraph(const QString& strFontName);

    // ---- pen page (picOptions(0)) ----
    forms::ControlArray<QWidget> picOptions{this};
    forms::ControlArray<QLabel> lblPen1{this};
    forms::ControlArray<ClickLabel> lblColour{this};
    forms::ControlArray<QCheckBox> chkDisplay{this};
    forms::ControlArray<QCheckBox> chkLock{this};
    forms::ControlArray<QPushButton> cmdErase{this};
    forms::Ctl<QGroupBox> frmAllPens{this};
    forms::Ctl<QPushButton> cmdLockAll{this};
    forms::Ctl<QPushButton> cmdUnlockAllPens{this};
    forms::Ctl<QPushButton> cmdEraseAll{this};
    forms::Ctl<QPushButton> cmdDisplayAll{this};
    // ---- style page (picOptions(7)) ----
    forms::Ctl<QGroupBox> fColourStyle{this};
    forms::Ctl<QRadioButton> optColour{this};
    forms::Ctl<QRadioButton> optMonochrome{this};
    forms::Ctl<QRadioButton> optMonoSymbol{this};
    forms::Ctl<QGroupBox> fFontSize{this};
    forms::Ctl<QComboBox> combFontSelection{this};
    forms::Ctl<QRadioButton> optLarge{this};
    forms::Ctl<QRadioButton> optMedium{this};
    forms::Ctl<QRadioButton> optSmall{this};
    forms::Ctl<QGroupBox> fPosition{this};
    forms::Ctl<QRadioButton> optHide{this};
    forms::Ctl<QRadioButton> optInsideAxis{this};
    forms::Ctl<QRadioButton> optTop{this};
    forms::Ctl<QRadioButton> optBottom{this};
    forms::Ctl<QRadioButton> optLeft{this};
    forms::Ctl<QRadioButton> optRight{this};
    // ---- miscellaneous frame ----
    forms::Ctl<QGroupBox> fMisc{this};
    forms::Ctl<QCheckBox> chkMarkPoints{this};
    forms::Ctl<QCheckBox> chkInformation{this};
    // ---- frequency axis page (picOptions(4)) ----
    forms::Ctl<QGroupBox> fFrequency{this};
    forms::Ctl<QRadioButton> optLog{this};
    forms::Ctl<QRadioButton> optLinear{this};
    forms::Ctl<QGroupBox> fFreqDisplayLimits{this};
    forms::Ctl<QLabel> lblMinFreq{this};
    forms::Ctl<QLineEdit> txtLowerFreqLimit{this};
    forms::Ctl<QPushButton> cmdSetLowerFrequencyLimit{this};
    forms::Ctl<QLabel> lblMaxFreq{this};
    forms::Ctl<QLineEdit> txtUpperFreqLimit{this};
    forms::Ctl<QPushButton> cmdSetUpperFrequencyLimit{this};
    forms::Ctl<QPushButton> cmdDefaultXAxis{this};
    forms::Ctl<QPushButton> cmdSetXAxisToZoomLevel{this};

    // ---- handlers ----
    void chkDisplay_Click(int Index);
    void chkLock_Click(int Index);
    void cmdErase_Click(int Index);
    void cmdEraseAll_Click();
    void cmdLockAll_Click();
    void cmdUnlockAllPens_Click();
    void cmdDisplayAll_Click();
    // The colour swatch (double click in frmOptions, click in GraphViewXRGB).
    void ChoosePenColour(int Index);
    void optColour_Click();
    void optMonochrome_Click();
    void optMonoSymbol_Click();
    void combFontSelection_Click();
    void optLarge_Click();
    void optMedium_Click();
    void optSmall_Click();
    void optHide_Click();
    void optInsideAxis_Click();
    void optTop_Click();
    void optBottom_Click();
    void optLeft_Click();
    void optRight_Click();
    void chkMarkPoints_Click();
    void optLog_Click();
    void optLinear_Click();
    void cmdDefaultXAxis_Click();
    void cmdSetXAxisToZoomLevel_Click();
    void cmdSetLowerFrequencyLimit_Click();
    void cmdSetUpperFrequencyLimit_Click();
    void txtLowerFreqLimit_KeyPress(int& KeyAscii);
    void txtUpperFreqLimit_KeyPress(int& KeyAscii);
    void Form_KeyPress(int& KeyAscii) override;

    // The zoom window the document showed when the dialog loaded.
    struct ZoomLimits {
        double dblZoomMaxX = 0, dblZoomMaxY = 0, dblZoomMinX = 0, dblZoomMinY = 0, dblZoomMaxTX = 0, dblZoomMinTX = 0;
    };
    const ZoomLimits& ZoomLimitsAtLoad() const { return ZoomLimitsAtLoad_; }
    bool DialogReady() const { return bfDialogReady; }

protected:
    // The reactance dialog is a variant: most of its captions carry no access
    // keys and its colour swatches answer a single click.
    enum class Variant { Options, Reactance };
    GraphViewOptionsForm(QString name, Variant variant);

    void Form_Load() override;

    // ---- what each dialog adds ----
    // Fills the dialog's controls from the document (bfDialogReady is False).
    virtual void LoadFromDocument(frmDocument& document) = 0;
    // Selects the tab stored in the settings.
    virtual void SelectStoredTab() = 0;
    virtual bool PenTabSelected() = 0;
    // What Form_Load does before the dialog is filled.
    virtual void BeforeFill() {}

    // ---- the shared pages, built into a parent ----
    void CreatePenPage(QWidget* page);
    void CreateStylePage(QWidget* page);
    void CreateMiscFrame(QWidget* parent, double left, double top, double width, double height);
    void CreateFrequencyPage(QWidget* page);
    QString KeyCaption(const char* caption) const;

    // ---- filling the shared controls ----
    void LoadZoomSnapshot(frmDocument& document);
    void LoadFrequencyBoxes(chart::SciGraph& chart);
    void LoadPens(frmDocument& document);
    void LoadFrequencyScale(frmDocument& document);
    void LoadMisc(chart::SciGraph& chart);
    void LoadStyle(chart::SciGraph& chart);

    // The document, when still there; null otherwise (and the dialog closes).
    // Handlers guarded by bfDialogReady use ReadyDocument.
    frmDocument* ReadyDocument();
    // The document without closing the dialog when it has gone.
    frmDocument* DocumentIfOpen() const;
    // Masks are on while the mask table's cell reads "MASK".
    static bool MasksOn(chart::SciGraph& chart);
    // Redraws the chart after a change of its look.
    static void Redraw(frmDocument& document);
    // After new limits: the full view, an empty zoom history, the modified mark.
    static void ShowFullView(frmDocument& document);
    // Ticks or unticks a row of check boxes, pen by pen, without their
    // handlers acting.
    void SetRow(forms::ControlArray<QCheckBox>& boxes, const std::function<bool(int pen)>& ticked);
    // Shows a message over the main window; its result.
    static int Message(const QString& text, int style, const QString& title);
    frmMain& Main() const;

    bool bfDialogReady = false;
    ZoomLimits ZoomLimitsAtLoad_;
    bool bfZoomExtentsAtLoad = false;
    bool bfAltSubsetAtLoad = false;

private:
    void ChooseLegend(bool show, std::optional<int> style, std::optional<int> location);
    void SetFontSize(int size, int globalControl);
    void SetViewingStyle(int style);
    void SetFrequencyScale(bool linear);
    void SetFrequencyLimit(QLineEdit* box, bool upper);
    void FrequencyKey(int& KeyAscii, bool upper);
    static void SetSwatch(QLabel* swatch, std::int32_t colour);
    static std::int32_t SwatchColour(const QLabel* swatch);

    frmDocument* document_ = nullptr;
    Variant variant_;
};
