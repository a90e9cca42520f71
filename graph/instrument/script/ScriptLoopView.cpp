#include "ScriptLoopView.h"

// Until the admittance loop window exists, it is never shown.
namespace ScriptLoopView {

bool Visible()
{
    return false;
}

void Close() {}

void Show() {}

void RefreshIfVisible() {}

chart::SciGraph* VisibleChart()
{
    return nullptr;
}

void ExportImage(QString&, std::int16_t) {}

}  // namespace ScriptLoopView
