#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The pictures of the instrument models in the programs' windows, drawn to
// the size they are shown at: the front of an instrument with its name on
// the panel, or an outline with a question mark for a model not known.
namespace InstrumentPicture {

QPixmap Instrument(const QString& strModel, QSize size);
QPixmap Unknown(QSize size);

}  // namespace InstrumentPicture
