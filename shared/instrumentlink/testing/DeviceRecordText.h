#pragma once

#include <cstdio>
#include <string>

// One DeviceRecord: letter, ":", flag, four 13-character numbers and a
// 5-character whole number, right-aligned, CR LF.
inline std::string Record(char letter, const std::string& flag, double n1 = 0, double n2 = 0, double n3 = 0,
                          double n4 = 0, const std::string& i5 = "0")
{
    char text[256];
    std::snprintf(text, sizeof text, "%c:%s %13.10g %13.10g %13.10g %13.10g %5s\r\n", letter, flag.c_str(), n1, n2,
                  n3, n4, i5.c_str());
    return text;
}

inline std::string Record(char letter, int flag, double n1 = 0, double n2 = 0, double n3 = 0, double n4 = 0,
                          int i5 = 0)
{
    return Record(letter, std::to_string(flag), n1, n2, n3, n4, std::to_string(i5));
}

// A record carrying text in characters 5 to 65.
inline std::string TextRecord(char letter, int flag, const std::string& text)
{
    std::string padded = text;
    padded.resize(61, ' ');
    return std::string{letter, ':'} + std::to_string(flag) + " " + padded + "\r\n";
}
