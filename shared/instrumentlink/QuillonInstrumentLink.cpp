/*
 * Adapts the Quillon control to the program's DeviceLink and DeviceStream interfaces by passing
 * each member through to one owned QuillonClient. create builds the object and runs Initialise,
 * which creates the control and attaches its five callbacks to the matching events of this link.
 * When creation fails, create records the control's failure text with NoInstrumentReason and
 * returns null. GetSerialNumber and ReadString take text out of the control: each sizes a buffer
 * with room for a terminator first and trims the result afterwards. The destructor calls Destroy
 * on the client before the owning pointer deletes it.
 */
#include "QuillonInstrumentLink.h"

#include "NoInstrumentReason.h"
#include "quillon/QuillonClient.h"

// The client exists from construction, so every member dereferences client_ without a check, even
// on a link whose Initialise failed.
QuillonInstrumentLink::QuillonInstrumentLink() : client_(std::make_unique<QuillonClient>()) {}

QuillonInstrumentLink::~QuillonInstrumentLink()
{
    // Destroy runs before the unique_ptr deletes the client. It also runs for a link that create
    // discards after a failed Create.
    client_->Destroy();
}

std::unique_ptr<QuillonInstrumentLink> QuillonInstrumentLink::create()
{
    // Built with new because the constructor is protected, which rules out make_unique here.
    std::unique_ptr<QuillonInstrumentLink> link(new QuillonInstrumentLink);
    if (link->Initialise())
        return link;
    // The failure text is read before returning, because link and its client are destroyed as
    // create returns null.
    NoInstrumentReason::SetLinkControlFailure(link->client_->CreationFailure());
    return nullptr;
}

bool QuillonInstrumentLink::Initialise()
{
    // Create must succeed before any handler is attached; on failure nothing is routed and create
    // drops the link.
    if (client_->Create() != r41::automation::kOk)
        return false;
    // Each handler passes the link's event member of the same name to raise, so whatever the
    // program assigned to Connect, DataReceived and the others runs when the control reports it.
    QuillonInstrumentLink* self = this;
    QuillonClient& client = *client_;
    client.OnConnect([self] { self->raise(self->Connect); });
    client.OnDataReceived([self] { self->raise(self->DataReceived); });
    client.OnDisconnect([self] { self->raise(self->Disconnect); });
    client.OnWriteBufferFull([self] { self->raise(self->WriteBufferFull); });
    client.OnWriteFailed([self] { self->raise(self->WriteFailed); });
    return true;
}

bool QuillonInstrumentLink::SetConfiguration(const std::string& linkName, std::int16_t inPipe,
                                             std::int16_t outPipe, std::int16_t instance,
                                             const std::string& serialNumber)
{
    return client_->SetConfiguration(linkName, inPipe, outPipe, instance, serialNumber);
}

bool QuillonInstrumentLink::SetShareAccess(std::int16_t shareEnable) { return client_->SetShareAccess(shareEnable); }
bool QuillonInstrumentLink::Open() { return client_->Open(); }
void QuillonInstrumentLink::Close() { client_->Close(); }
bool QuillonInstrumentLink::IsOpen() { return client_->IsOpen(); }
std::int16_t QuillonInstrumentLink::GetInstance() { return client_->GetInstance(); }
std::int32_t QuillonInstrumentLink::Scan() { return client_->Scan(); }

bool QuillonInstrumentLink::GetSerialNumber(std::int16_t slot, std::string& serialNumber, std::int32_t length)
{
    // The control writes at most length characters and a terminator into the caller's storage.
    std::string storage(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    // With length 8 the storage holds 9 NULs; a negative length still gives one. On false,
    // serialNumber keeps its old value.
    if (!client_->GetSerialNumber(slot, storage, length))
        return false;
    // Keeps the text before the first NUL, so a serial shorter than length loses the terminator
    // and padding. If no NUL is found, find gives npos and substr keeps the whole storage.
    serialNumber = storage.substr(0, storage.find('\0'));
    return true;
}

// The WriteBufferFull and WriteFailed handlers routed in Initialise may run inside this call,
// before it returns.
bool QuillonInstrumentLink::WriteString(const std::string& text) { return client_->WriteString(text); }
std::int32_t QuillonInstrumentLink::Pending() { return client_->Pending(); }
void QuillonInstrumentLink::ReadPurge() { client_->ReadPurge(); }
// Re-arms the notification that DisableDataReceived turns off; the record reader calls the two
// around each drain.
void QuillonInstrumentLink::EnableDataReceived() { client_->EnableDataReceived(); }
void QuillonInstrumentLink::DisableDataReceived() { client_->DisableDataReceived(); }
void QuillonInstrumentLink::Wait(std::int32_t milliseconds) { client_->Wait(milliseconds); }
bool QuillonInstrumentLink::IsPro() { return client_->IsPro(); }
// The record reader uses this count, capped at its chunk size, to decide how much to read.
std::int32_t QuillonInstrumentLink::Available() { return client_->Available(); }

std::int32_t QuillonInstrumentLink::ReadString(std::string& destination, std::int32_t count)
{
    // The control writes into the caller's storage of count characters and a terminator.
    destination.assign(static_cast<std::size_t>(count) + 1, '\0');
    // The control writes into the buffer sized just above.
    const std::int32_t moved = client_->ReadString(destination, count);
    // Shrinks the buffer to the characters moved, so destination holds exactly them. For example,
    // count 100 and moved 40 shrink 101 characters to 40. A zero or negative result leaves it
    // empty, while the raw result is still returned.
    destination.resize(static_cast<std::size_t>(moved > 0 ? moved : 0));
    return moved;
}

void QuillonInstrumentLink::CalcSeriesXRGB(double impedance, double phaseAngle)
{
    client_->CalcSeriesXRGB(impedance, phaseAngle);
}
void QuillonInstrumentLink::CalcSeriesZ(double reactance, double resistance)
{
    client_->CalcSeriesZ(reactance, resistance);
}
// These accessors take no arguments and return the client's current values.
double QuillonInstrumentLink::dblReactance() { return client_->dblReactance(); }
double QuillonInstrumentLink::dblResistance() { return client_->dblResistance(); }
double QuillonInstrumentLink::dblSusceptance() { return client_->dblSusceptance(); }
double QuillonInstrumentLink::dblConductance() { return client_->dblConductance(); }
double QuillonInstrumentLink::dblImpedance() { return client_->dblImpedance(); }
double QuillonInstrumentLink::dblPhaseAngle() { return client_->dblPhaseAngle(); }

// The export members pass their arguments to the client unchanged.
void QuillonInstrumentLink::InitialiseExportData() { client_->InitialiseExportData(); }
void QuillonInstrumentLink::SetExportFileName(const std::string& fileName) { client_->SetExportFileName(fileName); }
void QuillonInstrumentLink::SetExportFormat(const std::string& delimiter, const std::string& terminator)
{
    client_->SetExportFormat(delimiter, terminator);
}
void QuillonInstrumentLink::SetExportHeader(std::int16_t writeHeader) { client_->SetExportHeader(writeHeader); }
void QuillonInstrumentLink::SetExportedFrom(const std::string& text) { client_->SetExportedFrom(text); }
void QuillonInstrumentLink::SetExportSource(const std::string& acquiredBy) { client_->SetExportSource(acquiredBy); }
void QuillonInstrumentLink::SetGraphTitle(const std::string& title) { client_->SetGraphTitle(title); }
void QuillonInstrumentLink::SetPenLegend(const std::string& legend, std::int16_t subset)
{
    client_->SetPenLegend(legend, subset);
}
void QuillonInstrumentLink::AddExportAData(double frequency, double amplitude, double phaseAngle,
                                           std::int32_t subset, std::int32_t point)
{
    client_->AddExportAData(frequency, amplitude, phaseAngle, subset, point);
}
void QuillonInstrumentLink::AddExportZData(double frequency, double impedance, double phaseAngle,
                                           std::int32_t subset, std::int32_t point)
{
    client_->AddExportZData(frequency, impedance, phaseAngle, subset, point);
}
void QuillonInstrumentLink::AddExportXData(double frequency, double reactance, double resistance,
                                           double conductance, double susceptance, std::int32_t subset,
                                           std::int32_t point)
{
    client_->AddExportXData(frequency, reactance, resistance, conductance, susceptance, subset, point);
}
bool QuillonInstrumentLink::SaveExportFile(std::int32_t subset) { return client_->SaveExportFile(subset); }

void QuillonInstrumentLink::InitCalcSeriesXRGBPeak() { client_->InitCalcSeriesXRGBPeak(); }

void QuillonInstrumentLink::CalcSeriesXRGBPeak(double frequency, double impedance, double phaseAngle,
                                               std::int32_t pen, std::int32_t point)
{
    client_->CalcSeriesXRGBPeak(frequency, impedance, phaseAngle, pen, point);
}

void QuillonInstrumentLink::CalcSeriesZPeak(double frequency, double resistance, double reactance,
                                            double conductance, double susceptance, std::int32_t pen,
                                            std::int32_t point)
{
    client_->CalcSeriesZPeak(frequency, resistance, reactance, conductance, susceptance, pen, point);
}

// Returns the client's result; the peak accessors below read its values.
bool QuillonInstrumentLink::CalcPeak(std::int32_t pen, std::int32_t resonantPoint)
{
    return client_->CalcPeak(pen, resonantPoint);
}
bool QuillonInstrumentLink::CalcCapacitance(std::int32_t pen) { return client_->CalcCapacitance(pen); }
bool QuillonInstrumentLink::bfPeakValid() { return client_->bfPeakValid(); }
std::int32_t QuillonInstrumentLink::lResonantPoint() { return client_->lResonantPoint(); }
double QuillonInstrumentLink::dblResonantFrequency() { return client_->dblResonantFrequency(); }
double QuillonInstrumentLink::dblResonantImpedance() { return client_->dblResonantImpedance(); }
double QuillonInstrumentLink::dblQFactor() { return client_->dblQFactor(); }
double QuillonInstrumentLink::dblLower3dBFrequency() { return client_->dblLower3dBFrequency(); }
double QuillonInstrumentLink::dblUpper3dBFrequency() { return client_->dblUpper3dBFrequency(); }
double QuillonInstrumentLink::dblCapacitance() { return client_->dblCapacitance(); }
double QuillonInstrumentLink::dblCMeasureFreq() { return client_->dblCMeasureFreq(); }
// Returns the client's text as a new std::string.
std::string QuillonInstrumentLink::EngineeringScale(double value) { return client_->EngineeringScale(value); }
