#pragma once

#include <QPixmap>
#include <QSize>

// The small line drawings of the test type question: how the device under
// test stands between the instrument's output (left) and its input (right),
// drawn to the size they are shown at on a clear ground.
namespace ConnectionDrawing {

// A network of two ports: the signal goes in at the left pair of terminals and
// comes out at the right pair, over a common return line.
QPixmap TwoPort(QSize size);

// A part of two terminals (a piezo element) in series between the output and
// the input.
QPixmap TwoTerminal(QSize size);

}  // namespace ConnectionDrawing
