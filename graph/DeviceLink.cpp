/*
 * Stands in for a device link with no device. Wait only sleeps, the series calculations store
 * their results in members, and each export call forwards to one Export bundle that is made on
 * first use. The store, the peak table and the properties work together: Z and X data are passed
 * the peaks, CalcPeak is given the properties, and SaveExportFile is given both. Because
 * exportData makes the bundle when it is first needed, the export calls may come in any order, and
 * all of them share one bundle.
 */
#include "DeviceLink.h"

#include "quillon/ExportDataStore.h"
#include "quillon/PeakTable.h"
#include "quillon/QuillonProperties.h"
#include "quillon/SeriesCalc.h"

#include <QThread>

// The control's export store, peak tables and result properties.
struct OfflineDeviceLink::Export {
    // The peak table and the properties live beside the store so that the calls below can hand
    // them to one another.
    ExportDataStore store;
    PeakTable peaks;
    QuillonProperties properties;
};

OfflineDeviceLink::OfflineDeviceLink() = default;
// Defined here, where Export is complete, because std::unique_ptr needs the full type to delete
// it.
OfflineDeviceLink::~OfflineDeviceLink() = default;

OfflineDeviceLink::Export& OfflineDeviceLink::exportData()
{
    // The bundle is made lazily by whichever export call comes first.
    if (!export_)
        export_ = std::make_unique<Export>();
    return *export_;
}

void OfflineDeviceLink::Wait(std::int32_t milliseconds)
{
    // A zero or negative wait returns at once; the check also keeps the cast to unsigned from
    // wrapping.
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void OfflineDeviceLink::CalcSeriesXRGB(double impedance, double phaseAngle)
{
    const SeriesCalc::SeriesXRGB series = SeriesCalc::CalcSeriesXRGB(impedance, phaseAngle);
    // Splits an impedance and phase angle into series reactance, resistance, susceptance and
    // conductance, and keeps them in the members.
    reactance_ = series.X;
    resistance_ = series.R;
    susceptance_ = series.B;
    conductance_ = series.G;
}

void OfflineDeviceLink::CalcSeriesZ(double reactance, double resistance)
{
    const SeriesCalc::SeriesZ series = SeriesCalc::CalcSeriesZ(reactance, resistance);
    impedance_ = series.impedance;
    // The phase angle is kept in degrees, as SeriesCalc gives it.
    phaseAngle_ = series.phaseDegrees;
}

// The peak table is passed along with the store's own initialisation.
void OfflineDeviceLink::InitialiseExportData() { exportData().store.InitialiseExportData(exportData().peaks); }
void OfflineDeviceLink::SetExportFileName(const std::string& fileName) { exportData().store.SetExportFileName(fileName); }
void OfflineDeviceLink::SetExportFormat(const std::string& delimiter, const std::string& terminator)
{
    exportData().store.SetExportFormat(delimiter, terminator);
}
void OfflineDeviceLink::SetExportHeader(std::int16_t writeHeader) { exportData().store.SetExportHeader(writeHeader); }
void OfflineDeviceLink::SetExportedFrom(const std::string& text) { exportData().store.SetExportedFrom(text); }
void OfflineDeviceLink::SetExportSource(const std::string& acquiredBy) { exportData().store.SetExportSource(acquiredBy); }
void OfflineDeviceLink::SetGraphTitle(const std::string& title) { exportData().store.SetGraphTitle(title); }
void OfflineDeviceLink::SetPenLegend(const std::string& legend, std::int16_t subset)
{
    exportData().store.SetPenLegend(legend, subset);
}

void OfflineDeviceLink::AddExportAData(double frequency, double amplitude, double phaseAngle, std::int32_t subset,
                                       std::int32_t point)
{
    // Unlike the Z and X data below, amplitude data is not given the peak table.
    exportData().store.AddExportAData(frequency, amplitude, phaseAngle, subset, point);
}

void OfflineDeviceLink::AddExportZData(double frequency, double impedance, double phaseAngle, std::int32_t subset,
                                       std::int32_t point)
{
    Export& data = exportData();
    // Z data is given the peak table as well as the store.
    data.store.AddExportZData(frequency, impedance, phaseAngle, subset, point, data.peaks);
}

void OfflineDeviceLink::AddExportXData(double frequency, double reactance, double resistance, double conductance,
                                       double susceptance, std::int32_t subset, std::int32_t point)
{
    Export& data = exportData();
    data.store.AddExportXData(frequency, reactance, resistance, conductance, susceptance, subset, point, data.peaks);
}

bool OfflineDeviceLink::CalcPeak(std::int32_t subset, std::int32_t resonantPoint)
{
    Export& data = exportData();
    // Works on the shared peak table with the shared properties and returns its result unchanged.
    return data.peaks.CalcPeak(subset, resonantPoint, data.properties);
}

bool OfflineDeviceLink::SaveExportFile(std::int32_t subset)
{
    Export& data = exportData();
    // Saving is given both the peak table and the properties together with the store.
    return data.store.SaveExportFile(subset, data.peaks, data.properties);
}
