#pragma once

#include <cstdint>

// Which resonance figures a result line names: a 16-bit set, bit 0 F1, bit 1
// F2, bit 2 Fr, bit 3 Zr, bit 4 Q; other bits mean nothing.
class AnalysisOptionFlags {
public:
    enum Figure : std::int16_t { F1 = 1, F2 = 2, Fr = 4, Zr = 8, Q = 16 };
    static constexpr Figure Order[] = {F1, F2, Fr, Zr, Q};

    constexpr AnalysisOptionFlags() = default;
    constexpr explicit AnalysisOptionFlags(std::int16_t bits) : bits_(bits) {}

    constexpr bool Has(Figure figure) const { return (bits_ & figure) != 0; }
    constexpr void Set(Figure figure, bool chosen)
    {
        bits_ = static_cast<std::int16_t>(chosen ? (bits_ | figure) : (bits_ & ~figure));
    }
    constexpr std::int16_t Bits() const { return bits_; }

private:
    std::int16_t bits_ = 0;
};
