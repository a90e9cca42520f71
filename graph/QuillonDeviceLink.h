#pragma once

#include "DeviceLink.h"

#include <memory>

class QuillonClient;

// The link over the Quillon control, created through the class registry on
// the calling thread; its events reach the handlers of DeviceLink.
class QuillonDeviceLink : public DeviceLink {
public:
    // Null when the control cannot be created.
    static std::unique_ptr<DeviceLink> create();
    ~QuillonDeviceLink() override;

    bool SetConfiguration(const std::string& linkName, std::int16_t inPipe, std::int16_t outPipe,
                          std::int16_t instance, const std::string& serialNumber) override;
    bool SetShareAccess(std::int16_t shareEnable) override;
    bool Open() override;
    void Close() override;
    bool IsOpen() override;
    bool WriteString(const std::string& text) override;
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

private:
    QuillonDeviceLink();
    std::unique_ptr<QuillonClient> client_;
};
