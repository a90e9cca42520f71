#pragma once

#include <QString>

#include <cstdint>

// What the instrument's records and the Test commands show in, or read from,
// the instrument settings dialog. The dialog implements it and registers
// itself with DeviceModule::SetSettingsView while it is loaded.
//
// A box ticked or cleared through this view runs the box's own click handling
// except that it sends nothing to the instrument: the instrument reported the
// state itself.
class InstrumentSettingsView {
public:
    virtual ~InstrumentSettingsView() = default;

    // ---- shown once the instrument's settings are known ----
    virtual void ShowCalibrationSlope(double dblSlope) = 0;        // lblCalSlope
    virtual void ShowVrefTrim(double dblTrim) = 0;                 // lblVREF, slideVREF at trim + 1
    virtual void ShowVdutTrim(std::int32_t lTrim) = 0;             // lblVDUT, slideVDUT at trim + 1
    virtual void SetLoopBack(bool bfOn) = 0;                       // chkLoopBack
    virtual void SetApplyCalibration(bool bfOn) = 0;               // chkApplyCal
    virtual void ShowCalibrated(bool bfCalibrated) = 0;            // lblCalibration
    virtual void ShowSerialNumber(const QString& strSerial) = 0;   // txtSerialNumber
    virtual void ShowFrequencyCompensation(double dblValue) = 0;   // txtFreqComp
    virtual void SetInputLevel(double dblLevel, double dblPhase, bool bfPhaseValid) = 0;
    virtual void RefreshDialog() = 0;

    // ---- the frequency boxes and the graph-extents box ----
    virtual bool AxisExtentsTicked() = 0;                          // chkAxisExtents
    virtual void ShowFrequencyRange(double dblLow, double dblHigh) = 0;  // txtLowFreq, txtHighFreq
    virtual QString LowFrequencyText() = 0;
    virtual QString HighFrequencyText() = 0;

    // ---- the monitor ----
    virtual bool MonitorOn() = 0;                                  // chkMonitor ticked
    // Clears chkMonitor; its click handling stops the monitor.
    virtual void SwitchMonitorOff() = 0;
};
