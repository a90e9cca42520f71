// The runtime folder the programs take: a relative or empty $XDG_RUNTIME_DIR
// counts as unset and is dropped from the environment at the start, an
// absolute one is the folder and stays.
#include "common/RuntimeFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

struct RuntimeCase {
    std::optional<std::string> value;   // unset when empty
    std::optional<std::string> after;   // what the environment holds after the drop
};

TEST(RuntimeFolder, OnlyAnAbsoluteValueIsTheFolderAndStaysInTheEnvironment)
{
    const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    const RuntimeCase cases[] = {
        {"run", std::nullopt},
        {"./run", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"/run/user/1000", "/run/user/1000"},
    };
    for (const RuntimeCase& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        if (c.value)
            ::setenv("XDG_RUNTIME_DIR", c.value->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(r41::runtimeFolder(), c.after.value_or(""));
        r41::dropRelativeRuntimeFolder();
        const char* left = std::getenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(left ? std::optional<std::string>(left) : std::nullopt, c.after);
    }
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
