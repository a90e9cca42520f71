#pragma once

#include "DocumentTypes.h"
#include "LineDataText.h"
#include "ZoomHistory.h"
#include "clsTestSettings.h"

#include "chart/SciGraph.h"
#include "forms/Form.h"

#include <array>
#include <cstdint>
#include <vector>

class frmMain;

// A graph document: one MDI child of the main window holding one chart with
// ten pens of four subsets each, and the thin model the chart does not keep
// itself (kind, current pen, pen locks and hide flags, views, file name,
// modified flag, zoom history, sweep extents).
//
// The members are grouped as the document's parts: the model, pens and point
// entry (frmDocument.cpp), chart set-up and views (frmDocumentViews.cpp), the
// plot file (frmDocumentFile.cpp), window events and bar synchronisation
// (frmDocumentEvents.cpp), and the zoom history (frmDocumentZoom.cpp).
class frmDocument : public forms::Form {
public:
    frmDocument();

    forms::Ctl<chart::SciGraph> sgGraph{this};

    // ---- public variables ----
    QString gstrKey;
    std::int16_t pgiTestType = TestType::None;
    std::int16_t gCurrentPen = 0;
    bool gbfAltSubset = false;
    bool gbfZoomExtents = false;
    bool gbfSendZoom = false;
    bool gbfModified = false;
    QString gsFileName;
    std::int16_t giDocumentVersion = 1;
    std::int16_t giDisplayRG = 0;

    // ---- model, pens and point entry ----
    void InitialiseSettings(const QString& sCaption, const QString& sFile);
    void SetModified();
    void SetPlotting();
    void SetViewing();
    void AddAmplitudePoint(double dblFreq, double dblAmp, double dblPhase, double dblSign, std::int32_t lPoint);
    void AddImpedancePoint(double dblFreq, double l_dblImp, double dblPhase, double dblSign, std::int32_t lPoint);
    void CalculateReactance(double dblFreq, double dblImp, double dblPhase, double dblSign, std::int32_t lPoint);
    void CalculateImpedance(double dblFreq, double dblReactance, double dblResistance, std::int32_t lPoint);
    void AddReactancePoint(double dblFreq, double dblReac, double dblRes, double dblSusc, double dblCond,
                           std::int32_t lPoint);
    void SendGraphExtents();
    void graphEraseLine(std::int16_t Index);
    void graphResetPenName(std::int16_t Index);
    std::int16_t GetPenLock(std::int16_t Index) const;
    std::int16_t TogglePenLock(std::int16_t Index);
    void UpdatePenLock(std::int16_t Index, bool bfLock);
    void LockAllPens();
    void UnlockAllPens();
    std::int16_t GetPenDisplay(std::int16_t Index) const;
    std::int16_t TogglePenDisplay(std::int16_t Index);
    void UpdatePenHide(std::int16_t Index, bool bfHide);
    void DisplayAllPens();
    void SetPenColour(std::int16_t Index, std::int32_t Colour);
    bool SelectNextPen();
    bool TestCurrentPenLock() const;

    // ---- chart set-up and views ----
    void graphSetDefaultView();
    void graphSetDefaultApperance();
    void graphSetTickColour(std::int32_t lColour);
    void graphUpdateStyle();
    void graphResetData();
    void graphSetAlternateView(bool bfAlternate);
    void graphSetPhase(std::int16_t View);
    std::int16_t graphGetPhaseView() const { return PhaseView_; }
    void graphSetRG(std::int16_t View);
    void graphSetAmpScale(std::int16_t iMax, std::int16_t iMin);
    void graphConfigureTestType(std::int16_t TestType);
    void graphConfigureFrequncyView(bool Linear) { frequencyLinear_ = Linear; }
    bool graphGetFrequncyView() const { return frequencyLinear_; }
    void graphSetFrequecyLinear(bool bfXLin);
    void graphUpdateDisplayedPens();
    void ImpedanceLinear(bool bfLinear);

    // ---- plot file ----
    // bfAs may be set True (when the document was never saved). Returns true
    // when the file was written.
    bool fileSave(bool& bfAs, bool bfOverwrite);
    // sFileName receives the completed name. Returns true when the file was
    // written; false with errno set when it could not be.
    bool fileSavePlot(QString& sFileName);
    // The message of a plot file that could not be written, with why (the
    // errno fileSavePlot left).
    static QString PlotNotWrittenText(const QString& sFileName, int error);
    void SetFileName(const QString& sFile) { gsFileName = sFile; }
    QString GetFileName() const { return gsFileName; }
    QString GetVersion();
    QString SetVersion();
    // The subtitle form of a provenance stamp.
    static QString TestInformationLine(const QString& stamp);
    // The name a plot file of this kind is written under.
    QString CompletePlotFileName(const QString& sFileName) const;
    const clsTestSettings& StoredTestSettings() const { return testSettings_; }

    // ---- clipboard line data ----
    QString ExportToStringRows();
    QString ExportToStringColumns();
    // Puts the pen on the clipboard as line-data text and returns the text.
    QString CopyLineData(std::int16_t intSubset);
    // Pastes line-data text into the pen: the whole text is checked first, and
    // nothing changes when it cannot be pasted (a message says why).
    void PasteLineData(std::int16_t intSubset, const QString& strLineData);
    static bool SplitData(const QString& strSource, QString& strXdata, QString& strY1data, QString& strY2data,
                          QString& strY3data, QString& strY4data);
    // Enables the Paste commands when the clipboard holds data this document can take.
    bool SniffClipboardData();

    // ---- bars ----
    void DefaultToolBars();
    void UpdateToolBars();

    // ---- zoom history and sweep extents ----
    void UpdateTestExtents(double lMinFreq, double lMaxFreq);
    void UndooZoom();
    void RedooZoom();
    void GetZoomLimits(double& dblZoomMaxX, double& dblZoomMaxY, double& dblZoomMinX, double& dblZoomMinY,
                       double& dblZoomMaxTX, double& dblZoomMinTX);
    void RemoveStoredZooms(std::int16_t intIndex);
    int ZoomCount() const { return zoomHistory_.Count(); }
    int ZoomPosition() const { return zoomHistory_.Position(); }
    double TestExtentMin() const { return testExtents_[0]; }
    double TestExtentMax() const { return testExtents_[1]; }

    // ---- window events ----
    void Form_Deactivate();
    void Form_KeyPress(int& KeyAscii) override;
    void sgGraph_GotFocus();
    void sgGraph_LostFocus() { focus_ = false; }
    void sgGraph_DataPointHover(int subset, int point);
    void sgGraph_ChartChanged();
    void sgGraph_CustomMenuChosen(int item, int subItem);
    void sgGraph_ZoomApplied();
    void sgGraph_ZoomRestored();

    bool IsReady() const { return ready_; }
    bool HasFocusFlag() const { return focus_; }
    // The subsets the chart currently draws, as graphUpdateDisplayedPens set them.
    std::vector<int> DrawnSubsets();

    // The default legend of a pen: "Pen " and the number with its leading blank.
    static QString DefaultPenName(int pen);

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Unload(bool& cancel) override;
    void Form_Resize() override;
    void Form_Activate() override;

private:
    void ChartFocused();
    // model
    void FillEraseBuffer();
    void StorePointXY(int subset, int point, double x, double y);
    void StoreSweepPoint(int pen, int point, double dblFreq, double value, double altValue, double dblPhase,
                         double dblSign);
    void StoreReactancePoint(int pen, int point, double dblFreq, double dblReac, double dblRes, double dblSusc,
                             double dblCond);
    // clipboard
    void PastePoint(int pen, int point, std::int16_t sourceKind, const LineDataText::Point& p);
    void ShowPenAfterEntry(int pen);
    void RefuseWrongData();
    // views
    void BuildCustomMenu();
    static int PenPointType(int pen);
    void SetYAxis(int axis, const QString& label);
    void SetManualY(int axis, double minimum, double maximum);
    void SetAutoY(int axis);
    QString MainLabel() const;
    QString AlternateLabel() const;
    void FinishViewChange();
    // file
    void StorePenLocks();
    void RestorePenLocks();
    QString DevicePart();
    // zoom
    void PushZoomNode();
    void UpdateZoomControls();
    void ViewFrequencyRange(double& low, double& high);
    void ApplyZoomNode(const clsGraphZoomNode& node, bool undoOrder);
    // events
    bool ConfirmClose();
    void SetPenBarLabel(int pen, std::int32_t colour, const QString& caption);
    frmMain& Main() const;

    std::array<bool, PenSubsetGroup::Pens> penLocked_{};
    std::array<bool, PenSubsetGroup::Pens> penHidden_{};
    std::array<float, PenSubsetGroup::Points> EraseBuffer_{};
    bool frequencyLinear_ = false;
    std::int16_t PhaseView_ = 0;
    bool ready_ = false;
    bool focus_ = false;
    // The got-focus handling of this switch ran as the document was activated
    // in a main window without the focus; the chart's focus event as the
    // window gets the focus is the same switch's.
    bool handledBeforeFocus_ = false;
    std::array<double, 2> testExtents_{};
    ZoomHistory zoomHistory_;
    clsTestSettings testSettings_;
};
