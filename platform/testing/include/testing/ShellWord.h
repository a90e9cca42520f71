#pragma once

#include <string>

namespace testing_support {

// One word of a POSIX shell's command line, quoted: the shell takes it as it stands,
// blanks, quotes and all (a path in a checkout anywhere).
inline std::string ShellWord(const std::string& word)
{
    std::string text = "'";
    for (char c : word)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

}  // namespace testing_support
