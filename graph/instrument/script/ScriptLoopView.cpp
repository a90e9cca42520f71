/*
 * Gives the script handlers one place to use the admittance loop window, the single frmGvsB form
 * reached through forms::the. Visible is the gate for the rest: Close, RefreshIfVisible and
 * VisibleChart do nothing, or return null, unless the form is both loaded and visible. Show
 * refreshes before showing, so the window opens with current figures. ExportImage goes through the
 * separate image-export form and unloads it afterwards.
 */
#include "ScriptLoopView.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"
#include "views/frmExportImage.h"
#include "views/frmGvsB.h"

#include "forms/App.h"

namespace ScriptLoopView {

namespace {

frmGvsB& Loop()
{
    return forms::the<frmGvsB>();
}

}  // namespace

bool Visible()
{
    // A form that is loaded but hidden counts as not shown.
    return Loop().isLoaded() && Loop().isVisible();
}

void Close()
{
    if (!Visible())
        return;
    Loop().gbfUnloadOK = true;
    Loop().unload();
}

void Show()
{
    Loop().RefreshGraph();
    Loop().show(MainModule::gfrmMain);
}

void RefreshIfVisible()
{
    if (Visible())
        Loop().RefreshGraph();
}

chart::SciGraph* VisibleChart()
{
    return Visible() ? Loop().sgGraph.get() : nullptr;
}

void ExportImage(QString& fileName, std::int16_t format)
{
    frmExportImage& exporter = forms::the<frmExportImage>();
    exporter.ExportFile(fileName, format, false);
    exporter.unload();
}

}  // namespace ScriptLoopView
