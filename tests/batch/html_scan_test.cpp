// The image scan of web pages: references found and made absolute, base
// addresses, file names, duplicates and the scan's cost on a large page.
#include "html_scan.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

using Images = std::vector<std::pair<std::string, std::string>>; // address, name

// The page scan is fed short HTML fragments and must return the image addresses and file names it
// finds, in page order. The scan works out references against a base address that is a web folder
// or a local one, and the two follow different rules for leading slashes and for case. The helper
// pairs both output lists so that one comparison covers a page. Later tests take the building
// blocks one at a time, from base address to duplicate check, and the last one limits the
// processor time for a page of 16 MiB.
Images Scan(const std::string& page, const std::string& base) {
    int count = -1;
    // The lists start with old content and the count with -1, so the checks fail unless the scan
    // resets them itself.
    std::vector<std::string> names{"stale"}, addresses{"stale"};
    EXPECT_TRUE(qlm::ScanPageImages(page, base, &count, &names, &addresses)) << page;
    EXPECT_EQ(names.size(), addresses.size());
    EXPECT_EQ(count, static_cast<int>(names.size()));
    Images images;
    // A size mismatch is reported above but does not stop the helper, so both lengths limit the
    // loop.
    for (std::size_t i = 0; i < names.size() && i < addresses.size(); ++i)
        images.emplace_back(addresses[i], names[i]);
    return images;
}

TEST(HtmlScan, ReferencesOfAnHttpPage) {
    std::string base;
    ASSERT_TRUE(qlm::GetPageBaseUrl("http://h/d/p.htm", &base));
    const struct {
        const char* page;
        Images images;
    } cases[] = {
        {R"(<IMG SRC="a.gif">)", {{"http://h/d/a.gif", "a.gif"}}},
        {R"(<img alt=x src='b%20c.png'>)", {{"http://h/d/b c.png", "b c.png"}}},
        {R"(<IMGSRC="x.gif">)", {}},
        {R"(<XIMG SRC="x.gif">)", {}},
        {R"(<IMG SRC="q.gif?v=2">)", {{"http://h/d/q.gif", "q.gif"}}},
        {R"(<IMG SRC="A.GIF"><IMG SRC="a.gif">)", {{"http://h/d/A.GIF", "A.GIF"}}},
        {R"(<IMG SRC="x.Gif">)", {}},
        {R"(<IMG SRC="/i/r.gif">)", {{"http://h/i/r.gif", "r.gif"}}},
        {R"(<IMG SRC="http://o:81/z.jpg"><img src="../y.BMP">)",
         {{"http://o:81/z.jpg", "z.jpg"}, {"http://h/d/../y.BMP", "y.BMP"}}},
        // Not an image type; a tag ended before SRC; then one found after it.
        {R"(<IMG SRC="a.htm"><IMG ALT="b.gif"><IMG SRC="c.png">)", {{"http://h/d/c.png", "c.png"}}},
        // A character that is no hexadecimal digit counts as 0; a decoded
        // zero byte ends the value.
        {R"(<IMG SRC="%G1a.gif">  <IMG SRC="b.gif%00.txt">)",
         {{"http://h/d/\x01" "a.gif", "\x01" "a.gif"}, {"http://h/d/b.gif", "b.gif"}}},
        // An unquoted value: the next quote is taken.
        {R"(<IMG SRC=a.gif><IMG SRC="b.gif">)", {{"http://h/d/b.gif", "b.gif"}}},
        // A value that ends the text is still taken.
        {"<p>x</p><IMG SRC=\"image.gif", {{"http://h/d/image.gif", "image.gif"}}},
        {"<IMG'a'>", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Scan(c.page, base), c.images) << c.page;
}

TEST(HtmlScan, ReferencesOfALocalPage) {
    const std::string folder = "/pages/d/";
    // A leading slash does not mean the root of the disk here: "/i/r.gif" is placed under the
    // page's folder as /pages/d/i/r.gif.
    EXPECT_EQ(Scan(R"(<IMG SRC="/i/r.gif"><img src="img/a.gif"><img src="../b.png">)", folder),
              (Images{{"/pages/d/i/r.gif", "r.gif"},
                      {"/pages/d/img/a.gif", "a.gif"},
                      {"/pages/d/../b.png", "b.png"}}));
    // Paths compare exactly; an address on a local page is no local file.
    EXPECT_EQ(Scan(R"(<IMG SRC="A.gif"><IMG SRC="a.gif"><IMG SRC="http://h/c.gif">)", folder),
              (Images{{"/pages/d/A.gif", "A.gif"}, {"/pages/d/a.gif", "a.gif"}}));
    // UTF-8 when valid, else GB18030 ("图像" is CD BC CF F1 in GB18030).
    EXPECT_EQ(Scan("<IMG SRC=\"\xE5\x9B\xBE.gif\"><IMG SRC=\"%CD%BC%CF%F1.gif\">", folder),
              (Images{{"/pages/d/\xE5\x9B\xBE.gif", "\xE5\x9B\xBE.gif"},
                      {"/pages/d/\xE5\x9B\xBE\xE5\x83\x8F.gif", "\xE5\x9B\xBE\xE5\x83\x8F.gif"}}));
}

TEST(HtmlScan, ShortPages) {
    int count = -1;
    std::vector<std::string> names, addresses;
    // Six bytes are too few for a scan and it returns false, with the count still set to 0. One
    // byte more is a valid page without images, which is success.
    EXPECT_FALSE(qlm::ScanPageImages("<IMG a", "http://h/", &count, &names, &addresses));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(qlm::ScanPageImages("<IMG a>", "http://h/", &count, &names, &addresses));
    EXPECT_TRUE(names.empty());
}

TEST(HtmlScan, BaseAddresses) {
    const struct {
        const char* address;
        const char* base;
    } cases[] = {
        {"http://h", "http://h/"},
        {"http://www.x.com", "http://www.x.com/"},
        {"http://h.com/dir", "http://h.com/dir/"},
        {"http://h/d/p.htm", "http://h/d/"},
        {"http://h/d/", "http://h/d/"},
    };
    for (const auto& c : cases) {
        std::string base;
        EXPECT_TRUE(qlm::GetPageBaseUrl(c.address, &base)) << c.address;
        EXPECT_EQ(base, c.base) << c.address;
    }
    std::string base = "unchanged";
    // An empty address is refused and the output is left as it was.
    EXPECT_FALSE(qlm::GetPageBaseUrl("", &base));
    EXPECT_EQ(base, "unchanged");
}

TEST(HtmlScan, AbsoluteReferences) {
    // A reference with its own scheme is returned untouched, in whatever case. "/x.gif" goes to
    // the host's root with the port kept, but under the folder on a local base. Mode 1 drops the
    // reference's folders, so a/b/c.gif becomes /pages/c.gif. Dots are not resolved.
    const struct {
        const char* base;
        const char* reference;
        int mode;
        const char* absolute;
    } cases[] = {
        {"http://h/d/", "HTTP://o/x.gif", 2, "HTTP://o/x.gif"},
        {"http://h:8080/d/e/", "/x.gif", 2, "http://h:8080/x.gif"},
        {"http://h/d/", "#x.gif", 2, "http://h/d/#x.gif"},
        {"/pages", "./x.gif", 2, "/pages/./x.gif"},
        {"/pages/", "/x.gif", 2, "/pages/x.gif"},
        {"/pages/", "a/b/c.gif", 1, "/pages/c.gif"},
    };
    for (const auto& c : cases) {
        // The call rewrites the reference in place, so it works on a copy and the table keeps the
        // original for the failure text.
        std::string reference = c.reference;
        qlm::MakeAbsoluteUrl(c.base, &reference, c.mode);
        EXPECT_EQ(reference, c.absolute) << c.base << " " << c.reference;
    }
}

TEST(HtmlScan, TypesNamesAndDuplicates) {
    // This check ignores case and looks at the last extension alone, whereas IsImageUrl below
    // rejects the mixed spelling Png.
    EXPECT_TRUE(qlm::HasImageExtension("a.b.JpG"));
    EXPECT_FALSE(qlm::HasImageExtension("a.gif.txt"));
    EXPECT_FALSE(qlm::HasImageExtension("gif"));
    EXPECT_TRUE(qlm::IsImageUrl("http://h/x.PNG"));
    EXPECT_FALSE(qlm::IsImageUrl("http://h/x.Png"));

    std::string name = "unchanged";
    // An address without a path and one ending in a slash have no file name. A refusal leaves the
    // output alone, which is why one check after three calls is enough.
    EXPECT_FALSE(qlm::GetUrlFileName("http://h", &name));
    EXPECT_FALSE(qlm::GetUrlFileName("http://h/", &name));
    EXPECT_FALSE(qlm::GetUrlFileName("/a.gif", &name, TRUE));
    EXPECT_EQ(name, "unchanged");
    EXPECT_TRUE(qlm::GetUrlFileName("http://h/a/b.gif", &name));
    EXPECT_EQ(name, "b.gif");
    EXPECT_TRUE(qlm::GetUrlFileName("/p/c.gif", &name, TRUE));
    EXPECT_EQ(name, "c.gif");

    std::vector<std::string> addresses, names;
    // Addresses are compared without regard to case, so the second call is a duplicate. The next
    // two are refused for the mixed-case extension and the missing file name.
    EXPECT_TRUE(qlm::AddUniqueImage("http://h/A.gif", &addresses, &names));
    EXPECT_FALSE(qlm::AddUniqueImage("HTTP://H/a.GIF", &addresses, &names));
    EXPECT_FALSE(qlm::AddUniqueImage("http://h/b.Gif", &addresses, &names));
    EXPECT_FALSE(qlm::AddUniqueImage("http://h/", &addresses, &names));
    // With TRUE the paths are local and compare exactly, so a.gif and A.gif are both added.
    EXPECT_TRUE(qlm::AddUniqueImage("/p/a.gif", &addresses, &names, TRUE));
    EXPECT_TRUE(qlm::AddUniqueImage("/p/A.gif", &addresses, &names, TRUE));
    EXPECT_EQ(names, (std::vector<std::string>{"A.gif", "a.gif", "A.gif"}));
}

// Counts the processor time of this thread, so waiting and other processes on a busy machine do
// not distort the measurement.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(HtmlScan, LargePageScansInLinearTime) {
    constexpr std::size_t kPageBytes = 16u << 20;
    constexpr int kReferences = 200000;
    std::string page;
    page.reserve(kPageBytes);
    // 16777216 / 200000 is 83, less 40 leaves 43 filler characters. With its tags and a number of
    // up to six digits, each round adds at most 76 bytes, about 15.2 million in all.
    const std::string filler(kPageBytes / kReferences - 40, 'x');
    for (int i = 0; i < kReferences; ++i) {
        page += "<p>" + filler + "</p><IMG SRC=\"pic/" + std::to_string(i) + ".gif\">";
    }
    // Pads the rest with spaces up to the full size; the maximum ensures that the page is never
    // cut short.
    page.resize(std::max(page.size(), kPageBytes), ' ');
    int count = 0;
    std::vector<std::string> names, addresses;
    const double start = ThreadCpuSeconds();
    // All 200000 addresses differ, so each one must be tested as a possible duplicate. Comparing
    // every pair would take about 20 thousand million comparisons and miss the time limit below.
    ASSERT_TRUE(qlm::ScanPageImages(page, "http://h/d/", &count, &names, &addresses));
    const double seconds = ThreadCpuSeconds() - start;
    EXPECT_EQ(count, kReferences);
    // Numbering starts at 0, so the last reference is 199999; finding it shows that the scan
    // reached the end.
    EXPECT_EQ(addresses.back(), "http://h/d/pic/199999.gif");
    EXPECT_LT(seconds, 2.0) << "CPU seconds for " << page.size() << " bytes";
    RecordProperty("cpu_seconds", std::to_string(seconds));
}

} // namespace
