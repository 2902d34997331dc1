// lmdev page as a user runs it: cell formats taken from the source when none
// is given, and failures that name their cause on the last line.
#include "child_process.h"
#include "image_test_files.h"
#include "read_only_folder.h"
#include "file_modes.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using LmdevRun = qlm::test::ProgramRun;

// QLM_LMDEV is the program path set at build time. Each call is one full run, and the tests below
// judge it by its exit code and by the output text collected in the returned value.
LmdevRun Lmdev(const std::vector<std::string>& args) {
    return qlm::test::RunToEnd(QLM_LMDEV, args);
}

// Newlines at the end are dropped first, because otherwise the last line would be the empty text
// after them: "a\nb\n\n" gives "b". Text without a newline comes back whole.
std::string LastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    const std::size_t at = t.rfind('\n');
    return at == std::string::npos ? t : t.substr(at + 1);
}

// The extensions of the images the page refers to.
std::set<std::string> ImageKinds(const std::string& page) {
    // The page text and the pattern stay in named variables since the regex iterator refers to
    // both while it runs.
    const std::string html = qlm::test::ReadFileBytes(page);
    std::set<std::string> kinds;
    // The match needs SRC in capitals and an extension in lower case. The part before the dot is
    // greedy but cannot cross a quote, so SRC="x/a.b.gif" yields "gif".
    const std::regex src("SRC=\"[^\"]*\\.([a-z]+)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), src);
         it != std::sregex_iterator(); ++it)
        kinds.insert((*it)[1]);
    return kinds;
}

TEST(LmdevPage, CellsTakeTheSourceFormatWithoutFormatOption) {
    qlm::test::ScopedTestEnv env;
    const std::string work = env.WorkDir();
    // The picture is opaque except for columns 0 to 9. Cut at 20, the left cell has clear pixels
    // and the right one has none, yet both must come out as PNG.
    QImage transparent(40, 30, QImage::Format_ARGB32);
    transparent.fill(QColor(200, 40, 40, 255));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 10; ++x)
            transparent.setPixelColor(x, y, QColor(0, 0, 0, 0));
    ASSERT_TRUE(transparent.save(QString::fromStdString(work + "/clear.png")));
    QImage photo(40, 30, QImage::Format_RGB888);
    photo.fill(QColor(20, 120, 200));
    ASSERT_TRUE(photo.save(QString::fromStdString(work + "/photo.jpg"), "JPG"));
    ASSERT_TRUE(qlm::test::WriteAnimatedGif(work + "/moving.gif", 2, 40, 30));

    const struct {
        const char* source;
        const char* kind;
    } cases[] = {{"clear.png", "png"}, {"photo.jpg", "jpg"}, {"moving.gif", "gif"}};
    for (const auto& c : cases) {
        const std::string page = work + "/" + c.source + ".htm";
        const LmdevRun run = Lmdev({"page", work + "/" + c.source, page, "--vline", "20"});
        ASSERT_EQ(run.code, 0) << c.source << ": " << run.output;
        // The set holds the kinds of both cells, so comparing it with a set of one element fails
        // as soon as a single cell has another format.
        EXPECT_EQ(ImageKinds(page), std::set<std::string>{c.kind}) << c.source;
    }
}

TEST(LmdevPage, FailureNamesTheSystemCauseOnTheLastLine) {
    qlm::test::ScopedTestEnv env;
    const std::string work = env.WorkDir();
    QImage image(40, 30, QImage::Format_RGB888);
    image.fill(QColor(20, 120, 200));
    ASSERT_TRUE(image.save(QString::fromStdString(work + "/in.png")));
    fs::create_directories(work + "/site");

    // The folder "missing" is not created, so writing the page must fail with ENOENT. The expected
    // words come from strerror rather than from a fixed text.
    LmdevRun run = Lmdev({"page", work + "/in.png", work + "/missing/page.htm"});
    EXPECT_NE(run.code, 0);
    EXPECT_NE(LastLine(run.output).find(std::strerror(ENOENT)), std::string::npos) << run.output;

    // The folder is made read-only after the input image has been written beside it. Where this
    // protection does not take effect the rest is skipped, while the check of the missing folder
    // above has already run.
    qlm::test::ReadOnlyFolder readOnly(work + "/site");
    if (!readOnly.Active())
        GTEST_SKIP() << readOnly.Why();
    run = Lmdev({"page", work + "/in.png", work + "/site/page.htm", "--vline", "20"});
    EXPECT_NE(run.code, 0);
    // The error number is asked from the helper, so the test does not assume one particular cause
    // for the refused write.
    EXPECT_NE(LastLine(run.output).find(std::strerror(readOnly.Error())), std::string::npos)
        << run.output;
    // A refused write must not leave an empty or partial page behind.
    EXPECT_FALSE(fs::exists(work + "/site/page.htm"));
}

// A file that is no image: the open message and the cause in Chinese, not a
// system text saying the file is missing.
TEST(LmdevPage, NonImageNamesTheTrueCause) {
    qlm::test::ScopedTestEnv env;
    // The name ends in .png while the content is plain text, so the extension alone must not make
    // the file pass as an image.
    const std::string notes = env.WorkDir() + "/notes.png";
    ASSERT_TRUE(qlm::test::WriteFileBytes(notes, "just some text\n"));
    const LmdevRun run = Lmdev({"page", notes, env.WorkDir() + "/page.htm"});
    EXPECT_NE(run.code, 0);
    const std::string last = LastLine(run.output);
    EXPECT_NE(last.find("不能打开此图像文件: " + notes), std::string::npos) << run.output;
    EXPECT_NE(last.find("此文件不是图像，或其格式不被支持。"), std::string::npos) << run.output;
    // Here the whole output is searched, not just the last line: the file exists, so the text for
    // a missing file may appear nowhere.
    EXPECT_EQ(run.output.find(std::strerror(ENOENT)), std::string::npos) << run.output;
}

// What the decoders behind Qt's readers say about a damaged file is no
// output: only the program's own failure line is printed.
TEST(LmdevPage, DecoderComplaintsPrintNothing) {
    qlm::test::ScopedTestEnv env;
    const std::string tiff = env.WorkDir() + "/damaged.tif";
    // The length 10 is given because the literal contains zero bytes; without it the string would
    // end after "II*".
    std::string bytes("II*\0\x08\0\0\0\xff\xff", 10);
    bytes += std::string(64, '\x7f');
    ASSERT_TRUE(qlm::test::WriteFileBytes(tiff, bytes));
    const LmdevRun run = Lmdev({"page", tiff, env.WorkDir() + "/page.htm"});
    EXPECT_NE(run.code, 0);
    std::string output = run.output;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    // With the trailing newlines removed, any newline left means that a second line was printed.
    EXPECT_EQ(output.find('\n'), std::string::npos) << run.output;
    // Searching backwards from position 0 can match at the very start and nowhere else, so this is
    // a test for the prefix.
    EXPECT_EQ(output.rfind("lmdev page: ", 0), 0u) << run.output;
}

// Pages and their images are for a web server that may run as another user:
// new files get the umask's mode (cell images too, though they are copies of
// private temporary files) and a replaced file keeps its own.
TEST(LmdevPage, WrittenFilesTakeTheUmaskModeAndReplacedOnesKeepTheirs) {
    qlm::test::ScopedTestEnv env;
    // With this mask a file created as 0666 gets 0666 & ~022 = 0644. The child process inherits
    // the mask from the test.
    const qlm::test::ScopedUmask mask(022);
    const std::string work = env.WorkDir();
    QImage photo(60, 30, QImage::Format_RGB888);
    photo.fill(QColor(20, 120, 200));
    ASSERT_TRUE(photo.save(QString::fromStdString(work + "/photo.jpg"), "JPG"));
    const std::string site = work + "/site";
    fs::create_directories(site);
    // Lines at 20 and 40 cut the 60 pixels into cells 0, 1 and 2. Mixed formats make both GIF and
    // JPEG files pass through the mode check.
    const std::vector<std::string> args = {"page",     work + "/photo.jpg", site + "/page.htm",
                                           "--vline",  "20",                "--vline",
                                           "40",       "--format",          "0=gif",
                                           "--format", "1=jpeg",            "--format",
                                           "2=gif"};
    LmdevRun run = Lmdev(args);
    ASSERT_EQ(run.code, 0) << run.output;
    std::map<std::string, unsigned> modes = qlm::test::FileModes(site);
    EXPECT_EQ(ImageKinds(site + "/page.htm"), (std::set<std::string>{"gif", "jpg"}));
    // At least the page and three cell images must exist; otherwise the loop below could pass over
    // too few files and still succeed.
    ASSERT_GE(modes.size(), 4u);
    for (const auto& [file, mode] : modes) EXPECT_EQ(mode, 0644u) << file;

    // The map is sorted by name, so the page may come first. In that case the next entry is taken,
    // which exists because at least four were asserted above.
    const std::string image = modes.begin()->first == "page.htm" ? std::next(modes.begin())->first
                                                                 : modes.begin()->first;
    // The modes 0604 and 0640 differ from each other and from the default 0644, so a kept mode
    // cannot be confused with a fresh one or with that of the other file.
    fs::permissions(site + "/page.htm", fs::perms(0604));
    fs::permissions(site + "/" + image, fs::perms(0640));
    // The same arguments run again replace the files of the first run. The two changed modes must
    // survive, and the remaining files stay at 0644.
    run = Lmdev(args);
    ASSERT_EQ(run.code, 0) << run.output;
    modes = qlm::test::FileModes(site);
    for (const auto& [file, mode] : modes)
        EXPECT_EQ(mode, file == "page.htm" ? 0604u : file == image ? 0640u : 0644u) << file;
}

} // namespace
