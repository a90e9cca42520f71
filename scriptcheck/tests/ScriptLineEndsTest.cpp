// A script's line ends as the instrument is sent them: bare LFs become CRs, CR and
// CR LF stay, nothing moves.

#include <gtest/gtest.h>

#include <string>

#include "ScriptLineEnds.h"

namespace ferrow {
namespace {

std::string Converted(std::string text)
{
    EndLinesWithCarriageReturn(text.data(), text.size());
    return text;
}

TEST(ScriptLineEnds, BareLineFeedsBecomeCarriageReturnsAndNothingElseChanges)
{
    struct Case {
        const char* name;
        std::string text;
        std::string sent;
    };
    const Case cases[] = {
        {"CR", "newimpf\rwait\r", "newimpf\rwait\r"},
        {"CR LF", "newimpf\r\nwait\r\n", "newimpf\r\nwait\r\n"},
        {"LF", "newimpf\nwait\n", "newimpf\rwait\r"},
        {"mixed", "a\rb\r\nc\nd", "a\rb\r\nc\rd"},
        {"two LFs are two line ends", "a\n\nb\n\n", "a\r\rb\r\r"},
        {"LF first", "\na", "\ra"},
        {"LF then CR", "a\n\rb", "a\r\rb"},
        {"CR CR LF", "a\r\r\nb", "a\r\r\nb"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Converted(c.text), c.sent);
    }
}

}  // namespace
}  // namespace ferrow
