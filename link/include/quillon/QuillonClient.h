#pragma once

#include "automation/ControlHandle.h"
#include "quillon/QuillonIds.h"

#include <cstdint>
#include <functional>
#include <string>

// The host side of the Quillon control: creates it from its class identifier
// through the class registry and calls every member by its dispatch id, as the
// programs do with their `Device`. Events arrive on the host thread through the
// handlers set with On...; a handler left empty ignores its event.
//
// BOOL results come back as bool here (True -1 / False 0 at the interface).
// String results by reference are written into the caller's string, whose
// length is its capacity (see r41::automation::StringRef).
class QuillonClient {
public:
    QuillonClient() = default;
    ~QuillonClient();
    QuillonClient(const QuillonClient&) = delete;
    QuillonClient& operator=(const QuillonClient&) = delete;

    // Creates the control on the calling thread, which becomes its host thread.
    r41::automation::HResult Create();
    // Takes a control object created by the caller on this thread instead.
    r41::automation::HResult Create(r41::automation::ControlPtr control);
    // Disconnects the event handlers and destroys the control.
    void Destroy();
    bool IsCreated() const { return m_control.isCreated(); }
    // Why the last Create() made no control, in the class registry's words.
    const std::string& CreationFailure() const { return m_control.creationFailure(); }
    r41::automation::ControlHandle& Handle() { return m_control; }

    // ---- events ----
    void OnDisconnect(std::function<void()> handler) { m_onDisconnect = std::move(handler); }
    void OnWriteBufferFull(std::function<void()> handler) { m_onWriteBufferFull = std::move(handler); }
    void OnDataReceived(std::function<void()> handler) { m_onDataReceived = std::move(handler); }
    void OnConnect(std::function<void()> handler) { m_onConnect = std::move(handler); }
    void OnWriteFailed(std::function<void()> handler) { m_onWriteFailed = std::move(handler); }

    // ---- link ----
    bool SetConfiguration(const std::string& linkName, std::int16_t inPipe, std::int16_t outPipe,
                          std::int16_t instance, const std::string& serialNumber);
    bool SetShareAccess(std::int16_t shareEnable);
    bool Open();
    void Close();
    bool IsOpen();
    std::int16_t GetInstance();
    std::int32_t Scan();
    bool GetSerialNumber(std::int16_t instance, std::string& destination, std::int32_t maxLength);
    bool WriteString(const std::string& text);
    std::int32_t ReadString(std::string& destination, std::int32_t maxLength);
    std::int32_t Available();
    std::int32_t Pending();
    std::int32_t FreeWriteBuffer();
    void WritePurge();
    void ReadPurge();
    void EnableDataReceived();
    void DisableDataReceived();
    void Wait(std::int32_t milliseconds);
    bool IsPro();
    void DbgTrace(const std::string& text);
    void AboutBox();

    // ---- calculations ----
    void CalcSeriesXRGB(double impedance, double phaseAngle);
    void CalcSeriesZ(double reactance, double resistance);
    void CalcSeriesXRGBPeak(double frequency, double impedance, double phaseAngle, std::int32_t subset,
                            std::int32_t point);
    void CalcSeriesZPeak(double frequency, double resistance, double reactance, double conductance,
                         double susceptance, std::int32_t subset, std::int32_t point);
    void InitCalcSeriesXRGBPeak();
    bool CalcPeak(std::int32_t subset, std::int32_t resonantPoint);
    bool CalcCapacitance(std::int32_t subset);
    std::string EngineeringScale(double value);

    double dblResistance() { return Double(QuillonDispId::dblResistance); }
    double dblReactance() { return Double(QuillonDispId::dblReactance); }
    double dblConductance() { return Double(QuillonDispId::dblConductance); }
    double dblSusceptance() { return Double(QuillonDispId::dblSusceptance); }
    double dblImpedance() { return Double(QuillonDispId::dblImpedance); }
    double dblPhaseAngle() { return Double(QuillonDispId::dblPhaseAngle); }
    bool bfPeakValid();
    std::int32_t lResonantPoint();
    double dblResonantFrequency() { return Double(QuillonDispId::dblResonantFrequency); }
    double dblResonantImpedance() { return Double(QuillonDispId::dblResonantImpedance); }
    double dblQFactor() { return Double(QuillonDispId::dblQFactor); }
    double dblLower3dBFrequency() { return Double(QuillonDispId::dblLower3dBFrequency); }
    double dblUpper3dBFrequency() { return Double(QuillonDispId::dblUpper3dBFrequency); }
    double dblMaxSusceptance() { return Double(QuillonDispId::dblMaxSusceptance); }
    double dblMinSusceptance() { return Double(QuillonDispId::dblMinSusceptance); }
    double dblCapacitance() { return Double(QuillonDispId::dblCapacitance); }
    double dblCMeasureFreq() { return Double(QuillonDispId::dblCMeasureFreq); }

    // ---- export ----
    void SetExportFileName(const std::string& fileName);
    void SetExportedFrom(const std::string& text);
    void SetExportedData(const std::string& text);
    void SetExportSource(const std::string& acquiredBy);
    void SetGraphTitle(const std::string& title);
    void SetPenLegend(const std::string& legend, std::int16_t subset);
    void SetExportFormat(const std::string& delimiter, const std::string& terminator);
    void SetExportHeader(std::int16_t writeHeader);
    void InitialiseExportData();
    void AddExportZData(double frequency, double impedance, double phaseAngle, std::int32_t subset,
                        std::int32_t point);
    void AddExportAData(double frequency, double amplitude, double phaseAngle, std::int32_t subset,
                        std::int32_t point);
    void AddExportXData(double frequency, double reactance, double resistance, double conductance,
                        double susceptance, std::int32_t subset, std::int32_t point);
    bool SaveExportFile(std::int32_t subset);

private:
    r41::automation::HResult ConnectEvents();
    double Double(int id);
    void Raise(const std::function<void()>& handler);

    r41::automation::ControlHandle m_control;
    r41::automation::EventHandlers m_events;
    std::function<void()> m_onDisconnect, m_onWriteBufferFull, m_onDataReceived, m_onConnect, m_onWriteFailed;
};
