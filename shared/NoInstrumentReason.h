#pragma once

#include <QString>

// Why no instrument is there, as the device host says it (a USB instrument it
// found and may not open, with the remedy; or that it found none of the USB
// identities it serves), added to a program's own "no instrument" text.
namespace NoInstrumentReason {

// The device host's reasons, one a line; empty when it gives none or none runs.
QString HostReason();

// The text as it stands, followed by the separator and the host's reason when
// the host has one.
QString Added(const QString& text, const QString& separator = QStringLiteral("\n\n"));

}  // namespace NoInstrumentReason
