#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ExportDataStore;
class LinkCalculations;

// The members of the USB link control that the main window and its documents
// call, as one interface: the program talks to the Quillon control through
// QuillonDeviceLink, runs on OfflineDeviceLink when no control can be made,
// and tests put a recording double in its place.
//
// Connect is raised inside every successful Open, on the calling thread.
class DeviceLink {
public:
    virtual ~DeviceLink() = default;

    virtual bool SetConfiguration(const std::string& linkName, std::int16_t inPipe, std::int16_t outPipe,
                                  std::int16_t instance, const std::string& serialNumber) = 0;
    virtual bool SetShareAccess(std::int16_t shareEnable) = 0;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    // The instance of the device opened last, or the configured one.
    virtual std::int16_t GetInstance() = 0;
    // While the link is closed: tries instances 0 to 9 and keeps the identity
    // of each instrument found in the slot of its instance; returns how many
    // were found (0 while the link is open).
    virtual std::int32_t Scan() = 0;
    // The identity the last Scan found in a slot (0 to 9), at most length
    // characters of it; false when the slot is empty.
    virtual bool GetSerialNumber(std::int16_t slot, std::string& serialNumber, std::int32_t length) = 0;
    // Queues the text up to its first NUL; the writer sends it.
    virtual bool WriteString(const std::string& text) = 0;
    // Characters queued and not yet taken by the writer.
    virtual std::int32_t Pending() = 0;
    virtual void ReadPurge() = 0;
    virtual void EnableDataReceived() = 0;
    virtual void Wait(std::int32_t milliseconds) = 0;
    virtual bool IsPro() = 0;

    virtual void CalcSeriesXRGB(double impedance, double phaseAngle) = 0;
    virtual void CalcSeriesZ(double reactance, double resistance) = 0;
    virtual double dblReactance() = 0;
    virtual double dblResistance() = 0;
    virtual double dblSusceptance() = 0;
    virtual double dblConductance() = 0;
    virtual double dblImpedance() = 0;
    virtual double dblPhaseAngle() = 0;

    // Resonance and capacitance of the pens: the host forgets the points fed
    // before, feeds each pen's points, then asks and reads the results.
    virtual void InitCalcSeriesXRGBPeak() = 0;
    virtual void CalcSeriesXRGBPeak(double frequency, double impedance, double phaseAngle, std::int32_t pen,
                                    std::int32_t point) = 0;
    virtual void CalcSeriesZPeak(double frequency, double resistance, double reactance, double conductance,
                                 double susceptance, std::int32_t pen, std::int32_t point) = 0;
    virtual bool CalcPeak(std::int32_t pen, std::int32_t resonantPoint) = 0;
    virtual bool CalcCapacitance(std::int32_t pen) = 0;
    virtual bool bfPeakValid() = 0;
    virtual std::int32_t lResonantPoint() = 0;
    virtual double dblResonantFrequency() = 0;
    virtual double dblResonantImpedance() = 0;
    virtual double dblQFactor() = 0;
    virtual double dblLower3dBFrequency() = 0;
    virtual double dblUpper3dBFrequency() = 0;
    virtual double dblCapacitance() = 0;
    virtual double dblCMeasureFreq() = 0;
    // A value in engineering notation ("2.35n").
    virtual std::string EngineeringScale(double value) = 0;

    // The data export text file: the host hands over the texts and each pen's
    // points, asks for each pen's resonance, then saves.
    virtual void InitialiseExportData() = 0;
    virtual void SetExportFileName(const std::string& fileName) = 0;
    virtual void SetExportFormat(const std::string& delimiter, const std::string& terminator) = 0;
    virtual void SetExportHeader(std::int16_t writeHeader) = 0;
    virtual void SetExportedFrom(const std::string& text) = 0;
    virtual void SetExportSource(const std::string& acquiredBy) = 0;
    virtual void SetGraphTitle(const std::string& title) = 0;
    virtual void SetPenLegend(const std::string& legend, std::int16_t subset) = 0;
    virtual void AddExportAData(double frequency, double amplitude, double phaseAngle, std::int32_t subset,
                                std::int32_t point) = 0;
    virtual void AddExportZData(double frequency, double impedance, double phaseAngle, std::int32_t subset,
                                std::int32_t point) = 0;
    virtual void AddExportXData(double frequency, double reactance, double resistance, double conductance,
                                double susceptance, std::int32_t subset, std::int32_t point) = 0;
    // Writes the export file through the suite's writer; false, with the
    // writer's errno left, when it could not.
    virtual bool SaveExportFile(std::int32_t subset) = 0;

    // Event handlers of the host.
    std::function<void()> Connect;
    std::function<void()> DataReceived;
    std::function<void()> Disconnect;

protected:
    void raise(const std::function<void()>& handler)
    {
        if (handler)
            handler();
    }
};

// Scans for instruments and returns the identity of each one found, in the
// order of their instances (0 to 9); afterEach runs after each instance is
// read (the dialogs that list them let the window events run there). Empty
// while the link is open.
std::vector<std::string> ScanSerialNumbers(DeviceLink& link, const std::function<void()>& afterEach);

// A link that never opens: the program runs without an instrument. The
// calculations and the data export are the control's own, so documents
// convert points, find resonances and export the same way with or without an
// instrument.
class OfflineDeviceLink : public DeviceLink {
public:
    OfflineDeviceLink();
    ~OfflineDeviceLink() override;

    bool SetConfiguration(const std::string&, std::int16_t, std::int16_t, std::int16_t, const std::string&) override
    {
        return true;
    }
    bool SetShareAccess(std::int16_t) override { return true; }
    bool Open() override { return false; }
    void Close() override {}
    bool IsOpen() override { return false; }
    std::int16_t GetInstance() override { return 0; }
    std::int32_t Scan() override { return 0; }
    bool GetSerialNumber(std::int16_t, std::string&, std::int32_t) override { return false; }
    bool WriteString(const std::string&) override { return false; }
    std::int32_t Pending() override { return 0; }
    void ReadPurge() override {}
    void EnableDataReceived() override {}
    void Wait(std::int32_t milliseconds) override;
    bool IsPro() override { return false; }

    void CalcSeriesXRGB(double impedance, double phaseAngle) override;
    void CalcSeriesZ(double reactance, double resistance) override;
    double dblReactance() override;
    double dblResistance() override;
    double dblSusceptance() override;
    double dblConductance() override;
    double dblImpedance() override;
    double dblPhaseAngle() override;

    void InitCalcSeriesXRGBPeak() override;
    void CalcSeriesXRGBPeak(double frequency, double impedance, double phaseAngle, std::int32_t pen,
                            std::int32_t point) override;
    void CalcSeriesZPeak(double frequency, double resistance, double reactance, double conductance,
                         double susceptance, std::int32_t pen, std::int32_t point) override;
    bool CalcPeak(std::int32_t pen, std::int32_t resonantPoint) override;
    bool CalcCapacitance(std::int32_t pen) override;
    bool bfPeakValid() override;
    std::int32_t lResonantPoint() override;
    double dblResonantFrequency() override;
    double dblResonantImpedance() override;
    double dblQFactor() override;
    double dblLower3dBFrequency() override;
    double dblUpper3dBFrequency() override;
    double dblCapacitance() override;
    double dblCMeasureFreq() override;
    std::string EngineeringScale(double value) override;

    void InitialiseExportData() override;
    void SetExportFileName(const std::string& fileName) override;
    void SetExportFormat(const std::string& delimiter, const std::string& terminator) override;
    void SetExportHeader(std::int16_t writeHeader) override;
    void SetExportedFrom(const std::string& text) override;
    void SetExportSource(const std::string& acquiredBy) override;
    void SetGraphTitle(const std::string& title) override;
    void SetPenLegend(const std::string& legend, std::int16_t subset) override;
    void AddExportAData(double frequency, double amplitude, double phaseAngle, std::int32_t subset,
                        std::int32_t point) override;
    void AddExportZData(double frequency, double impedance, double phaseAngle, std::int32_t subset,
                        std::int32_t point) override;
    void AddExportXData(double frequency, double reactance, double resistance, double conductance,
                        double susceptance, std::int32_t subset, std::int32_t point) override;
    bool SaveExportFile(std::int32_t subset) override;

private:
    ExportDataStore& exportStore();

    std::unique_ptr<LinkCalculations> calc_;
    std::unique_ptr<ExportDataStore> export_;   // made on the first export call
};
