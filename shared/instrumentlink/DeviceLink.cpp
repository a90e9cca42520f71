/*
 * Scans for instruments through any link and gives the offline link its working parts.
 * OfflineDeviceLink passes each calculation call to its LinkCalculations and reads the results
 * back from that object's properties, so callers keep the order the interface describes: feed
 * points, calculate, then read. Export calls go to an ExportDataStore made on first use. The calls
 * that add Z or X points, start the export or save it also hand over the calculations' peak
 * tables, and the save hands over the result properties as well, so the export works from the same
 * data.
 */
#include "DeviceLink.h"

#include "quillon/EngineeringScale.h"
#include "quillon/ExportDataStore.h"
#include "quillon/LinkCalculations.h"

#include <QThread>

std::vector<std::string> ScanSerialNumbers(DeviceLink& link, const std::function<void()>& afterEach)
{
    constexpr std::int16_t kInstances = 10;   // the control knows instances 0 to 9
    constexpr std::int32_t kSerialRoom = 128;
    std::vector<std::string> found;
    // Scan gives 0 when nothing was found, when the link is open, and always on the offline link;
    // the slots are then not read.
    if (link.Scan() == 0)
        return found;
    // All ten slots are read, not just the first Scan() of them, because each instrument sits in
    // the slot of its instance and empty slots can lie between.
    for (std::int16_t instance = 0; instance < kInstances; ++instance) {
        std::string serial;
        // Empty slots add nothing, so list positions are not instance numbers: instruments in
        // slots 2 and 7 give a list of two.
        if (link.GetSerialNumber(instance, serial, kSerialRoom))
            found.push_back(serial);
        // afterEach runs once per slot, empty or not, so ten times once any instrument was found.
        if (afterEach)
            afterEach();
    }
    return found;
}

// calc_ exists from construction, so the forwarding members use it without a check; export_ is
// left empty until exportStore() is first called.
OfflineDeviceLink::OfflineDeviceLink() : calc_(std::make_unique<LinkCalculations>()) {}

OfflineDeviceLink::~OfflineDeviceLink() = default;

ExportDataStore& OfflineDeviceLink::exportStore()
{
    if (!export_)
        export_ = std::make_unique<ExportDataStore>();
    return *export_;
}

void OfflineDeviceLink::Wait(std::int32_t milliseconds)
{
    // Zero or negative waits return at once; a positive wait blocks the calling thread for that
    // long.
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void OfflineDeviceLink::CalcSeriesXRGB(double impedance, double phaseAngle)
{
    // The results land in calc_->properties and are read by the getters below, which report
    // whatever the last calculation left there.
    calc_->CalcSeriesXRGB(impedance, phaseAngle);
}

void OfflineDeviceLink::CalcSeriesZ(double reactance, double resistance)
{
    calc_->CalcSeriesZ(reactance, resistance);
}

double OfflineDeviceLink::dblReactance() { return calc_->properties.dblReactance; }
double OfflineDeviceLink::dblResistance() { return calc_->properties.dblResistance; }
double OfflineDeviceLink::dblSusceptance() { return calc_->properties.dblSusceptance; }
double OfflineDeviceLink::dblConductance() { return calc_->properties.dblConductance; }
double OfflineDeviceLink::dblImpedance() { return calc_->properties.dblImpedance; }
double OfflineDeviceLink::dblPhaseAngle() { return calc_->properties.dblPhaseAngle; }

// The points fed before are forgotten; the two Peak feeders then add points by pen and point
// index.
void OfflineDeviceLink::InitCalcSeriesXRGBPeak()
{
    calc_->InitCalcSeriesXRGBPeak();
}

void OfflineDeviceLink::CalcSeriesXRGBPeak(double frequency, double impedance, double phaseAngle, std::int32_t pen,
                                           std::int32_t point)
{
    calc_->CalcSeriesXRGBPeak(frequency, impedance, phaseAngle, pen, point);
}

void OfflineDeviceLink::CalcSeriesZPeak(double frequency, double resistance, double reactance, double conductance,
                                        double susceptance, std::int32_t pen, std::int32_t point)
{
    calc_->CalcSeriesZPeak(frequency, resistance, reactance, conductance, susceptance, pen, point);
}

// CalcPeak and CalcCapacitance report only success; their values are read afterwards through
// bfPeakValid, dblQFactor and the other getters below.
bool OfflineDeviceLink::CalcPeak(std::int32_t pen, std::int32_t resonantPoint)
{
    return calc_->CalcPeak(pen, resonantPoint);
}

bool OfflineDeviceLink::CalcCapacitance(std::int32_t pen)
{
    return calc_->CalcCapacitance(pen);
}

bool OfflineDeviceLink::bfPeakValid() { return calc_->properties.bfPeakValid; }
std::int32_t OfflineDeviceLink::lResonantPoint() { return calc_->properties.lResonantPoint; }
double OfflineDeviceLink::dblResonantFrequency() { return calc_->properties.dblResonantFrequency; }
double OfflineDeviceLink::dblResonantImpedance() { return calc_->properties.dblResonantImpedance; }
double OfflineDeviceLink::dblQFactor() { return calc_->properties.dblQFactor; }
double OfflineDeviceLink::dblLower3dBFrequency() { return calc_->properties.dblLower3dBFrequency; }
double OfflineDeviceLink::dblUpper3dBFrequency() { return calc_->properties.dblUpper3dBFrequency; }
double OfflineDeviceLink::dblCapacitance() { return calc_->properties.dblCapacitance; }
double OfflineDeviceLink::dblCMeasureFreq() { return calc_->properties.dblCMeasureFreq; }

std::string OfflineDeviceLink::EngineeringScale(double value)
{
    // The qualified name calls the free function and not this member, which would call itself.
    return ::EngineeringScale(value);
}

// The export shares the point tables and result properties with the
// calculations, as in the control.
void OfflineDeviceLink::InitialiseExportData() { exportStore().InitialiseExportData(calc_->peaks); }
void OfflineDeviceLink::SetExportFileName(const std::string& fileName) { exportStore().SetExportFileName(fileName); }
void OfflineDeviceLink::SetExportFormat(const std::string& delimiter, const std::string& terminator)
{
    exportStore().SetExportFormat(delimiter, terminator);
}
void OfflineDeviceLink::SetExportHeader(std::int16_t writeHeader) { exportStore().SetExportHeader(writeHeader); }
void OfflineDeviceLink::SetExportedFrom(const std::string& text) { exportStore().SetExportedFrom(text); }
void OfflineDeviceLink::SetExportSource(const std::string& acquiredBy) { exportStore().SetExportSource(acquiredBy); }
void OfflineDeviceLink::SetGraphTitle(const std::string& title) { exportStore().SetGraphTitle(title); }
void OfflineDeviceLink::SetPenLegend(const std::string& legend, std::int16_t subset)
{
    exportStore().SetPenLegend(legend, subset);
}

void OfflineDeviceLink::AddExportAData(double frequency, double amplitude, double phaseAngle, std::int32_t subset,
                                       std::int32_t point)
{
    exportStore().AddExportAData(frequency, amplitude, phaseAngle, subset, point);
}

void OfflineDeviceLink::AddExportZData(double frequency, double impedance, double phaseAngle, std::int32_t subset,
                                       std::int32_t point)
{
    // Z and X points also get calc_->peaks, as the save does; A points go to the store alone.
    exportStore().AddExportZData(frequency, impedance, phaseAngle, subset, point, calc_->peaks);
}

void OfflineDeviceLink::AddExportXData(double frequency, double reactance, double resistance, double conductance,
                                       double susceptance, std::int32_t subset, std::int32_t point)
{
    exportStore().AddExportXData(frequency, reactance, resistance, conductance, susceptance, subset, point,
                                 calc_->peaks);
}

bool OfflineDeviceLink::SaveExportFile(std::int32_t subset)
{
    // The file is written from the peak tables and properties as they stand at this call, so the
    // resonances must be asked for before saving.
    return exportStore().SaveExportFile(subset, calc_->peaks, calc_->properties);
}
