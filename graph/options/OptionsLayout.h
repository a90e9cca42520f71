#pragma once

#include "forms/Placement.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Placing the controls of the graph view options dialogs, in twips.
namespace OptionsLayout {

template <class T>
T* Place(T* control, double left, double top, double width, double height)
{
    forms::placeControl(control, left, top, width, height);
    return control;
}

inline QGroupBox* Frame(QWidget* parent, const QString& caption, double left, double top, double width, double height)
{
    return Place(new QGroupBox(caption, parent), left, top, width, height);
}

// One row of a limits frame: row 0 the upper, row 1 the lower limit. The
// buttons stand level with the box, below the frame's caption.
struct LimitRow {
    QLabel* label;
    QLineEdit* box;
    QPushButton* set;
};

inline LimitRow MakeLimitRow(QWidget* frame, int row, const char* tip, const char* setTip)
{
    const double top = 210 + row * 330;
    LimitRow r{Place(new QLabel(row == 0 ? QStringLiteral("Upper:") : QStringLiteral("Lower:"), frame), 90, top + 45,
                     630, 255),
               Place(new QLineEdit(frame), 720, top, 1260, 300),
               Place(new QPushButton(QStringLiteral("Set"), frame), 2040, top, 540, 300)};
    r.box->setToolTip(QString::fromLatin1(tip));
    r.set->setToolTip(QString::fromLatin1(setTip));
    return r;
}

// The Max Range (row 0) and set-to-zoom (row 1) buttons beside the rows.
inline QPushButton* MakeRangeButton(QWidget* frame, int row, const QString& caption, const char* tip)
{
    auto* button = Place(new QPushButton(caption, frame), 2700, 210 + row * 330, 2640, 300);
    button->setToolTip(QString::fromLatin1(tip));
    return button;
}

// The pages' size; a limits frame's height.
constexpr double PageWidth = 5640;
constexpr double PenPageHeight = 3600;
constexpr double LimitsFrameHeight = 900;

}  // namespace OptionsLayout
