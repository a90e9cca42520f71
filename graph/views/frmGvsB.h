#pragma once

#include "ZoomHistory.h"

#include "chart/SciGraph.h"
#include "forms/Form.h"
#include "forms/StatusBar.h"
#include "forms/Timer.h"

#include <array>
#include <cstdint>
#include <optional>

class frmDocument;

// One pen's resonance as the link control found it, in the order the loop
// window reads the results.
struct PeakInfo {
    bool bfPeakValid = false;
    std::int32_t lResonantPoint = 0;
    double dblResonantFrequency = 0;
    double dblResonantImpedance = 0;
    double dblQFactor = 0;
    double dblLower3dBFrequency = 0;
    double dblUpper3dBFrequency = 0;
};

// The admittance loop of the active impedance or reactance document: each
// shown pen's conductance G (X axis) against its susceptance B (Y axis), in a
// chart of its own, with the current pen's resonance (F1, F2, Fr, Zr, Q) and
// the point under the pointer in the status bar. The window has its own zoom
// history and pop-up menu; its chart is what the loop image export writes.
//
// RefreshGraph rebuilds the loop (loading the window, hidden, on first use)
// and starts a one-shot 10 ms timer unless it runs; the resonance search runs
// when it fires, so a burst of refreshes during a sweep costs one search.
// A sweep's points reach the loop through QueueRefresh: only a shown loop
// follows them, with one refresh for a burst of points; a closed or hidden
// loop is brought up to date by the refresh that comes before it is shown.
class frmGvsB : public forms::Form {
public:
    frmGvsB();

    forms::Ctl<chart::SciGraph> sgGraph{this};
    forms::Ctl<forms::StatusBar> StatusBar{this};
    forms::Ctl<forms::Timer> Timer{this};
    forms::Ctl<forms::Timer> RefreshTimer{this};

    // True lets the window close without the running-script question.
    bool gbfUnloadOK = false;

    void RefreshGraph();
    // A point was added to the active document: while the window is shown, a
    // refresh follows 10 ms after the first point of a burst.
    void QueueRefresh();
    void graphSetApperance();
    void UndoZoom();
    void RedoZoom();
    void ShowPeakInfo(int pen);

    // Chart point symbols of pens 1 to 10 (index 0 to 9); 0 for any other index.
    static int PenPointType(int pen);

    // ---- events ----
    void Form_KeyPress(int& KeyAscii) override;
    void Timer_Timer();
    void RefreshTimer_Timer();
    void sgGraph_DataPointHover(int subset, int point);
    void sgGraph_ZoomApplied();
    void sgGraph_CustomMenuChosen(int item, int subItem);

    // The status bar panels.
    enum Panel { PanelPen = 1, PanelF1, PanelF2, PanelFr, PanelZr, PanelQ, PanelFrequency, PanelG, PanelB };
    // The pop-up menu's items.
    enum MenuItem { CloseWindow = 0, ReactanceMenu, MarkDataPoints, ZoomExtents, UndoZoomItem, RedoZoomItem,
                    ExportImage, PrintImage, MenuItems };

    // Largest and smallest B and G of the plotted points.
    struct LoopExtents {
        double dblMaxB = 0, dblMinB = 0, dblMaxG = 0, dblMinG = 0;
    };

    // ---- state, as the window keeps it ----
    int CurrentPen() const { return currentPen_; }
    bool PenHidden(int pen) const;
    const PeakInfo& Peak(int pen) const;
    const LoopExtents& Extents() const { return extents_; }
    const ZoomHistory& Zooms() const { return zoomHistory_; }

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Unload(bool& cancel) override;
    void Form_Resize() override;

private:
    using PenFrequencies = std::array<double, 1024>;
    struct LoopPoint {
        double frequency, G, B;
    };

    static frmDocument* ActiveDocument();
    void PlaceWindow();
    void BuildPopupMenu();
    void CopyDocumentStyle(frmDocument& document);
    void LoadLoopData(frmDocument& document);
    template <class ReadPoint>
    void FillLoop(frmDocument& document, ReadPoint readPoint);
    void FillFromImpedance(frmDocument& document);
    void FillFromReactance(frmDocument& document);
    void WidenExtents(double B, double G);
    void LoopAxisLimits();
    void RemoveStoredZooms(int count);
    void ApplyZoomNode(const clsGraphZoomNode& node);
    void UpdateZoomControls();
    void StartPeakSearch();

    int currentPen_ = 0;
    std::array<bool, 10> hidden_{};
    std::array<PeakInfo, 10> peaks_{};
    std::array<PenFrequencies, 10> frequencies_{};
    LoopExtents extents_;
    ZoomHistory zoomHistory_;
};
