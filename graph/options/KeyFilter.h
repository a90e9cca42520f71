#pragma once

#include <string_view>

// The keys a number box of the graph view options takes: a box keeps some
// characters as typed, turns a few into others (a lower-case m into the
// upper-case M of mega, for one) and drops every other key.
struct KeyFilter {
    std::string_view kept;
    std::string_view from = {};   // each character of from becomes the one at
    std::string_view to = {};     // the same place in to

    // The key to pass on: the key itself, its replacement, or 0 to drop it.
    int operator()(int keyAscii) const
    {
        if (keyAscii <= 0 || keyAscii > 127)
            return 0;
        const char key = static_cast<char>(keyAscii);
        if (kept.find(key) != std::string_view::npos)
            return keyAscii;
        const auto at = from.find(key);
        return at == std::string_view::npos ? 0 : to[at];
    }
};

namespace OptionKeys {
constexpr int Backspace = 8, Enter = 13, Escape = 27;
}
