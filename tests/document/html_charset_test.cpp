#include "html_charset.h"

#include "files.h"
#include "message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <string>

namespace {

using qlm::EncodeHtml;

// Decodes bytes of a set back to UTF-8; "<fail>" when iconv refuses them.
std::string Decode(const std::string& bytes, const char* charset) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<no converter>";
    std::string out;
    char* src = const_cast<char*>(bytes.data());
    size_t srcLeft = bytes.size();
    char buffer[256];
    bool failed = false;
    while (srcLeft > 0 && !failed) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, sizeof buffer - dstLeft);
        failed = r == static_cast<size_t>(-1) && errno != E2BIG;
    }
    iconv_close(cd);
    return failed ? "<fail>" : out;
}

TEST(HtmlCharsetTest, NamesFollowThePreferenceList) {
    EXPECT_EQ(qlm::HtmlCharsetName(0), "ibm852");
    EXPECT_EQ(qlm::HtmlCharsetName(3), "gb2312");
    EXPECT_EQ(qlm::HtmlCharsetName(4), "hz-gb-2312");
    EXPECT_EQ(qlm::HtmlCharsetName(7), "csISO2022JP");
    EXPECT_EQ(qlm::HtmlCharsetName(8), "iso-2022-jp");
    EXPECT_EQ(qlm::HtmlCharsetName(11), "ks_c_5601-1987");
    EXPECT_EQ(qlm::HtmlCharsetName(16), "iso-8859-1");
    EXPECT_EQ(qlm::HtmlCharsetName(17), "Windows-1252");
    EXPECT_EQ(qlm::HtmlCharsetName(-1), "iso-8859-1");
    EXPECT_EQ(qlm::HtmlCharsetName(18), "iso-8859-1");
    // One META name for every entry the export dialog lists.
    const char* shown = qlm::LoadOwnString(61307);
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(GetListItem(shown, qlm::kHtmlCharsetCount - 1, '@').value_or(""), "");
    EXPECT_EQ(GetListItem(shown, qlm::kHtmlCharsetCount, '@').value_or(""), "");
}

TEST(HtmlCharsetTest, AsciiPagesComeOutByteForByte) {
    const std::string page = "<HTML>\r\n<IMG NAME=\"PAGE0\" SRC=\"images/a b.gif\" ALT=\"x & y\">"
                             "\t<A HREF=\"http://h/p?a=1&b=2#c\">-</A>\r\n";
    const std::string specials = page + "i+1 ~user\\n";
    for (int i = 0; i < qlm::kHtmlCharsetCount; ++i) {
        const std::string name = qlm::HtmlCharsetName(i);
        SCOPED_TRACE(name);
        EXPECT_EQ(EncodeHtml(page, name), page);
        if (name != "utf-7" && name != "hz-gb-2312") {
            EXPECT_EQ(EncodeHtml(specials, name), specials);
        }
    }
    // The bytes those two sets give a meaning of their own.
    EXPECT_EQ(EncodeHtml("a+b", "utf-7"), "a+-b");
    EXPECT_EQ(EncodeHtml("a~b", "hz-gb-2312"), "a~~b");
}

TEST(HtmlCharsetTest, CharactersOutsideTheSetBecomeReferences) {
    const std::string alt = "<IMG ALT=\"中文 é\">";
    EXPECT_EQ(EncodeHtml(alt, "gb2312"), "<IMG ALT=\"\xD6\xD0\xCE\xC4 \xA8\xA6\">");
    EXPECT_EQ(EncodeHtml("中한", "gb2312"), "\xD6\xD0&#54620;");
    EXPECT_EQ(EncodeHtml(alt, "iso-8859-1"), "<IMG ALT=\"&#20013;&#25991; \xE9\">");
    EXPECT_EQ(EncodeHtml(alt, "ISO-8859-1"), "<IMG ALT=\"&#20013;&#25991; \xE9\">");
    EXPECT_EQ(EncodeHtml(alt, "utf-8"), alt);
    EXPECT_EQ(EncodeHtml("a\377b", "utf-8"), "a\357\277\275b");
    EXPECT_EQ(EncodeHtml("a\377b", "gb2312"), "a&#65533;b");
    // A set not known here keeps ASCII.
    EXPECT_EQ(EncodeHtml(alt, "x-unknown"), "<IMG ALT=\"&#20013;&#25991; &#233;\">");
    // Browsers read the byte iconv gives these back as "\" and "~".
    EXPECT_EQ(EncodeHtml("¥1‾", "shift_jis"), "&#165;1&#8254;");
    EXPECT_EQ(EncodeHtml("¥1日", "euc-jp"), "&#165;1\xC6\xFC");
    // Outside the Basic Multilingual Plane.
    EXPECT_EQ(EncodeHtml("\xF0\x9F\x98\x80", "big5"), "&#128512;");
}

TEST(HtmlCharsetTest, KoreanIsWrittenAsCodePage949) {
    // The last character is in code page 949 only, not in EUC-KR.
    EXPECT_EQ(EncodeHtml("한국똠", "ks_c_5601-1987"), "\xC7\xD1\xB1\xB9\x8C\x63");
}

TEST(HtmlCharsetTest, HzShiftsAroundGb2312Runs) {
    EXPECT_EQ(EncodeHtml("a~b中文c", "hz-gb-2312"), "a~~b~{VPND~}c");
    // The run closes before a line end and before a reference.
    EXPECT_EQ(EncodeHtml("中\r\n文", "hz-gb-2312"), "~{VP~}\r\n~{ND~}");
    EXPECT_EQ(EncodeHtml("中한文", "hz-gb-2312"), "~{VP~}&#54620;~{ND~}");
    EXPECT_EQ(EncodeHtml("中", "HZ-GB-2312"), "~{VP~}");
}

TEST(HtmlCharsetTest, StatefulSetsRoundTripThroughIconv) {
    struct Case {
        const char* charset;
        const char* iconvName;
        std::string text;
        std::string decoded; // what comes back; the text when empty
    } cases[] = {
        {"utf-7", "UTF-7", "<A HREF=\"x\">中文 a+b ~c\\d é</A>\r\n", ""},
        {"utf-7", "UTF-7", "+~\\", ""},
        {"iso-2022-jp", "ISO-2022-JP", "<IMG ALT=\"日本語テキスト\">\r\nx", ""},
        {"csISO2022JP", "ISO-2022-JP", "日本", ""},
        // A character the set lacks: the shift ends before its reference.
        {"iso-2022-jp", "ISO-2022-JP", "日本한語", "日本&#54620;語"},
        {"iso-2022-kr", "ISO-2022-KR", "<P>한국어</P>", ""},
        {"iso-2022-kr", "ISO-2022-KR", "한ก국", "한&#3585;국"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + ": " + c.text);
        const std::string bytes = EncodeHtml(c.text, c.charset);
        EXPECT_NE(bytes, c.text);
        for (char b : bytes)
            EXPECT_LT(static_cast<unsigned char>(b), 0x80u); // 7-bit sets
        EXPECT_EQ(Decode(bytes, c.iconvName), c.decoded.empty() ? c.text : c.decoded);
    }
    // Markup stays readable in utf-7: only the run is encoded.
    EXPECT_EQ(EncodeHtml("<B>é</B>", "utf-7"), "<B>+AOk-</B>");
}

} // namespace
