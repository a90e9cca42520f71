#pragma once

#include <charconv>
#include <string>

// A number right-aligned in a 13-character field, "." as the decimal mark
// whatever the locale (ten significant digits, as "%13.10g" in the C locale).
inline std::string RecordNumberField(double value)
{
    char digits[32];
    const char* end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 10).ptr;
    const std::string text(digits, static_cast<std::size_t>(end - digits));
    return std::string(text.size() < 13 ? 13 - text.size() : 0, ' ') + text;
}

// One DeviceRecord: letter, ":", flag, four 13-character numbers and a
// 5-character whole number, right-aligned, CR LF.
inline std::string Record(char letter, const std::string& flag, double n1 = 0, double n2 = 0, double n3 = 0,
                          double n4 = 0, const std::string& i5 = "0")
{
    const std::string index = std::string(i5.size() < 5 ? 5 - i5.size() : 0, ' ') + i5;
    return std::string{letter, ':'} + flag + " " + RecordNumberField(n1) + " " + RecordNumberField(n2) + " " +
           RecordNumberField(n3) + " " + RecordNumberField(n4) + " " + index + "\r\n";
}

inline std::string Record(char letter, int flag, double n1 = 0, double n2 = 0, double n3 = 0, double n4 = 0,
                          int i5 = 0)
{
    return Record(letter, std::to_string(flag), n1, n2, n3, n4, std::to_string(i5));
}

// A record whose fields are given as texts: N1 to N4 right-aligned in 13
// characters, I5 in 5.
inline std::string RawRecord(char letter, char flag, const std::string& numbers, const std::string& i5)
{
    char text[256];
    std::snprintf(text, sizeof text, "%c:%c %13s %13s %13s %13s %5s\r\n", letter, flag, numbers.c_str(),
                  numbers.c_str(), numbers.c_str(), numbers.c_str(), i5.c_str());
    return text;
}

// A record carrying text in characters 5 to 65.
inline std::string TextRecord(char letter, int flag, const std::string& text)
{
    std::string padded = text;
    padded.resize(61, ' ');
    return std::string{letter, ':'} + std::to_string(flag) + " " + padded + "\r\n";
}
