/*
 * Wraps any link type Base in a subclass that overrides its calculation members. Each override
 * bumps that member's counter, then forwards the call with the same arguments and returns Base's
 * result unchanged. Tests read one counter with Count or the sum with Total. ResetCounts zeroes
 * them between steps, so a check counts only the calls of one action.
 */
#pragma once

#include "DeviceLink.h"

#include <array>
#include <cstdint>
#include <numeric>
#include <string>

// A link that counts the calls of the calculation members the loop window and
// the analysis make, then hands each call on to the link it stands on.
template <class Base>
class CountingLink : public Base {
public:
    // One enumerator per counted member, used as an index into counts_. Members comes last, so its
    // value is the number of counters and sizes the array; a new member must go before it.
    enum Member {
        Init, XRGBPeak, ZPeak, Peak, Capacitance, Conductance, Susceptance, PeakValid, ResonantPoint,
        ResonantFrequency, ResonantImpedance, QFactor, Lower3dB, Upper3dB, CapacitanceValue, MeasureFrequency,
        Scale, Members
    };

    int Count(Member member) const { return counts_[member]; }
    // The 0L start makes accumulate add in long rather than int.
    long Total() const { return std::accumulate(counts_.begin(), counts_.end(), 0L); }
    void ResetCounts() { counts_.fill(0); }

    // Every override counts before it forwards, so a call is counted even when Base reports
    // failure.
    void InitCalcSeriesXRGBPeak() override { ++counts_[Init]; Base::InitCalcSeriesXRGBPeak(); }
    void CalcSeriesXRGBPeak(double frequency, double impedance, double phase, std::int32_t pen,
                            std::int32_t point) override
    {
        ++counts_[XRGBPeak];
        Base::CalcSeriesXRGBPeak(frequency, impedance, phase, pen, point);
    }
    void CalcSeriesZPeak(double frequency, double resistance, double reactance, double conductance,
                         double susceptance, std::int32_t pen, std::int32_t point) override
    {
        ++counts_[ZPeak];
        Base::CalcSeriesZPeak(frequency, resistance, reactance, conductance, susceptance, pen, point);
    }
    bool CalcPeak(std::int32_t pen, std::int32_t resonantPoint) override
    {
        ++counts_[Peak];
        return Base::CalcPeak(pen, resonantPoint);
    }
    bool CalcCapacitance(std::int32_t pen) override { ++counts_[Capacitance]; return Base::CalcCapacitance(pen); }
    double dblConductance() override { ++counts_[Conductance]; return Base::dblConductance(); }
    double dblSusceptance() override { ++counts_[Susceptance]; return Base::dblSusceptance(); }
    bool bfPeakValid() override { ++counts_[PeakValid]; return Base::bfPeakValid(); }
    std::int32_t lResonantPoint() override { ++counts_[ResonantPoint]; return Base::lResonantPoint(); }
    double dblResonantFrequency() override { ++counts_[ResonantFrequency]; return Base::dblResonantFrequency(); }
    double dblResonantImpedance() override { ++counts_[ResonantImpedance]; return Base::dblResonantImpedance(); }
    double dblQFactor() override { ++counts_[QFactor]; return Base::dblQFactor(); }
    double dblLower3dBFrequency() override { ++counts_[Lower3dB]; return Base::dblLower3dBFrequency(); }
    double dblUpper3dBFrequency() override { ++counts_[Upper3dB]; return Base::dblUpper3dBFrequency(); }
    double dblCapacitance() override { ++counts_[CapacitanceValue]; return Base::dblCapacitance(); }
    double dblCMeasureFreq() override { ++counts_[MeasureFrequency]; return Base::dblCMeasureFreq(); }
    std::string EngineeringScale(double value) override { ++counts_[Scale]; return Base::EngineeringScale(value); }

private:
    // The empty braces value-initialise the array, so every counter starts at zero.
    std::array<int, Members> counts_{};
};
