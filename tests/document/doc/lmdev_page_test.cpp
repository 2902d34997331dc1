// lmdev page as a user runs it: cell formats taken from the source when none
// is given, and failures that name their cause on the last line.
#include "child_process.h"
#include "image_test_files.h"
#include "read_only_folder.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using LmdevRun = qlm::test::ProgramRun;

LmdevRun Lmdev(const std::vector<std::string>& args) {
    return qlm::test::RunToEnd(QLM_LMDEV, args);
}

std::string LastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    const std::size_t at = t.rfind('\n');
    return at == std::string::npos ? t : t.substr(at + 1);
}

// The extensions of the images the page refers to.
std::set<std::string> ImageKinds(const std::string& page) {
    const std::string html = qlm::test::ReadFileBytes(page);
    std::set<std::string> kinds;
    const std::regex src("SRC=\"[^\"]*\\.([a-z]+)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), src);
         it != std::sregex_iterator(); ++it)
        kinds.insert((*it)[1]);
    return kinds;
}

TEST(LmdevPage, CellsTakeTheSourceFormatWithoutFormatOption) {
    qlm::test::ScopedTestEnv env;
    const std::string work = env.WorkDir();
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

    LmdevRun run = Lmdev({"page", work + "/in.png", work + "/missing/page.htm"});
    EXPECT_NE(run.code, 0);
    EXPECT_NE(LastLine(run.output).find(std::strerror(ENOENT)), std::string::npos) << run.output;

    qlm::test::ReadOnlyFolder readOnly(work + "/site");
    if (!readOnly.Active())
        GTEST_SKIP() << readOnly.Why();
    run = Lmdev({"page", work + "/in.png", work + "/site/page.htm", "--vline", "20"});
    EXPECT_NE(run.code, 0);
    EXPECT_NE(LastLine(run.output).find(std::strerror(readOnly.Error())), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(work + "/site/page.htm"));
}

} // namespace
