/*
 * Turns an axis range into tick positions and labels. axisTicks rejects spans that are empty or
 * not finite, then picks linearTicks or logTicks, and both label their major ticks through
 * engineeringText. engineeringText writes a value with an SI prefix from kPrefixes, using only the
 * prefixes listed in the axis's space-separated unit prefix text. Logarithmic ranges are in
 * base-10 exponents, so a position of 2 stands for 100.
 */
#include "chart/AxisTicks.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace chart {
namespace {

struct Prefix {
    int exponent;
    const char* symbol;
};

constexpr std::array<Prefix, 9> kPrefixes = {{{-12, "p"}, {-9, "n"}, {-6, "u"}, {-3, "m"}, {0, ""},
                                              {3, "k"}, {6, "M"}, {9, "G"}, {12, "T"}}};

bool prefixAllowed(const Prefix& p, const QStringList& allowed)
{
    return p.exponent == 0 || allowed.isEmpty() || allowed.contains(QString::fromLatin1(p.symbol));
}

QString trimmedNumber(double mantissa)
{
    QString text = QString::number(mantissa, 'f', 3);
    if (text.contains('.')) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    if (text == "-0")
        text = "0";
    return text;
}

// Rounds up to 1, 2 or 5 times a power of ten. For example, 37 gives magnitude 10, f 3.7 and step
// 50. rough must be positive.
double niceStep(double rough)
{
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double f = rough / magnitude;
    const double nice = f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 5.0 ? 5.0 : 10.0;
    return nice * magnitude;
}

std::vector<Tick> linearTicks(const AxisRange& r, int maxMajor, const QString& prefixes)
{
    std::vector<Tick> ticks;
    // Example: a range of 0 to 10 with 5 major ticks gives step 2 and minor step 0.4. first 0 and
    // last 25 are minor indexes, and every fifth one (0, 5, ... 25) is major, labelled 0, 2, ...
    // 10.
    const double step = niceStep(r.span() / std::max(1, maxMajor));
    const double minorStep = step / 5.0;
    const double first = std::ceil(r.min / minorStep - 1e-9);
    const double last = std::floor(r.max / minorStep + 1e-9);
    // Caps the run at 10000 minor ticks. The test is written negated so that a NaN count also
    // returns no ticks.
    if (!(last - first < 10000.0))
        return ticks;
    // Counted in whole steps: beyond 2^53, k + 1 would be k again.
    const long long count = static_cast<long long>(last - first);
    for (long long i = 0; i <= count; ++i) {
        const double k = first + static_cast<double>(i);
        double v = k * minorStep;
        const bool major = std::fmod(std::abs(k), 5.0) < 0.5;
        if (std::abs(v) < step * 1e-9)
            v = 0.0;
        ticks.push_back({v, major ? engineeringText(v, prefixes) : QString()});
    }
    return ticks;
}

std::vector<Tick> logTicks(const AxisRange& r, int maxMajor, const QString& prefixes)
{
    std::vector<Tick> ticks;
    const double firstDecade = std::floor(r.min);
    const double lastDecade = std::ceil(r.max);
    if (!(lastDecade - firstDecade < 400.0))
        return ticks;
    const int decades = static_cast<int>(lastDecade - firstDecade);
    // Example: exponents 0 to 3 (1 to 1000) with 5 major ticks give 3 decades and decadeStep 1.
    // Neither labelEvery (27 > 6) nor labelTwoFive (9 > 5) holds, so only 1, 10, 100 and 1000 are
    // labelled, with minor ticks at 2 to 9 of each decade.
    const int decadeStep = std::max(1, (decades + maxMajor - 1) / std::max(1, maxMajor));
    const bool labelEvery = decades * 9 <= maxMajor + 1;
    const bool labelTwoFive = decades * 3 <= maxMajor;
    for (int decade = 0; decade <= decades; ++decade) {
        const double d = firstDecade + decade;
        for (int m = 1; m <= 9; ++m) {
            const double pos = d + std::log10(static_cast<double>(m));
            if (pos < r.min - 1e-9 || pos > r.max + 1e-9)
                continue;
            const bool decadeLabel = m == 1 && decade % decadeStep == 0;
            const bool label = decadeLabel || labelEvery || (labelTwoFive && (m == 2 || m == 5));
            if (decades > 2 * maxMajor && m != 1)
                continue;  // too dense for minor ticks
            ticks.push_back({pos, label ? engineeringText(m * std::pow(10.0, d), prefixes) : QString()});
        }
    }
    return ticks;
}

}  // namespace

QString engineeringText(double value, const QString& unitPrefixes)
{
    if (!std::isfinite(value))
        return QStringLiteral("?");
    if (value == 0.0)
        return QStringLiteral("0");
    const QStringList allowed = unitPrefixes.split(' ', Qt::SkipEmptyParts);
    const double magnitude = std::abs(value);
    int exponent = static_cast<int>(std::floor(std::log10(magnitude) / 3.0)) * 3;
    // Round first so that 999.9996 shows as "1k" and not "1000".
    const double rounded = std::round(magnitude / std::pow(10.0, exponent) * 1000.0) / 1000.0;
    if (rounded >= 1000.0)
        exponent += 3;
    // Keeps the largest allowed prefix whose exponent is not above the value's. The empty prefix
    // is always allowed. Example: 2500 with prefixes "m" cannot use "k", so it shows "2500".
    // chosen stays null only for a negative exponent with no allowed prefix at or below it.
    const Prefix* chosen = nullptr;
    for (const Prefix& p : kPrefixes) {
        if (p.exponent <= exponent && prefixAllowed(p, allowed))
            chosen = &p;
    }
    // Below pico, or at 1000 tera and above, the value is written with four significant digits
    // instead.
    if (exponent < -12 || exponent > 15)
        return QString::number(value, 'g', 4);
    if (chosen == nullptr)
        chosen = &kPrefixes.front();
    const double mantissa = value / std::pow(10.0, chosen->exponent);
    if (std::abs(mantissa) >= 1e6)
        return QString::number(value, 'g', 4);
    return trimmedNumber(mantissa) + QString::fromLatin1(chosen->symbol);
}

std::vector<Tick> axisTicks(const AxisRange& range, int maxMajor, const QString& unitPrefixes)
{
    // The negated test also rejects a NaN span. A zero or negative span gives no ticks.
    if (!(range.span() > 0.0) || !std::isfinite(range.span()))
        return {};
    return range.log ? logTicks(range, maxMajor, unitPrefixes) : linearTicks(range, maxMajor, unitPrefixes);
}

}  // namespace chart
