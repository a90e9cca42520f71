/*
 * Tests the automation library's Variant and Guid under GoogleTest. Each constructor is checked
 * for its kind, then a table of changeType coercions compares the returned HResult and, only on
 * success, the output value. Further cases write through a StringRef into a caller's fixed-size
 * string, and Guid text is parsed and printed. The reference kinds point at local variables
 * (buffer, shortValue and others), so these must outlive every Variant built from them.
 */
#include "automation/Guid.h"
#include "automation/Variant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace r41::automation;

TEST(Variant, HoldsEachKind)
{
    std::string buffer = "abc";
    EXPECT_EQ(Variant().type(), VarType::Empty);
    EXPECT_EQ(Variant(std::int16_t{5}).type(), VarType::Int16);
    EXPECT_EQ(Variant(5).type(), VarType::Int32);
    EXPECT_EQ(Variant(5.0).type(), VarType::Double);
    EXPECT_EQ(Variant(true).type(), VarType::Bool);
    EXPECT_EQ(Variant("text").type(), VarType::String);
    EXPECT_EQ(Variant(std::string("text")).type(), VarType::String);
    EXPECT_EQ(Variant(StringRef(buffer)).type(), VarType::StringRef);
    EXPECT_EQ(Variant(StringRef(buffer)).stringRef()->value(), "abc");
    // The explicit length of 4 keeps the embedded zero byte, so a String holds raw bytes and does
    // not stop at the first NUL.
    EXPECT_EQ(Variant(std::string("a\xE9\0b", 4)).string().size(), 4u);  // bytes, NUL included
}

TEST(Variant, CoercionsBetweenKinds)
{
    std::string buffer = "by reference";
    std::int16_t shortValue = -3;
    std::int32_t longValue = 100000;
    double doubleValue = 2.5;
    struct Case {
        Variant from;
        VarType to;
        HResult hr;
        Variant expected;
    };
    // Doubles round to the nearest integer with halves going to even: 2.5 gives 2, 3.5 gives 4,
    // and -32768.5 gives -32768, which stays in range. True converts to -1. Numbers and strings
    // never convert into each other. A reference is read through, but it converts only to its own
    // reference kind, never to another.
    const std::vector<Case> cases = {
        {Variant(std::int32_t{32767}), VarType::Int16, kOk, Variant(std::int16_t{32767})},
        {Variant(std::int32_t{32768}), VarType::Int16, kOverflow, Variant()},
        {Variant(2.5), VarType::Int16, kOk, Variant(std::int16_t{2})},
        {Variant(3.5), VarType::Int32, kOk, Variant(std::int32_t{4})},
        {Variant(-32768.5), VarType::Int16, kOk, Variant(std::int16_t{-32768})},
        {Variant(3e9), VarType::Int32, kOverflow, Variant()},
        {Variant(true), VarType::Int16, kOk, Variant(std::int16_t{-1})},
        {Variant(false), VarType::Int32, kOk, Variant(std::int32_t{0})},
        {Variant(true), VarType::Double, kOk, Variant(-1.0)},
        {Variant(std::int16_t{2}), VarType::Bool, kOk, Variant(true)},
        {Variant(0.0), VarType::Bool, kOk, Variant(false)},
        {Variant(), VarType::Int16, kOk, Variant(std::int16_t{0})},
        {Variant(), VarType::String, kOk, Variant("")},
        {Variant("12"), VarType::Int16, kTypeMismatch, Variant()},
        {Variant(12), VarType::String, kTypeMismatch, Variant()},
        {Variant(StringRef(buffer)), VarType::String, kOk, Variant("by reference")},
        {Variant("text"), VarType::StringRef, kTypeMismatch, Variant()},
        {Variant(StringRef(buffer)), VarType::StringRef, kOk, Variant(StringRef(buffer))},
        {Variant(StringRef(buffer)), VarType::Int32, kTypeMismatch, Variant()},
        {Variant(Int16Ref(shortValue)), VarType::Int32, kOk, Variant(std::int32_t{-3})},
        {Variant(Int32Ref(longValue)), VarType::Int16, kOverflow, Variant()},
        {Variant(DoubleRef(doubleValue)), VarType::Int16, kOk, Variant(std::int16_t{2})},
        {Variant(Int16Ref(shortValue)), VarType::Int16Ref, kOk, Variant(Int16Ref(shortValue))},
        {Variant(Int16Ref(shortValue)), VarType::Int32Ref, kTypeMismatch, Variant()},
        {Variant(std::int16_t{1}), VarType::Int16Ref, kTypeMismatch, Variant()},
        {Variant(Int32Ref(longValue)), VarType::String, kTypeMismatch, Variant()},
    };
    for (const auto& c : cases) {
        Variant out;
        // The kind names streamed here identify the failing pair, since the loop gives no row
        // number.
        EXPECT_EQ(c.from.changeType(c.to, &out), c.hr) << varTypeName(c.from.type()) << " to " << varTypeName(c.to);
        // Rows expecting a failure never compare out, so their expected values are not checked.
        if (succeeded(c.hr)) {
            EXPECT_TRUE(out == c.expected) << varTypeName(c.from.type()) << " to " << varTypeName(c.to);
        }
    }
}

TEST(Variant, WritingInPlaceHonoursTheCallersCapacity)
{
    struct Case {
        std::size_t capacity;
        std::size_t maxChars;
        std::string text;
        std::size_t written;
        std::string after;
    };
    // The count written is the smallest of text length, maxChars and capacity, and a zero follows
    // only when capacity leaves room. For example, capacity 4 with "abcdefgh" fills all four bytes
    // and writes no zero.
    const std::vector<Case> cases = {
        // storage of 10 bytes, text shorter: text, zero, rest untouched
        {10, 10, "abc", 3, std::string("abc\0......", 10)},
        // maxChars below the text: cut, then the zero
        {10, 2, "abc", 2, std::string("ab\0.......", 10)},
        // text longer than the storage: cut at the capacity, length unchanged
        {4, 100, "abcdefgh", 4, "abcd"},
        // nothing to copy: only the zero
        {5, 0, "abc", 0, std::string("\0....", 5)},
        // no storage at all
        {0, 10, "abc", 0, ""},
    };
    for (const auto& c : cases) {
        std::string storage(c.capacity, '.');
        const StringRef ref(storage);
        EXPECT_EQ(ref.writeInPlace(c.text, c.maxChars), c.written);
        EXPECT_EQ(storage, c.after);
        // The write never resizes the caller's storage, whatever the text length.
        EXPECT_EQ(storage.size(), c.capacity);
        EXPECT_EQ(storage.c_str()[storage.size()], '\0');
    }
    std::string storage(8, ' ');
    StringRef(storage).writeInPlace("xy");
    // After "xy" is written into eight spaces, the zero at index 2 ends the text, so the six
    // trailing spaces are ignored.
    EXPECT_EQ(StringRef(storage).textBeforeZero(), "xy");
    EXPECT_EQ(textBeforeZero(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(textBeforeZero("abc"), "abc");
    EXPECT_EQ(textBeforeZero(std::string(1, '\0')), "");
}

TEST(Guid, ParsesAndPrints)
{
    // The literal is built at compile time. Lowercase hex digits print back in uppercase inside
    // braces.
    constexpr Guid id = Guid::literal("{f3e87e97-c215-4211-a47d-042cd63794c9}");
    EXPECT_EQ(id.toString(), "{F3E87E97-C215-4211-A47D-042CD63794C9}");
    EXPECT_EQ(Guid::parse("F3E87E97-C215-4211-A47D-042CD63794C9"), id);
    EXPECT_TRUE(Guid().isNull());
    EXPECT_FALSE(id.isNull());
    // Refused inputs: empty text, empty braces, an 11-digit last group, a missing hyphen, a
    // non-hex digit, and a closing brace without an opening one.
    for (const char* bad : {"", "{}", "{F3E87E97-C215-4211-A47D-042CD63794C}", "{F3E87E97C215-4211-A47D-042CD63794C9}",
                            "{G3E87E97-C215-4211-A47D-042CD63794C9}", "F3E87E97-C215-4211-A47D-042CD63794C9}"})
        EXPECT_FALSE(Guid::parse(bad)) << bad;
}

}  // namespace
