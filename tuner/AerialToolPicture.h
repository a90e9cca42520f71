#pragma once

#include <QPixmap>
#include <QSize>

// The picture of the unit under test in the wizard's window: a tool body
// carrying its eight aerials, the four transmitters T1 to T4 and the four
// receivers R1 to R4, drawn to the size it is shown at.
namespace AerialToolPicture {

QPixmap Draw(QSize size);

}  // namespace AerialToolPicture
