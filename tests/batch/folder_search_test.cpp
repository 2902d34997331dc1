// The batch's folder search: matching without regard to case, the "all
// supported" pattern, stopping, drives that are not ready and links.
#include "folder_search.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The folder search is run over small trees of one-byte files built afresh for each test. A
// scripted progress object records the folders entered and can ask for a stop, and an injected
// listing fault imitates a drive or folder that cannot be read. Checks look at the result code, at
// the sorted relative names, and at the recorded folders where order or repetition matters.
class ScriptedProgress final : public qlm::IFolderSearchProgress {
public:
    void BeginFolder(const std::string& folder) override { folders.push_back(folder); }
    void EndFolder() override {}
    // The step is counted first, so steps advances even when no stop is planned. A stopAtStep of 0
    // never stops; with 1 the first call already asks for it, and so does each later call.
    bool Step() override { return ++steps >= stopAtStep && stopAtStep > 0; }

    std::vector<std::string> folders;
    int steps = 0;
    int stopAtStep = 0;
};

class FolderSearch : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(Root()); }
    // The fault is global to the search and some of the functions set here capture the fixture, so
    // it must not outlast the test.
    void TearDown() override { qlm::SetFolderListingFault(nullptr); }
    std::string Root() const { return env.WorkDir() + "/images"; }
    void Touch(const std::string& relative) const {
        const fs::path path = fs::path(Root()) / relative;
        // Creates missing parent folders, so a test can name "one/deeper/b.gif" directly.
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(qlm::test::WriteFileBytes(path.string(), "x"));
    }
    std::vector<std::string> Names(const std::vector<std::string>& found) const {
        std::vector<std::string> names;
        // The extra 1 drops the slash after the root. Sorting afterwards makes the comparison
        // independent of the order in which files were found.
        for (const std::string& path : found) names.push_back(path.substr(Root().size() + 1));
        std::sort(names.begin(), names.end());
        return names;
    }

    qlm::test::ScopedTestEnv env;
};

TEST_F(FolderSearch, CustomPatternMatchesWithoutRegardToCase) {
    Touch("a.gif");
    Touch("B.GIF");
    Touch("c.png");
    Touch("d.gif2");
    Touch("y.jpeg");
    std::vector<std::string> found;
    // A pattern entry matches the beginning of an extension, which is why d.gif2 is found too.
    // B.GIF is listed first because upper-case letters sort before lower-case ones.
    EXPECT_EQ(qlm::SearchImageFiles(Root(), "GIF|", false, nullptr, &found), qlm::kSearchFound);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"B.GIF", "a.gif", "d.gif2"}));
    found.clear();
    EXPECT_EQ(qlm::SearchImageFiles(Root(), "jpe|", false, nullptr, &found), qlm::kSearchFound);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"y.jpeg"}));
    found.clear();
    EXPECT_EQ(qlm::SearchImageFiles(Root(), "tif|", false, nullptr, &found), qlm::kSearchNothing);
    // An empty pattern matches nothing rather than everything, so a caller wanting all types has
    // to pass the full pattern.
    EXPECT_EQ(qlm::SearchImageFiles(Root(), "", false, nullptr, &found), qlm::kSearchNothing);
}

TEST_F(FolderSearch, AllSupportedPatternAddsJpeAndRleAndClearsTheCustomBit) {
    const std::string all = qlm::AllSupportedPattern();
    EXPECT_NE(all.find("GIF|"), std::string::npos);
    EXPECT_NE(all.find("JPG|JPE|"), std::string::npos);
    EXPECT_NE(all.find("BMP|RLE|"), std::string::npos);

    BatchValues values;
    values.flag = kBatchPatternOnly;
    values.searchPattern = "GIF|";
    // A custom pattern comes back in lower case and leaves its flag bit alone.
    EXPECT_EQ(qlm::BatchSearchPattern(values), "gif|");
    EXPECT_TRUE(values.flag & kBatchPatternOnly);
    values.searchPattern.clear();
    // With the bit set but no pattern stored, the call falls back to all supported types and
    // clears the bit in the values it was given. The search further down then finds x.rle but not
    // notes.txt.
    EXPECT_EQ(qlm::BatchSearchPattern(values).find("bmp|rle|") != std::string::npos, true);
    EXPECT_FALSE(values.flag & kBatchPatternOnly);

    Touch("x.rle");
    Touch("notes.txt");
    std::vector<std::string> found;
    EXPECT_EQ(qlm::SearchImageFiles(Root(), qlm::BatchSearchPattern(values), false, nullptr, &found),
              qlm::kSearchFound);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"x.rle"}));
}

TEST_F(FolderSearch, SubFoldersAreSearchedAfterTheFolderItself) {
    Touch("top.gif");
    Touch("one/a.gif");
    Touch("one/deeper/b.gif");
    Touch("two/c.png");
    Touch("a|b.gif");
    // Not a file, but still a folder to search, so it adds one to the folders counted below.
    fs::create_directories(Root() + "/folder.gif");
    ScriptedProgress progress;
    std::vector<std::string> found;
    EXPECT_EQ(qlm::SearchImageFiles(Root(), "gif|", true, &progress, &found), qlm::kSearchFound);
    // A name holding "|" is left out; a folder named like an image is no file.
    EXPECT_EQ(Names(found), (std::vector<std::string>{"one/a.gif", "one/deeper/b.gif", "top.gif"}));
    // The root, folder.gif, one, one/deeper and two. Each branch is finished before its neighbour
    // begins, which puts one at index 2 and one/deeper at 3.
    ASSERT_EQ(progress.folders.size(), 5u);
    EXPECT_EQ(progress.folders[0], Root() + "/");
    EXPECT_EQ(progress.folders[2], Root() + "/one/");
    EXPECT_EQ(progress.folders[3], Root() + "/one/deeper/");
}

// Files in the folder itself count even when no sub-folder holds any.
TEST_F(FolderSearch, FilesOfTheFolderItselfCountWithEmptySubFolders) {
    Touch("top.gif");
    fs::create_directories(Root() + "/empty");
    std::vector<std::string> found;
    EXPECT_EQ(qlm::SearchImageFiles(Root(), "gif|", true, nullptr, &found), qlm::kSearchFound);
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(FolderSearch, StopInTheFolderItselfSkipsTheSubFolders) {
    Touch("a.gif");
    Touch("b.gif");
    Touch("sub/c.gif");
    ScriptedProgress progress;
    // The stop comes at the very first step, while the root is being read, so the sub-folder is
    // never begun and even a.gif is not returned.
    progress.stopAtStep = 1;
    std::vector<std::string> found;
    EXPECT_EQ(qlm::SearchImageFiles(Root(), "gif|", true, &progress, &found), qlm::kSearchStopped);
    EXPECT_EQ(progress.folders, std::vector<std::string>{Root() + "/"});
    EXPECT_TRUE(found.empty());
}

TEST_F(FolderSearch, ListingErrorsOfAMissingMediumEndTheSearch) {
    Touch("a.gif");
    Touch("sub/b.gif");
    for (const int error : {EIO, ENOMEDIUM}) {
        // A non-zero return is the error number that listing the folder fails with; 0 lets the
        // listing go ahead. The root itself stays readable in this test.
        qlm::SetFolderListingFault([error, this](const std::string& folder) {
            return folder == Root() + "/sub/" ? error : 0;
        });
        std::vector<std::string> found;
        // Both errors end the search with this code although a.gif in the root could be read.
        EXPECT_EQ(qlm::SearchImageFiles(Root(), "gif|", true, nullptr, &found),
                  qlm::kSearchNotReady);
    }
    // Other listing failures go on with the next folder.
    qlm::SetFolderListingFault([this](const std::string& folder) {
        return folder == Root() + "/sub/" ? EACCES : 0;
    });
    std::vector<std::string> found;
    EXPECT_EQ(qlm::SearchImageFiles(Root(), "gif|", true, nullptr, &found), qlm::kSearchFound);
    // The unreadable sub-folder is passed over, leaving a.gif alone.
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(FolderSearch, LinkBackToAParentIsSearchedOnce) {
    Touch("sub/a.gif");
    // This link forms an endless loop: sub/up leads to the root, which contains sub again. The
    // next link gives sub a second name.
    fs::create_directory_symlink(Root(), Root() + "/sub/up");
    fs::create_directory_symlink(Root() + "/sub", Root() + "/again");
    ScriptedProgress progress;
    std::vector<std::string> found;
    EXPECT_EQ(qlm::SearchImageFiles(Root(), "gif|", true, &progress, &found), qlm::kSearchFound);
    EXPECT_EQ(found.size(), 1u);
    // The tree has two real folders, the root and sub, and each is entered once whichever name
    // leads there. Without that a.gif would be found repeatedly.
    EXPECT_EQ(progress.folders.size(), 2u);
}

} // namespace
