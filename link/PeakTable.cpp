#include "quillon/PeakTable.h"

#include "quillon/SeriesCalc.h"

#include <cmath>
#include <limits>

namespace {
// The running extremes start at the doubles of smallest magnitude, so they
// always reach zero: the largest B is never below 0 and the smallest never above.
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

bool InTable(long subset) { return subset >= 0 && subset < kPeakSubsets; }
}  // namespace

PeakTable::PeakTable() : m_points(std::size_t(kPeakSubsets) * kPeakPoints) {}

void PeakTable::Clear()
{
    std::fill(m_points.begin(), m_points.end(), PeakPoint{});
    m_results.fill(PeakResult{});
}

void PeakTable::Store(long subset, long point, const PeakPoint& record)
{
    if (InTable(subset) && point >= 0 && point < kPeakPoints)
        m_points[Index(int(subset), int(point))] = record;
}

// Counts the pen's valid points and takes in the susceptance extremes, the B
// of the first invalid point included (zero in a cleared table).
int PeakTable::FindSweepRange(int subset, PeakResult& result) const
{
    double largest = -kTiny;
    double smallest = kTiny;
    int n = 0;
    for (; n < kPeakPoints; ++n) {
        const PeakPoint& point = At(subset, n);
        if (point.B > largest)
            largest = point.B;
        if (point.B < smallest)
            smallest = point.B;
        if (!point.valid)
            break;
    }
    result.maxSusceptance = largest;
    result.minSusceptance = smallest;
    return n;
}

bool PeakTable::CalcPeak(long subset, long resonantPoint, QuillonProperties& properties)
{
    if (!InTable(subset))
        return false;
    const int s = int(subset);
    PeakResult& result = m_results[s];
    const int n = FindSweepRange(s, result);
    if (n < kMinPeakPoints)
        return false;

    SweepRange range;
    if (At(s, 0).frequency < At(s, n - 1).frequency) {
        range = {0, n - 1, 1};
    } else {
        range = {n - 1, 0, -1};
    }

    // From here on the pen's earlier result no longer stands.
    properties.bfPeakValid = false;
    result.valid = 0;
    result.resonantPoint = -1;

    int p = -1;
    if (resonantPoint >= 0 && resonantPoint < kPeakPoints) {
        // A given point must lie inside the pen's run of valid points.
        if (resonantPoint >= n)
            return false;
        p = int(resonantPoint);
    } else if (!FindResonantPoint(s, range, result, p)) {
        return false;
    }
    result.resonantPoint = p;

    if (!HalfPowerAndQ(s, range, p, result))
        return false;

    properties.bfPeakValid = true;
    properties.lResonantPoint = result.resonantPoint;
    properties.dblResonantFrequency = result.Fr;
    properties.dblResonantImpedance = result.Zr;
    properties.dblQFactor = result.Q;
    properties.dblLower3dBFrequency = result.lower;
    properties.dblUpper3dBFrequency = result.upper;
    properties.dblMaxSusceptance = result.maxSusceptance;
    properties.dblMinSusceptance = result.minSusceptance;
    return true;
}

// The largest conductance, found from both ends: p1 is the lowest-frequency
// point holding it, p2 the highest. Two different points must form one flat top.
bool PeakTable::FindResonantPoint(int subset, const SweepRange& range, const PeakResult& result, int& p) const
{
    auto walk = [&](int from, int to, int step) {
        double best = -kTiny;
        int chosen = -1;
        for (int i = from;; i += step) {
            if (At(subset, i).G > best) {
                best = At(subset, i).G;
                chosen = i;
            }
            if (i == to)
                break;
        }
        return chosen;
    };
    const int p1 = walk(range.lowEnd, range.highEnd, range.up);
    const int p2 = walk(range.highEnd, range.lowEnd, -range.up);
    if (p1 < 0 || p2 < 0)
        return false;
    if (p1 == p2) {
        p = p1;
        return true;
    }
    return FlatTopCentre(subset, p1, p2, result, p);
}

// Every point between p1 and p2 must stay within 5 % of their mean
// conductance; the resonance is then the point whose susceptance lies
// nearest the centre of the pen's susceptance extent.
bool PeakTable::FlatTopCentre(int subset, int p1, int p2, const PeakResult& result, int& p) const
{
    const double mean = (At(subset, p1).G + At(subset, p2).G) / 2;
    const int first = std::min(p1, p2);
    const int last = std::max(p1, p2);
    for (int i = first; i <= last; ++i) {
        const double g = At(subset, i).G;
        if (!(0.95 * mean <= g && g <= 1.05 * mean))
            return false;
    }
    const double centre = result.minSusceptance + (result.maxSusceptance - result.minSusceptance) / 2;
    int chosen = -1;
    double nearest = 0;
    for (int i = first; i <= last; ++i) {
        const double distance = std::fabs(At(subset, i).B - centre);
        if (chosen < 0 ? !std::isnan(distance) : distance < nearest) {
            chosen = i;
            nearest = distance;
        }
    }
    p = chosen >= 0 ? chosen : p1 + (p2 - p1) / 2;
    return true;
}

bool PeakTable::WalkToHalfPower(int subset, int from, int end, int step, double half, int& found) const
{
    for (int i = from;; i += step) {
        if (At(subset, i).G <= half) {
            found = i;
            return true;
        }
        if (i == end)
            return false;
    }
}

bool PeakTable::HalfPowerAndQ(int subset, const SweepRange& range, int p, PeakResult& result) const
{
    const PeakPoint& peak = At(subset, p);
    result.Fr = peak.frequency;
    result.Zr = peak.impedance;
    const double half = 0.5 * peak.G;

    int upper = -1, lower = -1;
    if (!WalkToHalfPower(subset, p, range.highEnd, range.up, half, upper))
        return false;
    if (!WalkToHalfPower(subset, p, range.lowEnd, -range.up, half, lower))
        return false;
    const double upperFrequency = At(subset, upper).frequency;
    const double lowerFrequency = At(subset, lower).frequency;
    const double q = result.Fr / (upperFrequency - lowerFrequency);
    // Half-power points that coincide (or lie the wrong way round in a sweep
    // that is not monotonic) give no Q worth reporting.
    if (!std::isfinite(q) || q <= 0)
        return false;
    result.upper = upperFrequency;
    result.lower = lowerFrequency;
    result.Q = q;
    result.valid = 1;
    return true;
}

bool PeakTable::CalcCapacitance(long subset, QuillonProperties& properties)
{
    if (!InTable(subset))
        return false;
    const int s = int(subset);
    double lowest = 0;
    int chosen = -1;
    for (int i = 0; i < kPeakPoints && At(s, i).valid; ++i) {
        const double phase = At(s, i).phase;
        if (phase >= -90 && phase < lowest) {
            lowest = phase;
            chosen = i;
        }
    }
    if (chosen < 0 || lowest >= -80)
        return false;
    const PeakPoint& point = At(s, chosen);
    properties.dblCapacitance = point.B / (2 * SeriesCalc::Pi * point.frequency);
    properties.dblCMeasureFreq = point.frequency;
    return true;
}
