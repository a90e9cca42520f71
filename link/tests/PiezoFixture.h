#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

// Points of a sweep over a piezo equivalent circuit: a motional branch R1, L1,
// C1 in series, in parallel with the electrode capacitance C0.
struct PiezoPoint {
    double frequency;
    double impedance;    // |Z|
    double phase;        // degrees
    double conductance;  // Re(1/Z)
    double susceptance;  // Im(1/Z)
};

struct PiezoCircuit {
    double R1 = 500, L1 = 10e-3, C1 = 0.1e-9, C0 = 1e-9;

    PiezoPoint At(double frequency) const
    {
        const double w = 2 * std::numbers::pi * frequency;
        const std::complex<double> j(0, 1);
        const std::complex<double> motional = R1 + j * w * L1 + 1.0 / (j * w * C1);
        const std::complex<double> y = j * w * C0 + 1.0 / motional;
        const std::complex<double> z = 1.0 / y;
        return {frequency, std::abs(z), std::arg(z) * 180 / std::numbers::pi, y.real(), y.imag()};
    }

    // n points from `from` to `to` (either direction), evenly spaced.
    std::vector<PiezoPoint> Sweep(double from, double to, int n) const
    {
        std::vector<PiezoPoint> points;
        for (int i = 0; i < n; ++i)
            points.push_back(At(from + (to - from) * i / (n - 1)));
        return points;
    }
};
