#pragma once

#include "DeviceLink.h"
#include "DeviceStream.h"

#include <memory>

class QuillonClient;

// The main program's instrument link over the Quillon control: the members
// the main window and the documents call, the receiving side the record
// reader drains, and all five events. Created through the class registry on
// the calling thread, whose window events then carry the control's events.
class QuillonInstrumentLink : public DeviceLink, public DeviceStream {
public:
    // Null when the control cannot be created; the class registry's reason is
    // then said from now on where the program says that no instrument is there
    // (NoInstrumentReason).
    static std::unique_ptr<QuillonInstrumentLink> create();
    ~QuillonInstrumentLink() override;

    bool SetConfiguration(const std::string& linkName, std::int16_t inPipe, std::int16_t outPipe,
                          std::int16_t instance, const std::string& serialNumber) override;
    bool SetShareAccess(std::int16_t shareEnable) override;
    bool Open() override;
    void Close() override;
    bool IsOpen() override;
    std::int16_t GetInstance() override;
    std::int32_t Scan() override;
    bool GetSerialNumber(std::int16_t slot, std::string& serialNumber, std::int32_t length) override;
    bool WriteString(const std::string& text) override;
    std::int32_t Pending() override;
    void ReadPurge() override;
    void EnableDataReceived() override;
    void Wait(std::int32_t milliseconds) override;
    bool IsPro() override;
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

    std::int32_t Available() override;
    std::int32_t ReadString(std::string& destination, std::int32_t count) override;
    void DisableDataReceived() override;

    QuillonClient& Client() { return *client_; }

protected:
    QuillonInstrumentLink();
    // Creates the control and routes its events; false when it cannot be made.
    bool Initialise();

private:
    std::unique_ptr<QuillonClient> client_;
};
