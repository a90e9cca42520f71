#pragma once

#include <QString>

#include <cstdint>

namespace chart {
class SciGraph;
}

// The admittance loop window as the script requests use it.
namespace ScriptLoopView {

bool Visible();
// Closes the window without asking, when it is shown.
void Close();
// Refreshes the window from the active document and shows it modeless.
void Show();
// Refreshes the read-out of a shown window.
void RefreshIfVisible();
// The window's chart while it is shown, else null.
chart::SciGraph* VisibleChart();
// Writes the shown window's chart as an image (the format's extension
// replaces the name's) and unloads the export form.
void ExportImage(QString& fileName, std::int16_t format);

}  // namespace ScriptLoopView
