#pragma once
// Class, interface and type library identifiers: 128-bit values written
// "{F3E87E97-C215-4211-A47D-042CD63794C9}" (hexadecimal, any case on input,
// upper case on output).

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace r41::automation {

struct Guid {
    std::array<std::uint8_t, 16> bytes{};  // in the order the text spells them

    // Reads "{8-4-4-4-12}" (braces optional); nullopt for anything else.
    static constexpr std::optional<Guid> parse(std::string_view text);

    // For constants: Guid::literal("{...}") fails to compile when the text is malformed.
    static consteval Guid literal(const char* text);

    std::string toString() const;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    constexpr bool isNull() const
    {
        for (auto b : bytes)
            if (b)
                return false;
        return true;
    }

    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};

constexpr std::optional<Guid> Guid::parse(std::string_view text)
{
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}')
            return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36)
        return std::nullopt;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Guid g;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hex(text[i]);
        const int lo = hex(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        g.bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return g;
}

consteval Guid Guid::literal(const char* text)
{
    std::string_view view(text);
    auto parsed = parse(view);
    if (!parsed)
        throw "malformed identifier";  // a compile-time error in a constant expression
    return *parsed;
}

}  // namespace r41::automation
