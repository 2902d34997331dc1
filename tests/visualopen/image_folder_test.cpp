/*
 * Exercises folder listing, pattern matching, sorting and the texts of the details view. The
 * listing tests write small files into a scoped work directory and compare the names that come
 * back, while the sorting tests build items in memory and need no disk. Sorting works on a list of
 * indexes rather than on the items, so the helpers turn items or indexes into plain names before
 * comparing. Sort keys and directions are passed as raw command numbers.
 */
#include "image_folder.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <numeric>

namespace {

using namespace qlm::vo;
namespace fs = std::filesystem;

constexpr const char* kAllImages = "*.GIF;*.JPG;*.JPEG;*.PNG;*.ANI";

// Sorts the names so that the expectations do not depend on the order in which the directory is
// read. The comparison is by byte, so capitals come before small letters.
std::vector<std::string> Names(std::vector<CImageInfo> items) {
    std::vector<std::string> names;
    for (const CImageInfo& item : items) names.push_back(item.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Starts from the indexes 0 to n-1 and lets SortIndexes rearrange them, leaving the items in
// place. Entries that tie can therefore be checked against their original list order.
std::vector<std::string> Sorted(const std::vector<CImageInfo>& items, UINT key, UINT order) {
    std::vector<int> indexes(items.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    SortIndexes(&indexes, items, key, order);
    std::vector<std::string> names;
    for (int i : indexes) names.push_back(items[std::size_t(i)].name);
    return names;
}

CImageInfo Item(const std::string& name, std::uint64_t size = 0) {
    CImageInfo item;
    item.name = name;
    item.size = size;
    return item;
}

TEST(ImageFolder, ScanKeepsImageFilesWithThreeLetterExtensionsOrMore) {
    qlm::test::ScopedTestEnv env;
    const std::string dir = env.WorkDir() + "/scan";
    // A folder whose name matches the image pattern must still be left out of the listing.
    fs::create_directories(dir + "/folder.png");
    // The rejected names each test one rule: e.gi has a two-letter extension, png and f have no
    // dot, and h.png.bak counts by its last extension only.
    for (const char* name : {"a.png", "b.jpeg", "c.jpg", "d.JPG", "e.gi", "png", "f", "g.txt",
                             "h.png.bak"})
        ASSERT_TRUE(qlm::test::WriteFileBytes(dir + "/" + name, "12345"));
    const std::vector<CImageInfo> items = ScanFolder(dir, kAllImages, kAllImages);
    EXPECT_EQ(Names(items), (std::vector<std::string>{"a.png", "b.jpeg", "c.jpg", "d.JPG"}));
    for (const CImageInfo& item : items) {
        EXPECT_TRUE(item.imageFlag);
        EXPECT_TRUE(item.pending);
        EXPECT_EQ(item.gridItem, -1);
        EXPECT_EQ(item.size, 5u);
    }
    // Text files are listed too, without the image flag.
    const std::vector<CImageInfo> listed = ScanFolder(dir, ListedPattern(kAllImages), kAllImages);
    EXPECT_EQ(Names(listed), (std::vector<std::string>{"a.png", "b.jpeg", "c.jpg", "d.JPG", "g.txt"}));
    for (const CImageInfo& item : listed) EXPECT_EQ(item.imageFlag, item.name != "g.txt") << item.name;
}

TEST(ImageFolder, AFolderAndNameOf262CharactersAreLeftOut) {
    qlm::test::ScopedTestEnv env;
    // Folder plus name: 261 is kept, 262 left out.
    std::string dir = env.WorkDir() + "/";
    // Pads the folder to exactly 200 characters, so names of 61 and 62 characters give 261 and
    // 262; the slash between them is not counted. The work directory and its slash must not exceed
    // 200, or the unsigned subtraction wraps round.
    dir += std::string(200 - dir.size(), 'd');
    fs::create_directories(dir);
    const std::string kept = std::string(61 - 4, 'k') + ".png";
    const std::string dropped = std::string(62 - 4, 'x') + ".png";
    ASSERT_TRUE(qlm::test::WriteFileBytes(dir + "/" + kept, "1"));
    ASSERT_TRUE(qlm::test::WriteFileBytes(dir + "/" + dropped, "1"));
    EXPECT_EQ(Names(ScanFolder(dir, kAllImages, kAllImages)), std::vector<std::string>{kept});
}

TEST(ImageFolder, ATypedPatternFindsWhatTheFolderSearchFinds) {
    qlm::test::ScopedTestEnv env;
    const std::string dir = env.WorkDir();
    fs::create_directories(dir + "/sub.gif");
    for (const char* name : {"a1.gif", "A2.GIF", "b1.gif", "a1.png"})
        ASSERT_TRUE(qlm::test::WriteFileBytes(dir + "/" + name, "1"));
    std::vector<std::string> found = SearchFolder(dir, "a?.gif");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"A2.GIF", "a1.gif"}));
    EXPECT_EQ(SearchFolder(dir, "*.*").size(), 4u) << "no folders";
    // An extension has to match in full: g does not find the gif files.
    EXPECT_TRUE(SearchFolder(dir, "*.g").empty());
}

TEST(ImageFolder, TypeFiltersMatchTheExtensionIgnoringCase) {
    EXPECT_TRUE(ExtensionInPattern("x.jpeg", "*.JPG;*.JPEG"));
    EXPECT_TRUE(ExtensionInPattern("x.Gif", "*.gif"));
    EXPECT_FALSE(ExtensionInPattern("x.gi", "*.GIF"));
    EXPECT_FALSE(ExtensionInPattern("gif", "*.GIF"));
    // The flag starts as true, so the text file below shows that a match also writes false and
    // does not merely leave the flag alone.
    bool flag = true;
    EXPECT_TRUE(MatchFilter("x.png", "*.PNG;*.TXT", "*.PNG", &flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(MatchFilter("x.txt", "*.PNG;*.TXT", "*.PNG", &flag));
    EXPECT_FALSE(flag) << "outside the dialog's own pattern: no image flag";
}

TEST(ImageFolder, SortingByTypeNameAndSizeIsStableBothWays) {
    const std::vector<CImageInfo> byType = {Item("a.png"), Item("b.gif"), Item("a.gif"),
                                            Item("c.jpeg"), Item("A.JPG")};
    // Extensions compare without case, giving gif, jpeg, jpg, png. The two gif items tie and are
    // then ordered by name, although b.gif comes first in the list.
    EXPECT_EQ(Sorted(byType, 1512, 1521),
              (std::vector<std::string>{"a.gif", "b.gif", "c.jpeg", "A.JPG", "a.png"}));
    EXPECT_EQ(Sorted(byType, 1511, 1521),
              (std::vector<std::string>{"a.gif", "A.JPG", "a.png", "b.gif", "c.jpeg"}));

    const std::vector<CImageInfo> bySize = {Item("one", 10), Item("two", 5), Item("three", 10),
                                            Item("four", 5)};
    EXPECT_EQ(Sorted(bySize, 1513, 1521), (std::vector<std::string>{"two", "four", "one", "three"}));
    // Descending order is not the ascending result reversed, which would give three, one, four,
    // two. Items of equal size keep their list order in both directions.
    EXPECT_EQ(Sorted(bySize, 1513, 1522), (std::vector<std::string>{"one", "three", "two", "four"}));
    // Sizes past 4 GB compare whole.
    EXPECT_LT(CompareItems(Item("s", 1), Item("b", 0x100000000ull), 1513), 0);

    std::vector<CImageInfo> byDimension = {Item("wide"), Item("tall"), Item("small")};
    byDimension[0].width = 200, byDimension[0].height = 100;
    byDimension[1].width = 100, byDimension[1].height = 200;
    byDimension[2].width = 10, byDimension[2].height = 10;
    // Wide and tall both cover 20000 pixels, so they tie and keep their list order. Comparing
    // widths alone would put tall first.
    EXPECT_EQ(Sorted(byDimension, 1515, 1521), (std::vector<std::string>{"small", "wide", "tall"}));
    byDimension[0].typeText = "PNG";
    byDimension[1].typeText = "gif";
    byDimension[2].typeText = "GIF";
    // The types gif and GIF count as equal, and small then comes before tall as it does by name,
    // not by list position.
    EXPECT_EQ(Sorted(byDimension, 1516, 1521), (std::vector<std::string>{"small", "tall", "wide"}));
}

TEST(DetailsTexts, SizesDatesAndTypes) {
    // Sizes round up to whole kilobytes: 1025 bytes need a second one, and only an empty file
    // shows 0KB.
    EXPECT_EQ(SizeText(0), "0KB");
    EXPECT_EQ(SizeText(1), "1KB");
    EXPECT_EQ(SizeText(1024), "1KB");
    EXPECT_EQ(SizeText(1025), "2KB");
    EXPECT_EQ(SizeText(5ull << 30), "5242880KB");

    // Builds a local time in nanoseconds for 7 March 2021, as tm_mon counts from 0. Going through
    // mktime, with -1 leaving daylight saving to the library, keeps the expected texts independent
    // of the machine's time zone.
    auto at = [](int hour, int minute) {
        std::tm local{};
        local.tm_year = 2021 - 1900;
        local.tm_mon = 2;
        local.tm_mday = 7;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_isdst = -1;
        return std::int64_t(std::mktime(&local)) * 1000000000;
    };
    // The clock has twelve hours, so hour 0 reads 12 with an a and hour 12 reads 12 with a p. The
    // day is padded to two digits but the month is not.
    EXPECT_EQ(ModifiedText(at(0, 5)), "2021/3/07 (12:05a)");
    EXPECT_EQ(ModifiedText(at(12, 30)), "2021/3/07 (12:30p)");
    EXPECT_EQ(ModifiedText(at(23, 59)), "2021/3/07 (11:59p)");

    EXPECT_EQ(TypeText("photo.jpeg"), "JPEG");
    EXPECT_EQ(TypeText("README"), "");
    EXPECT_EQ(DimensionText(640, 480), "640x480");
}

} // namespace
