#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Numbers typed into the boxes of the graph view options, which may carry
// engineering letters ("4k7", "10M").
namespace TypedValue {

// The number a typed text stands for; 0 when it holds no digit.
double Number(const QString& text);

// A typed frequency as whole hertz (halves to even): a plain number is read
// as it stands, anything else through the engineering letters. Empty when the
// value does not fit a 32-bit whole number.
std::optional<std::int32_t> Hertz(const QString& text);

}  // namespace TypedValue
