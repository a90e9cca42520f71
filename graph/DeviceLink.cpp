#include "DeviceLink.h"

#include "quillon/SeriesCalc.h"

#include <QThread>

void OfflineDeviceLink::Wait(std::int32_t milliseconds)
{
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void OfflineDeviceLink::CalcSeriesXRGB(double impedance, double phaseAngle)
{
    const SeriesCalc::SeriesXRGB series = SeriesCalc::CalcSeriesXRGB(impedance, phaseAngle);
    reactance_ = series.X;
    resistance_ = series.R;
    susceptance_ = series.B;
    conductance_ = series.G;
}

void OfflineDeviceLink::CalcSeriesZ(double reactance, double resistance)
{
    const SeriesCalc::SeriesZ series = SeriesCalc::CalcSeriesZ(reactance, resistance);
    impedance_ = series.impedance;
    phaseAngle_ = series.phaseDegrees;
}
