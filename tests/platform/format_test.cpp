/*
 * Checks printf-style formatting from a typed argument list, then text conversion between UTF-8
 * and GB18030, UTF-16LE or Latin-1. Tables pair an input with its exact result, and the failing
 * row's template or limit is printed. Malformed input must still give a defined result, and length
 * limits must fall between characters.
 */
#include "codepage.h"
#include "format.h"

#include <gtest/gtest.h>

namespace {

using qlm::FormatTemplate;
using qlm::MakeFmtArgs;

TEST(FormatTemplate, Conversions) {
    struct Case {
        const char* tmpl;
        qlm::FmtArgs args;
        const char* want;
    };
    // Width counts characters, not bytes: "图像" is two characters, so %6s adds four spaces. A sign
    // uses up width too, so -12 under %05d becomes "-0012".
    const Case cases[] = {
        {"%d items", MakeFmtArgs(42), "42 items"},
        {"%d", MakeFmtArgs(-7), "-7"},
        {"%u", MakeFmtArgs(-1), "4294967295"},
        {"%lu", MakeFmtArgs(3000000000u), "3000000000"},
        {"%5d|%-5d|%05d", MakeFmtArgs(12, 12, -12), "   12|12   |-0012"},
        {"%x %X %#x", MakeFmtArgs(255, 255, 255), "ff FF 0xff"},
        {"%02d'%02d", MakeFmtArgs(1, 5), "01'05"},
        {"%c%c", MakeFmtArgs('o', 'k'), "ok"},
        {"[%s]", MakeFmtArgs("a@b"), "[a@b]"},
        {"[%.2s]", MakeFmtArgs("abcdef"), "[ab]"},
        {"[%6s]", MakeFmtArgs("图像"), "[    图像]"},
        {"100%%", {}, "100%"},
        {"[%s][%d]", {}, "[][]"},                  // placeholders without arguments
        {"[%d]", MakeFmtArgs("text"), "[]"},        // text for a number
        {"[%s]", MakeFmtArgs(5), "[5]"},            // number for a text
        {"%q", {}, "q"},
        {"end%", {}, "end"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTemplate(c.tmpl, c.args), c.want) << c.tmpl;
}

TEST(FormatTemplate, CountsUsedArgumentsAndCutsOnCharacterBoundary) {
    size_t used = 0;
    // The third argument has no placeholder, so it is left out of the count.
    FormatTemplate("%s and %d", MakeFmtArgs("a", 1, "extra"), 0, &used);
    EXPECT_EQ(used, 2u);
    // "图" is three bytes: a limit of 4 keeps one character, never half of one.
    EXPECT_EQ(FormatTemplate("%s", MakeFmtArgs("图图"), 4), "图");
}

TEST(Codepage, Gb18030RoundTripAndLengths) {
    const std::string text = "调色板 palette 𠀀";  // includes a four-byte GB18030 character
    const std::string gb = qlm::Utf8ToGb18030(text);
    EXPECT_EQ(gb.substr(0, 2), "\xB5\xF7");  // 调
    EXPECT_EQ(qlm::Gb18030ToUtf8(gb), text);
    EXPECT_EQ(qlm::Gb18030Length(text), gb.size());
    // Three two-byte characters, nine ASCII bytes (seven letters and two spaces) and one four-byte
    // character make 19.
    EXPECT_EQ(gb.size(), 2u * 3 + 9 + 4);
}

TEST(Codepage, CutsNeverSplitACharacter) {
    const std::string text = "ab调色板";
    struct Case {
        size_t limit;
        const char* want;
    };
    const Case cases[] = {{0, ""}, {1, "a"}, {2, "ab"}, {3, "ab"}, {4, "ab调"}, {7, "ab调色"},
                          {8, "ab调色板"}, {100, "ab调色板"}};
    for (const Case& c : cases)
        EXPECT_EQ(qlm::CutToGb18030Bytes(text, c.limit), c.want) << c.limit;
    // In UTF-8 调 takes bytes 3 to 5, so a limit of 4 drops it and 5 keeps it.
    EXPECT_EQ(qlm::CutToUtf8Bytes(text, 4), "ab");
    EXPECT_EQ(qlm::CutToUtf8Bytes(text, 5), "ab调");
}

TEST(Codepage, BadInputIsReplacedNotFatal) {
    // The literal is split because \xFF would otherwise absorb the b as another hex digit.
    EXPECT_EQ(qlm::Utf8ToGb18030("a\xFF" "b"), "a?b");
    EXPECT_EQ(qlm::Gb18030ToUtf8("a\x81"), "a\xEF\xBF\xBD");  // cut double-byte character
    EXPECT_FALSE(qlm::IsValidUtf8("\xC0\xAF"));              // overlong "/"
    EXPECT_TRUE(qlm::IsValidUtf8("图"));
    // The explicit length keeps the final zero byte, which would otherwise end the string after
    // three bytes.
    EXPECT_EQ(qlm::Utf16LeToUtf8(std::string("\xFE\x56\x41\x00", 4)), "图A");
    EXPECT_EQ(qlm::Utf8ToLatin1("café").value(), "caf\xE9");
    EXPECT_FALSE(qlm::Utf8ToLatin1("图").has_value());
}

} // namespace
