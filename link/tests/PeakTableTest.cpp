/*
 * Tests PeakTable's peak and capacitance searches. Each test stores points into one subset of the
 * table, either from a sweep over the piezo circuit through SeriesCalc::ImpedancePoint or with
 * conductance and susceptance chosen directly. It then calls CalcPeak or CalcCapacitance and
 * checks the QuillonProperties they fill and the table's own Result for that subset. Piezo sweeps
 * are checked against an independent brute-force search, while hand-made shapes pin down flat
 * tops, failures, a given resonant point and missing phases.
 */
#include "PiezoFixture.h"
#include "quillon/PeakTable.h"
#include "quillon/SeriesCalc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// What CalcPeak must report: the resonant point's index, its frequency and impedance, the
// half-power frequencies, Q and the susceptance extremes.
struct Expected {
    int point;
    double Fr, Zr, lower, upper, Q, maxB, minB;
};

// The resonance found without walking: the point of largest conductance; the
// half-power frequencies are the nearest frequencies on either side whose
// conductance has fallen to half (found by comparing every point).
std::optional<Expected> BruteForce(const std::vector<PiezoPoint>& points)
{
    // Fewer than 25 points must give no result, as in the TwentyFourPoints sweep.
    if (points.size() < 25)
        return std::nullopt;
    // The strict comparison keeps the first index when two points share the largest conductance.
    std::size_t peak = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].conductance > points[peak].conductance)
            peak = i;
    const PiezoPoint& p = points[peak];
    std::optional<double> upper, lower;
    for (const PiezoPoint& q : points) {
        // Only points at or below half the peak conductance can be half-power points.
        if (q.conductance > 0.5 * p.conductance)
            continue;
        // Takes the nearest qualifying frequency at or above the peak; comparing frequencies
        // rather than indices lets falling sweeps give the same answer as rising ones.
        if (q.frequency >= p.frequency && (!upper || q.frequency < *upper))
            upper = q.frequency;
        if (q.frequency <= p.frequency && (!lower || q.frequency > *lower))
            lower = q.frequency;
    }
    // If conductance never halves on one side, as in NeverFallsToHalfAbove, there is no result.
    if (!upper || !lower)
        return std::nullopt;
    // Starting both at 0 means maxB is never negative and minB never positive.
    double maxB = 0, minB = 0;
    for (const PiezoPoint& q : points) {
        maxB = std::max(maxB, q.susceptance);
        minB = std::min(minB, q.susceptance);
    }
    // Q is Fr over the half-power bandwidth; a resonance near 159.15 kHz with about 8 kHz of
    // bandwidth gives a Q of about 20.
    return Expected{int(peak), p.frequency, p.impedance, *lower, *upper, p.frequency / (*upper - *lower), maxB,
                    minB};
}

struct PeakTableFixture : ::testing::Test {
    void Fill(int subset, const std::vector<PiezoPoint>& points)
    {
        for (std::size_t i = 0; i < points.size(); ++i)
            table.Store(subset, long(i), SeriesCalc::ImpedancePoint(points[i].frequency, points[i].impedance,
                                                                     points[i].phase));
    }

    PeakTable table;
    QuillonProperties properties;
};

struct SweepCase {
    const char* name;
    double from, to;
    int points;
};

class CalcPeakOnPiezo : public PeakTableFixture, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(CalcPeakOnPiezo, AgreesWithABruteForceSearch)
{
    const SweepCase& c = GetParam();
    const PiezoCircuit circuit;
    const std::vector<PiezoPoint> points = circuit.Sweep(c.from, c.to, c.points);
    Fill(3, points);
    // Values left from an earlier pen show what a failing search keeps and what it clears.
    properties.bfPeakValid = 1;  // from an earlier pen
    properties.dblQFactor = 123;

    const std::optional<Expected> expected = BruteForce(points);
    const bool found = table.CalcPeak(3, -1, properties);
    // CalcPeak must succeed exactly when the brute-force search finds a peak.
    ASSERT_EQ(found, expected.has_value());
    if (!expected) {
        // Too few points keep the earlier result; a search that fails clears it.
        EXPECT_EQ(properties.bfPeakValid, c.points < 25 ? 1 : 0);
        // Q keeps its earlier value in either kind of failure; only the valid flag may change.
        EXPECT_EQ(properties.dblQFactor, 123);
        EXPECT_FALSE(table.Result(3).valid);
        return;
    }
    EXPECT_EQ(properties.bfPeakValid, 1);
    EXPECT_EQ(properties.lResonantPoint, expected->point);
    EXPECT_DOUBLE_EQ(properties.dblResonantFrequency, expected->Fr);
    // Zr and Q may differ by one part in 1e9, while the frequencies must equal the sweep's own
    // values within the few-ulp slack of EXPECT_DOUBLE_EQ.
    EXPECT_NEAR(properties.dblResonantImpedance, expected->Zr, 1e-9 * expected->Zr);
    EXPECT_DOUBLE_EQ(properties.dblLower3dBFrequency, expected->lower);
    EXPECT_DOUBLE_EQ(properties.dblUpper3dBFrequency, expected->upper);
    EXPECT_NEAR(properties.dblQFactor, expected->Q, 1e-9 * expected->Q);
    EXPECT_NEAR(properties.dblMaxSusceptance, expected->maxB, 1e-12);
    EXPECT_NEAR(properties.dblMinSusceptance, expected->minB, 1e-12);
    EXPECT_TRUE(table.Result(3).valid);
    EXPECT_DOUBLE_EQ(table.Result(3).upper, expected->upper);
}

// The motional branch resonates near 159.15 kHz with a half-power bandwidth of
// about 8 kHz.
INSTANTIATE_TEST_SUITE_P(
    Sweeps, CalcPeakOnPiezo,
    ::testing::Values(SweepCase{"Rising", 130e3, 190e3, 201}, SweepCase{"Falling", 190e3, 130e3, 201},
                      SweepCase{"TwentyFivePoints", 135e3, 183e3, 25},
                      SweepCase{"TwentyFourPoints", 135e3, 183e3, 24},
                      SweepCase{"FallingTwentyFive", 183e3, 135e3, 25},
                      SweepCase{"PeakAtTheLowEnd", 159.155e3, 200e3, 60},
                      SweepCase{"PeakAtTheHighEnd", 120e3, 159.155e3, 60},
                      SweepCase{"NeverFallsToHalfAbove", 140e3, 161e3, 60}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

// A table of plain points: G and B chosen directly.
struct GbPoint {
    double frequency, G, B;
};

// Builds a valid point from G and B: the admittance is hypot(G, B) and the impedance is its
// reciprocal, so G 0.6 and B 0.8 make both equal to 1.
PeakPoint Direct(const GbPoint& p)
{
    PeakPoint point;
    point.valid = 1;
    point.frequency = p.frequency;
    point.impedance = 1 / std::hypot(p.G, p.B);
    point.admittance = 1 / point.impedance;
    point.G = p.G;
    point.B = p.B;
    return point;
}

// Point i sits at 1000 + 100 i Hz, so point 13 is at 2300 Hz.
std::vector<GbPoint> Shape(int n, auto conductance, auto susceptance)
{
    std::vector<GbPoint> points;
    for (int i = 0; i < n; ++i)
        points.push_back({1000.0 + 100 * i, conductance(i), susceptance(i)});
    return points;
}

class CalcPeakShapes : public PeakTableFixture {
protected:
    void FillDirect(const std::vector<GbPoint>& points)
    {
        for (std::size_t i = 0; i < points.size(); ++i)
            table.Store(0, long(i), Direct(points[i]));
    }
};

TEST_F(CalcPeakShapes, FlatTopPicksThePointNearestTheCentreSusceptance)
{
    // G rises to a plateau over points 10..16 (within 5 % of the mean of its
    // two highest points, 10 and 16); B runs from -1.2 to 1.4, so the centre
    // of its extent (0.1) is the B of point 13.
    const auto g = [](int i) { return i < 10 ? 0.01 * i : i <= 16 ? (i % 2 ? 1.02 : 1.0) : 0.1; };
    // B is capped at 1.4 from point 26 onwards, so it spans from -1.2 at point 0 to 1.4.
    const auto b = [](int i) { return std::min(0.1 * (i - 12), 1.4); };
    auto points = Shape(30, g, b);
    // Raising points 10 and 16 to 1.03 makes them the two highest, while the values 1.0 and 1.02
    // stay within 5 % of their mean.
    points[10].G = points[16].G = 1.03;
    FillDirect(points);

    ASSERT_TRUE(table.CalcPeak(0, -1, properties));
    EXPECT_EQ(properties.lResonantPoint, 13);
    EXPECT_DOUBLE_EQ(properties.dblResonantFrequency, 2300);
    // Points 9 and 17, with G of 0.09 and 0.1, are the first below half the plateau on each side,
    // which gives a bandwidth of 800 Hz.
    EXPECT_DOUBLE_EQ(properties.dblUpper3dBFrequency, 2700);
    EXPECT_DOUBLE_EQ(properties.dblLower3dBFrequency, 1900);
    EXPECT_DOUBLE_EQ(properties.dblQFactor, 2300.0 / 800);
    EXPECT_DOUBLE_EQ(properties.dblMaxSusceptance, 1.4);
    EXPECT_DOUBLE_EQ(properties.dblMinSusceptance, -1.2);
}

TEST_F(CalcPeakShapes, FailuresLeaveNoValidResult)
{
    // pointFound says whether the failed result still names a resonant point.
    struct Case {
        const char* name;
        double (*g)(int);
        bool pointFound;
    } cases[] = {
        {"two maxima with a dip", [](int i) { return i == 8 || i == 20 ? 1.0 : i > 8 && i < 20 ? 0.8 : 0.1; },
         false},
        {"every G negative", [](int i) { return -0.1 - 0.01 * i; }, false},
        // The half-power points coincide with the peak: Q would be infinite.
        {"every G zero", [](int) { return 0.0; }, true},
    };
    for (const Case& c : cases) {
        table.Clear();
        // A Gaussian pen peaking at point 15 gives a valid result first, so each failing shape
        // must clear that result rather than simply find nothing.
        FillDirect(Shape(30, [](int i) { return 0.2 * std::exp(-(i - 15) * (i - 15) / 20.0); },
                         [](int) { return 0.0; }));
        ASSERT_TRUE(table.CalcPeak(0, -1, properties)) << c.name;  // a good pen first

        // The failing shape overwrites the same 30 indices.
        FillDirect(Shape(30, c.g, [](int i) { return 0.01 * i; }));
        EXPECT_FALSE(table.CalcPeak(0, -1, properties)) << c.name;
        EXPECT_EQ(properties.bfPeakValid, 0) << c.name;
        EXPECT_FALSE(table.Result(0).valid) << c.name;
        EXPECT_EQ(table.Result(0).resonantPoint >= 0, c.pointFound) << c.name;
    }
}

TEST_F(CalcPeakShapes, AGivenResonantPointIsUsedWhenInsideThePen)
{
    FillDirect(Shape(30, [](int i) { return 0.2 * std::exp(-(i - 15) * (i - 15) / 20.0); },
                     [](int) { return 0.0; }));
    // A given point inside the pen is used even though the conductance peaks at point 15.
    ASSERT_TRUE(table.CalcPeak(0, 14, properties));
    EXPECT_EQ(properties.lResonantPoint, 14);
    EXPECT_TRUE(table.CalcPeak(0, 5000, properties));  // out of range: searched
    EXPECT_EQ(properties.lResonantPoint, 15);
    // Unlike 5000, this index makes the call fail instead of falling back to the search.
    EXPECT_FALSE(table.CalcPeak(0, 40, properties));  // beyond the pen's last point
}

TEST_F(CalcPeakShapes, AMissingPhaseEndsThePen)
{
    const std::vector<PiezoPoint> points = PiezoCircuit{}.Sweep(130e3, 190e3, 60);
    Fill(1, points);
    ASSERT_TRUE(table.CalcPeak(1, -1, properties));
    // A phase of 65536 marks point 20 as having no phase, so the pen counts only points 0 to 19.
    table.Store(1, 20, SeriesCalc::ImpedancePoint(points[20].frequency, points[20].impedance, 65536));
    EXPECT_FALSE(table.CalcPeak(1, -1, properties));  // 20 points left: too few
    // Subset 10 was never filled.
    EXPECT_FALSE(table.CalcPeak(10, -1, properties));
}

struct PhasePoint {
    double frequency, impedance, phase;
};

class Capacitance : public PeakTableFixture {
protected:
    void FillPhases(const std::vector<PhasePoint>& points)
    {
        for (std::size_t i = 0; i < points.size(); ++i)
            table.Store(2, long(i), SeriesCalc::ImpedancePoint(points[i].frequency, points[i].impedance,
                                                                points[i].phase));
    }
};

TEST_F(Capacitance, TakesThePointOfMostNegativePhase)
{
    // Two points tie at -85 degrees; the earlier one, at 2000 Hz, is taken.
    FillPhases({{1000, 500, -30}, {2000, 400, -85}, {3000, 300, -85}, {4000, 200, -60}});
    // Setting both to -1 marks them as unwritten, so the checks can see whether the call set them.
    properties.dblCapacitance = properties.dblCMeasureFreq = -1;
    ASSERT_TRUE(table.CalcCapacitance(2, properties));
    // B of |Z| = 400 at -85 degrees is sin(85°) / 400; C = B / (2π f).
    const double b = std::sin(85 * M_PI / 180) / 400;
    EXPECT_NEAR(properties.dblCapacitance, b / (2 * M_PI * 2000), 1e-18);
    EXPECT_DOUBLE_EQ(properties.dblCMeasureFreq, 2000);
}

TEST_F(Capacitance, RefusesPhasesThatAreNotCapacitiveEnough)
{
    const std::vector<std::vector<PhasePoint>> cases = {
        {{1000, 500, -30}, {2000, 400, -79.9}},
        {{1000, 500, -95}, {2000, 400, -120}},  // only phases below -90
        {{1000, 500, 30}},
        {},
        {{1000, 500, -30}, {2000, 400, 65536}, {3000, 300, -89}},  // the pen ends at the missing phase
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        table.Clear();
        FillPhases(cases[i]);
        properties.dblCapacitance = properties.dblCMeasureFreq = -1;
        // Each refusal must leave both properties untouched.
        EXPECT_FALSE(table.CalcCapacitance(2, properties)) << "case " << i;
        EXPECT_EQ(properties.dblCapacitance, -1);
        EXPECT_EQ(properties.dblCMeasureFreq, -1);
    }
}

}  // namespace
