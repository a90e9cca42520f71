#pragma once

#include "quillon/QuillonProperties.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr int kPeakSubsets = 10;
constexpr int kPeakPoints = 1024;
// Fewer valid points than this and no resonance is looked for.
constexpr int kMinPeakPoints = 25;

// One measured point of a pen.
struct PeakPoint {
    std::int32_t valid = 0;
    double frequency = 0;
    double impedance = 0;   // |Z|
    double phase = 0;       // degrees, as measured
    double admittance = 0;  // 1 / |Z|
    double R = 0, X = 0, G = 0, B = 0;
};

// The resonance of one pen, as found by the last CalcPeak.
struct PeakResult {
    std::int32_t valid = 0;
    double lower = 0;  // lower half-power frequency
    double upper = 0;  // upper half-power frequency
    double Fr = 0;
    double Zr = 0;
    double Q = 0;
    std::int32_t resonantPoint = 0;
    double maxSusceptance = 0;
    double minSusceptance = 0;
};

// Per-pen tables of measured points and the resonance and capacitance
// analysis over them. A pen's run of points is the valid points from point 0
// up to the first point that is not valid.
class PeakTable {
public:
    PeakTable();

    // InitCalcSeriesXRGBPeak: forget every point and every result.
    void Clear();
    // Stores the point when subset and point are inside the table.
    void Store(long subset, long point, const PeakPoint& record);

    const PeakPoint& At(int subset, int point) const { return m_points[Index(subset, point)]; }
    const PeakResult& Result(int subset) const { return m_results[subset]; }

    // Resonance of a pen. resonantPoint -1 (or any value outside 0 to 1023)
    // searches for the point of largest conductance.
    bool CalcPeak(long subset, long resonantPoint, QuillonProperties& properties);
    // Capacitance from the point of most negative phase in [-90, 0).
    bool CalcCapacitance(long subset, QuillonProperties& properties);

private:
    struct SweepRange {
        int lowEnd = 0;
        int highEnd = 0;
        int up = 1;  // index step from the low end towards the high end
    };

    static std::size_t Index(int subset, int point) { return std::size_t(subset) * kPeakPoints + point; }

    int FindSweepRange(int subset, PeakResult& result) const;
    bool FindResonantPoint(int subset, const SweepRange& range, const PeakResult& result, int& p) const;
    bool FlatTopCentre(int subset, int p1, int p2, const PeakResult& result, int& p) const;
    bool HalfPowerAndQ(int subset, const SweepRange& range, int p, PeakResult& result) const;
    bool WalkToHalfPower(int subset, int from, int end, int step, double half, int& found) const;

    std::vector<PeakPoint> m_points;
    std::array<PeakResult, kPeakSubsets> m_results{};
};
