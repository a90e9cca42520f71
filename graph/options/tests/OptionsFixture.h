#pragma once

#include "TarnveilFixture.h"

#include "maskline.h"
#include "options/GraphViewXRGB.h"
#include "options/frmOptions.h"

#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/MessageBox.h"
#include "forms/Twips.h"
#include "forms/testing/ModalScript.h"
#include "frmTesmerMessage.h"

#include <functional>

// A loaded main window whose tests open the graph view options over a
// document and operate them from inside their modal loop.
class OptionsFixture : public TarnveilFixture {
protected:
    // Opens the dialog for the active document through View > Graph View
    // Options, runs body while it is shown, then closes it with OK when it
    // is still open.
    template <class Dialog>
    void WithDialog(const std::function<void(Dialog&)>& body)
    {
        Dialog& dialog = forms::the<Dialog>();
        script.operate([&](const forms::ModalRequest& request) {
            EXPECT_EQ(request.form, &dialog);
            body(dialog);
            if (dialog.isLoaded())
                dialog.unload();
        });
        main->mnuViewOptions_Click();
    }
    void WithOptions(const std::function<void(frmOptions&)>& body) { WithDialog<frmOptions>(body); }
    void WithXRGB(const std::function<void(GraphViewXRGB&)>& body) { WithDialog<GraphViewXRGB>(body); }

    // Types the keys of a text into a box, each through the key handlers.
    static void Type(QWidget* box, const QString& keys)
    {
        for (QChar key : keys)
            forms::sendKey(box, key.toUpper().unicode(), Qt::NoModifier, QString(key));
    }
    static void Enter(QWidget* box) { forms::sendKey(box, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); }
    // Replaces a box's text, then presses Enter in it.
    static void TypeAndEnter(QLineEdit* box, const QString& keys)
    {
        box->clear();
        Type(box, keys);
        Enter(box);
    }

    // A page of frmOptions is shown at left 240 twips and enabled.
    static bool PageShown(frmOptions& dialog, int page)
    {
        QWidget* picture = dialog.picOptions[page];
        return picture->x() == forms::twipsToPixels(240) && picture->isEnabled();
    }

    static void MasksOn(frmDocument* doc, bool on = true)
    {
        doc->sgGraph->setWorkingTable(ChartTable::MaskTable);
        doc->sgGraph->setTAText(0, 0, on ? QStringLiteral("MASK") : QString());
    }

    // A value axis's manual limits.
    static std::pair<double, double> Limits(frmDocument* doc, int axis)
    {
        chart::SciGraph& chart = *doc->sgGraph;
        chart.setWorkingAxis(axis);
        const std::pair<double, double> limits{chart.ManualMinY(), chart.ManualMaxY()};
        chart.setWorkingAxis(0);
        return limits;
    }
    static void SetLimits(frmDocument* doc, int axis, double min, double max)
    {
        chart::SciGraph& chart = *doc->sgGraph;
        chart.setWorkingAxis(axis);
        chart.setManualMinY(min);
        chart.setManualMaxY(max);
        chart.setWorkingAxis(0);
    }

    // The user zooms the chart to a window in axis units.
    static void Zoom(frmDocument* doc, double minX, double maxX, double minY, double maxY)
    {
        doc->sgGraph->applyZoomWindow(minX, maxX, minY, maxY);
        doc->sgGraph_ZoomApplied();
    }

    // The text of the last modal shown.
    QString LastMessage() const { return script.seen().empty() ? QString() : script.seen().back().text; }

    forms::testing::ModalScript script;
};
