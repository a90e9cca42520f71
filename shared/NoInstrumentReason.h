#pragma once

#include <QString>

#include <string>

// Why no instrument is there, added to a program's own "no instrument" text: the
// link control could not be created (with the class registry's reason), or the
// device host says why (a USB instrument it found and may not open, with the
// remedy; that it found none of the USB identities it serves; or, when none
// answers, that no device host runs and what to run to start one).
namespace NoInstrumentReason {

// The program could not create its link control: `why` in the class registry's
// words, said from now on before the device host's reasons. Empty: it could.
void SetLinkControlFailure(const std::string& why);

// The reasons, one a line; empty when there is none to give.
QString Reasons();

// The text as it stands, followed by the separator and the reasons when there
// are any.
QString Added(const QString& text, const QString& separator = QStringLiteral("\n\n"));

// That the device host did not answer in time, while the program leaves it alone
// (usermode::DeviceTransport::silence); empty otherwise. Asks nothing.
QString HostSilence();

}  // namespace NoInstrumentReason
