/*
 * Checks SeriesCalc's conversions against worked values: magnitude and phase in degrees to series
 * R, X, G and B; X and R back to magnitude and phase; and which readings make a valid PeakPoint. A
 * phase of 65536 or -65536 is a marker that yields NaN or an invalid point.
 */
#include "quillon/SeriesCalc.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct XrgbCase {
    double impedance, phase;
    double R, X, G, B;
};

class SeriesXrgb : public ::testing::TestWithParam<XrgbCase> {};

TEST_P(SeriesXrgb, ConvertsImpedanceAndPhase)
{
    const XrgbCase& c = GetParam();
    const SeriesCalc::SeriesXRGB s = SeriesCalc::CalcSeriesXRGB(c.impedance, c.phase);
    // For 100 at 45 degrees, R = X = 100·cos 45° = 70.71, G = R/|Z|² = 70.71/10000 = 0.00707 and B
    // = −X/|Z|² = −0.00707. R and X are compared relative to their size, G and B with a fixed
    // bound.
    EXPECT_NEAR(s.R, c.R, 1e-9 * (1 + std::fabs(c.R)));
    EXPECT_NEAR(s.X, c.X, 1e-9 * (1 + std::fabs(c.X)));
    EXPECT_NEAR(s.G, c.G, 1e-12);
    EXPECT_NEAR(s.B, c.B, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SeriesXrgb,
    ::testing::Values(XrgbCase{100, 45, 70.71067811865476, 70.71067811865476, 0.007071067811865475,
                               -0.007071067811865475},
                      // R keeps no sign: the left half-plane folds back onto positive R.
                      XrgbCase{100, -120, 50, -86.60254037844386, 0.005, 0.008660254037844387},
                      XrgbCase{50, 0, 50, 0, 0.02, 0},
                      XrgbCase{10, -90, 0, -10, 0, 0.1}));

TEST(SeriesXrgbMissingPhase, GivesNoNumbersForAPhaseMarker)
{
    for (double marker : {65536.0, -65536.0}) {
        const SeriesCalc::SeriesXRGB s = SeriesCalc::CalcSeriesXRGB(100, marker);
        EXPECT_TRUE(std::isnan(s.R) && std::isnan(s.X) && std::isnan(s.G) && std::isnan(s.B)) << marker;
    }
}

TEST(SeriesZ, KeepsTheOrderReactanceFirstAndLosesTheQuadrant)
{
    struct Case {
        double X, R, impedance, phase;
    } cases[] = {{3, 4, 5, 36.86989764584402}, {3, -4, 5, -36.86989764584402}, {-3, 4, 5, -36.86989764584402},
                 {5, 0, 5, 90}, {-5, 0, 5, -90}};
    for (const Case& c : cases) {
        const SeriesCalc::SeriesZ z = SeriesCalc::CalcSeriesZ(c.X, c.R);
        EXPECT_NEAR(z.impedance, c.impedance, 1e-12);
        EXPECT_NEAR(z.phaseDegrees, c.phase, 1e-9) << c.X << "," << c.R;
    }
}

// A point is valid only with a nonzero frequency, a nonzero, non-NaN impedance and a phase that is
// not a marker.
TEST(SeriesPoints, OnlyRealMeasurementsAreValid)
{
    struct Case {
        const char* name;
        double frequency, impedance, phase;
        bool valid;
    } cases[] = {
        {"measured", 1000, 100, -30, true},
        {"no frequency", 0, 100, -30, false},
        {"phase off", 1000, 100, 65536, false},
        {"negated phase marker", 1000, 100, -65536, false},
        {"zero impedance", 1000, 0, 10, false},
        {"not a number", 1000, NAN, 10, false},
    };
    for (const Case& c : cases) {
        const PeakPoint p = SeriesCalc::ImpedancePoint(c.frequency, c.impedance, c.phase);
        EXPECT_EQ(p.valid != 0, c.valid) << c.name;
    }
    EXPECT_FALSE(SeriesCalc::ReactancePoint(1000, -65536, 1, 0.1, 0.1).valid);
    EXPECT_FALSE(SeriesCalc::ReactancePoint(1000, 0, 0, 0, 0).valid);
    const PeakPoint x = SeriesCalc::ReactancePoint(1000, 4, 3, 0.16, -0.12);
    EXPECT_TRUE(x.valid);
    // From 4 and 3 the magnitude is √(16 + 9) = 5 and the admittance is 1/5 = 0.2.
    EXPECT_DOUBLE_EQ(x.impedance, 5);
    EXPECT_DOUBLE_EQ(x.admittance, 0.2);
    EXPECT_DOUBLE_EQ(x.G, 0.16);  // G and B are kept as given
}

}  // namespace
