/*
 * A host-side wrapper that drives the control through its dispatch members: each getter and method
 * forwards to m_control with the matching QuillonDispId id and its arguments, and turns a failed
 * call into a fixed default (false, 0 or an empty string). Create either makes a new control from
 * its class id or takes one the caller passes, and both routes then wire the five control events
 * to the stored std::function handlers through ConnectEvents. The handlers are looked up only when
 * an event fires, so they may be set before or after Create. Destroy, also run by the destructor,
 * resets the handle.
 */
#include "quillon/QuillonClient.h"

using r41::automation::StringRef;
namespace id = QuillonDispId;

// Members are destroyed after this body runs, so the control handle is reset while the handler
// members it may call still exist.
QuillonClient::~QuillonClient()
{
    Destroy();
}

r41::automation::HResult QuillonClient::Create()
{
    // When creation fails, its code is returned and ConnectEvents is never reached, so no events
    // are wired to a control that does not exist.
    const r41::automation::HResult created = m_control.create(QuillonIds::ControlClass);
    return r41::automation::failed(created) ? created : ConnectEvents();
}

r41::automation::HResult QuillonClient::Create(r41::automation::ControlPtr control)
{
    // No result is checked before ConnectEvents here, so the code returned is the connection's
    // alone.
    m_control = r41::automation::ControlHandle(std::move(control));
    return ConnectEvents();
}

r41::automation::HResult QuillonClient::ConnectEvents()
{
    // Each lambda captures this and reads its handler member only when the event fires, so a
    // handler assigned later still takes effect, and the client must outlive the connection.
    m_events.on(QuillonEvent::Disconnect, [this] { Raise(m_onDisconnect); })
        .on(QuillonEvent::WriteBufferFull, [this] { Raise(m_onWriteBufferFull); })
        .on(QuillonEvent::DataReceived, [this] { Raise(m_onDataReceived); })
        .on(QuillonEvent::Connect, [this] { Raise(m_onConnect); })
        .on(QuillonEvent::WriteFailed, [this] { Raise(m_onWriteFailed); });
    return m_control.connect(m_events);
}

void QuillonClient::Destroy()
{
    m_control.reset();
}

// Events the host has set no handler for are dropped here without error.
void QuillonClient::Raise(const std::function<void()>& handler)
{
    if (handler)
        handler();
}

double QuillonClient::Double(int member)
{
    // Shared getter for the double result properties, chosen by dispatch id; a failed get reads as
    // 0, which cannot be told apart from a real zero.
    return m_control.get<double>(member).valueOr(0);
}

bool QuillonClient::bfPeakValid()
{
    // A failed get reads as false, the same as no valid peak.
    return m_control.get<bool>(id::bfPeakValid).valueOr(false);
}

std::int32_t QuillonClient::lResonantPoint()
{
    // A failed get gives 0, which is also a real point index, so this is only meaningful when
    // bfPeakValid is true.
    return m_control.get<std::int32_t>(id::lResonantPoint).valueOr(0);
}

bool QuillonClient::SetConfiguration(const std::string& linkName, std::int16_t inPipe, std::int16_t outPipe,
                                     std::int16_t instance, const std::string& serialNumber)
{
    // A false result covers both the control refusing the configuration and the call itself
    // failing.
    return m_control.call<bool>(id::SetConfiguration, linkName, inPipe, outPipe, instance, serialNumber)
        .valueOr(false);
}

bool QuillonClient::SetShareAccess(std::int16_t shareEnable)
{
    return m_control.call<bool>(id::SetShareAccess, shareEnable).valueOr(false);
}

bool QuillonClient::Open() { return m_control.call<bool>(id::Open).valueOr(false); }
// Void calls discard the call's outcome, so a failed Close goes unnoticed.
void QuillonClient::Close() { m_control.call(id::Close); }
bool QuillonClient::IsOpen() { return m_control.call<bool>(id::IsOpen).valueOr(false); }
std::int16_t QuillonClient::GetInstance() { return m_control.call<std::int16_t>(id::GetInstance).valueOr(0); }
std::int32_t QuillonClient::Scan() { return m_control.call<std::int32_t>(id::Scan).valueOr(0); }

bool QuillonClient::GetSerialNumber(std::int16_t instance, std::string& destination, std::int32_t maxLength)
{
    // StringRef passes destination by reference so the control can write the serial number into
    // it, bounded by maxLength.
    return m_control.call<bool>(id::GetSerialNumber, instance, StringRef(destination), maxLength).valueOr(false);
}

bool QuillonClient::WriteString(const std::string& text)
{
    return m_control.call<bool>(id::WriteString, text).valueOr(false);
}

std::int32_t QuillonClient::ReadString(std::string& destination, std::int32_t maxLength)
{
    // The count of characters read comes back, written into destination through StringRef; a
    // failed call gives 0, the same as nothing to read.
    return m_control.call<std::int32_t>(id::ReadString, StringRef(destination), maxLength).valueOr(0);
}

std::int32_t QuillonClient::Available() { return m_control.call<std::int32_t>(id::Available).valueOr(0); }
std::int32_t QuillonClient::Pending() { return m_control.call<std::int32_t>(id::Pending).valueOr(0); }
// A failed call reads 0 here, which looks the same as a full write buffer, so writers held back by
// it simply stop.
std::int32_t QuillonClient::FreeWriteBuffer() { return m_control.call<std::int32_t>(id::FreeWriteBuffer).valueOr(0); }
void QuillonClient::WritePurge() { m_control.call(id::WritePurge); }
void QuillonClient::ReadPurge() { m_control.call(id::ReadPurge); }
void QuillonClient::EnableDataReceived() { m_control.call(id::EnableDataReceived); }
void QuillonClient::DisableDataReceived() { m_control.call(id::DisableDataReceived); }
void QuillonClient::Wait(std::int32_t milliseconds) { m_control.call(id::Wait, milliseconds); }
bool QuillonClient::IsPro() { return m_control.call<bool>(id::IsPro).valueOr(false); }
void QuillonClient::DbgTrace(const std::string& text) { m_control.call(id::DbgTrace, text); }
void QuillonClient::AboutBox() { m_control.call(id::AboutBox); }

void QuillonClient::CalcSeriesXRGB(double impedance, double phaseAngle)
{
    m_control.call(id::CalcSeriesXRGB, impedance, phaseAngle);
}

void QuillonClient::CalcSeriesZ(double reactance, double resistance)
{
    m_control.call(id::CalcSeriesZ, reactance, resistance);
}

// subset and point travel as 32-bit values, while SetPenLegend sends its subset as 16-bit.
void QuillonClient::CalcSeriesXRGBPeak(double frequency, double impedance, double phaseAngle, std::int32_t subset,
                                       std::int32_t point)
{
    m_control.call(id::CalcSeriesXRGBPeak, frequency, impedance, phaseAngle, subset, point);
}

void QuillonClient::CalcSeriesZPeak(double frequency, double resistance, double reactance, double conductance,
                                    double susceptance, std::int32_t subset, std::int32_t point)
{
    m_control.call(id::CalcSeriesZPeak, frequency, resistance, reactance, conductance, susceptance, subset, point);
}

void QuillonClient::InitCalcSeriesXRGBPeak() { m_control.call(id::InitCalcSeriesXRGBPeak); }

// false covers a failed call as well as the control finding no peak.
bool QuillonClient::CalcPeak(std::int32_t subset, std::int32_t resonantPoint)
{
    return m_control.call<bool>(id::CalcPeak, subset, resonantPoint).valueOr(false);
}

bool QuillonClient::CalcCapacitance(std::int32_t subset)
{
    return m_control.call<bool>(id::CalcCapacitance, subset).valueOr(false);
}

std::string QuillonClient::EngineeringScale(double value)
{
    // A failed call yields an empty string.
    return m_control.call<std::string>(id::EngineeringScale, value).valueOr("");
}

void QuillonClient::SetExportFileName(const std::string& fileName) { m_control.call(id::SetExportFileName, fileName); }
void QuillonClient::SetExportedFrom(const std::string& text) { m_control.call(id::SetExportedFrom, text); }
void QuillonClient::SetExportedData(const std::string& text) { m_control.call(id::SetExportedData, text); }
void QuillonClient::SetExportSource(const std::string& acquiredBy) { m_control.call(id::SetExportSource, acquiredBy); }
void QuillonClient::SetGraphTitle(const std::string& title) { m_control.call(id::SetGraphTitle, title); }

void QuillonClient::SetPenLegend(const std::string& legend, std::int16_t subset)
{
    m_control.call(id::SetPenLegend, legend, subset);
}

void QuillonClient::SetExportFormat(const std::string& delimiter, const std::string& terminator)
{
    m_control.call(id::SetExportFormat, delimiter, terminator);
}

void QuillonClient::SetExportHeader(std::int16_t writeHeader) { m_control.call(id::SetExportHeader, writeHeader); }
void QuillonClient::InitialiseExportData() { m_control.call(id::InitialiseExportData); }

void QuillonClient::AddExportZData(double frequency, double impedance, double phaseAngle, std::int32_t subset,
                                   std::int32_t point)
{
    m_control.call(id::AddExportZData, frequency, impedance, phaseAngle, subset, point);
}

void QuillonClient::AddExportAData(double frequency, double amplitude, double phaseAngle, std::int32_t subset,
                                   std::int32_t point)
{
    m_control.call(id::AddExportAData, frequency, amplitude, phaseAngle, subset, point);
}

void QuillonClient::AddExportXData(double frequency, double reactance, double resistance, double conductance,
                                   double susceptance, std::int32_t subset, std::int32_t point)
{
    m_control.call(id::AddExportXData, frequency, reactance, resistance, conductance, susceptance, subset, point);
}

// false covers both a refused save and a failed call.
bool QuillonClient::SaveExportFile(std::int32_t subset)
{
    return m_control.call<bool>(id::SaveExportFile, subset).valueOr(false);
}
