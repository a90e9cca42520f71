#pragma once

#include "automation/ControlBase.h"
#include "quillon/CByteRing.h"
#include "quillon/ExportDataStore.h"
#include "quillon/LinkCalculations.h"
#include "quillon/QuillonIds.h"
#include "quillon/WorkerEvents.h"
#include "usermode/DeviceFile.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CLinkEventWnd;
class LinkNotifyTarget;

// The Quillon link control: finds and opens instruments, carries text to and
// from them through two byte rings and three worker threads, raises its events
// on the host thread, and does the impedance, resonance and export work the
// programs share. All members run on the host thread (the creating thread).
class CQuillonCtrl : public r41::automation::ControlImpl<CQuillonCtrl> {
public:
    CQuillonCtrl();
    ~CQuillonCtrl() override;

    static const r41::automation::MemberTable<CQuillonCtrl>& memberTable();

    // ---- configuration and link ----
    bool SetConfiguration(const std::string& pszLinkName, std::int16_t siInPipeIndex, std::int16_t siOutPipeIndex,
                          std::int16_t siInstance, const std::string& pszSerialNumber);
    bool SetShareAccess(std::int16_t siShareEnable);
    std::int16_t GetInstance() const { return m_instance; }
    bool IsOpen() const { return m_open; }
    bool Open();
    void Close();
    std::int32_t Scan();
    bool GetSerialNumber(std::int16_t a_siInstance, r41::automation::StringRef pszDestSerialNumber,
                         std::int32_t lMaxLength);

    // ---- text ----
    bool WriteString(const std::string& pszString);
    std::int32_t ReadString(r41::automation::StringRef pszDestString, std::int32_t lMaxLength);
    std::int32_t Available() const { return std::int32_t(m_receive.Count()); }
    std::int32_t Pending() const { return std::int32_t(m_transmit.Count()); }
    std::int32_t FreeWriteBuffer() const { return std::int32_t(m_transmit.FreeSpace()); }
    void WritePurge();
    void ReadPurge();
    void EnableDataReceived();
    void DisableDataReceived();

    // ---- services ----
    void Wait(std::int32_t lTimeInMs);
    bool IsPro() const { return m_isNT; }
    void DbgTrace(const std::string& pszString);
    void AboutBox();

    // ---- calculations ----
    void CalcSeriesXRGB(double dblImpedance, double dblPhaseAngle);
    void CalcSeriesZ(double dblReactance, double dblResistance);
    void CalcSeriesXRGBPeak(double dblFrequency, double dblImpedance, double dblPhaseAngle, std::int32_t lSubSet,
                            std::int32_t lPoint);
    void CalcSeriesZPeak(double dblFrequency, double dblResistance, double dblReactance, double dblConductance,
                         double dblSusceptance, std::int32_t lSubSet, std::int32_t lPoint);
    void InitCalcSeriesXRGBPeak();
    bool CalcPeak(std::int32_t lSubSet, std::int32_t lResonantPoint);
    bool CalcCapacitance(std::int32_t lSubSet);
    std::string EngineeringScale(double dblValue);

    // ---- export ----
    void SetExportFileName(const std::string& pszFileName);
    void SetExportedFrom(const std::string& pszExportedFrom);
    void SetExportedData(const std::string& pszExportedData);
    void SetGraphTitle(const std::string& pszGraphTitle);
    void SetExportSource(const std::string& pszAcquiredBy);
    void SetPenLegend(const std::string& pszPenLegend, std::int16_t sSubSet);
    void SetExportFormat(const std::string& pszDelimiter, const std::string& pszTerminator);
    void SetExportHeader(std::int16_t sWriteHeader);
    void InitialiseExportData();
    void AddExportZData(double dblFrequency, double dblImpedance, double dblPhaseAngle, std::int32_t lSubSet,
                        std::int32_t lPoint);
    void AddExportAData(double dblFrequency, double dblAmplitude, double dblPhaseAngle, std::int32_t lSubSet,
                        std::int32_t lPoint);
    void AddExportXData(double dblFrequency, double dblReactance, double dblResistance, double dblConductance,
                        double dblSusceptance, std::int32_t lSubSet, std::int32_t lPoint);
    bool SaveExportFile(std::int32_t lSubSet);

    // The result properties (dispatch ids 1 to 17).
    QuillonProperties& Properties() { return m_calc.properties; }
    const QuillonProperties& Properties() const { return m_calc.properties; }

    // ---- events, raised on the host thread ----
    void FireDisconnect() { fire(QuillonEvent::Disconnect); }
    void FireWriteBufferFull() { fire(QuillonEvent::WriteBufferFull); }
    void FireDataReceived() { fire(QuillonEvent::DataReceived); }
    void FireConnect() { fire(QuillonEvent::Connect); }
    void FireWriteFailed() { fire(QuillonEvent::WriteFailed); }

    static constexpr std::uint32_t kTransmitRingSize = 0x4000;
    static constexpr std::uint32_t kReceiveRingSize = 0x20000;
    static constexpr std::uint32_t kTransferSize = 4096;
    static constexpr int kMaxInstance = 9;

private:
    friend class LinkTransfers;  // the worker threads (LinkThreads.cpp)

    using DevicePtr = std::shared_ptr<usermode::DeviceFile>;

    void StartWorker(WorkerEvents& worker, std::uint32_t (*procedure)(CQuillonCtrl&));
    void StartNotifier();
    void StopWorker(WorkerEvents& worker);
    void StopNotifier();

    bool OpenLink(bool clearRings);
    bool Reopen() { return OpenLink(false); }
    DevicePtr OpenDevice(int instance);
    DevicePtr OpenBySerialNumber();
    bool WaitForCloseAnswer(WorkerEvents& worker);
    bool QueueWriteText(std::string_view text);
    void ClearTransmitRing();

    // The open device as the workers see it: they take their own reference
    // for each transfer, so the host can close and drop it at any time.
    DevicePtr Device() const;
    void SetDevice(DevicePtr device);

    // Rings and their storage.
    std::vector<std::uint8_t> m_transmitStorage;
    std::vector<std::uint8_t> m_receiveStorage;
    std::array<std::uint8_t, kTransferSize> m_transmitStaging{};
    std::array<std::uint8_t, kTransferSize> m_receiveStaging{};
    CByteRing m_transmit;
    CByteRing m_receive;
    // Serialises the writer's taking a batch with WritePurge from the host.
    std::mutex m_transmitTake;
    std::atomic<bool> m_dataReceivedArmed{true};

    // Link configuration and state.
    bool m_open = false;
    std::int16_t m_inPipe = 1;
    std::int16_t m_outPipe = 0;
    std::int16_t m_instance = 0;
    std::string m_serialNumber;
    std::uint32_t m_shareMode = 0;
    std::string m_linkName = "Quillon";
    std::array<std::string, kMaxInstance + 1> m_scanTable;
    bool m_isNT = true;
    mutable std::mutex m_deviceMutex;
    DevicePtr m_device;

    // Calculations and export.
    LinkCalculations m_calc;
    ExportDataStore m_export;

    // Workers and the notification window.
    std::shared_ptr<LinkNotifyTarget> m_notifyTarget;
    std::unique_ptr<CLinkEventWnd> m_linkEventWnd;
    WorkerEvents m_reader;
    WorkerEvents m_writer;
    NotifierEvents m_notifier;
};
