/*
 * Stores hand-made "Folder" values under the "Favorite" key and checks which of them the loader
 * returns. Sound and damaged entries are mixed on purpose, and the "Number" value, which limits
 * how many are looked at, is then changed in several ways over the same entries.
 */
#include "favorites.h"

#include "files.h"
#include "registry.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qlm::test::ScopedTestEnv;

HKEY FavoriteKey() { return CreateProductKey("Favorite", TRUE); }

// Takes raw bytes and a type, so that values the loader must refuse can be stored as well.
void WriteFolder(HKEY key, int index, const std::string& bytes, DWORD type = REG_MULTI_SZ) {
    ASSERT_EQ(RegSetValueEx(key, ("Folder" + std::to_string(index)).c_str(), type,
                            reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size())),
              ERROR_SUCCESS);
}

// The name, a zero byte, the folder and two closing zero bytes; "Web" with "/srv/www" makes 3 + 1
// + 8 + 2 = 14 bytes.
std::string Entry(const std::string& name, const std::string& folder) {
    return name + std::string(1, '\0') + folder + std::string(2, '\0');
}

TEST(Favorites, ListedValuesAreReadInOrderAndDamagedOnesSkipped) {
    ScopedTestEnv env;
    EXPECT_TRUE(LoadFavorites().empty()); // no key
    HKEY key = FavoriteKey();
    ASSERT_NE(key, nullptr);
    WriteFolder(key, 1, Entry("照片", "/home/u/照片"));
    // 2 missing
    WriteFolder(key, 3, Entry("Web", "/srv/www"));
    // Well formed, but skipped for its type; the next entries fail for an empty folder, no bytes
    // at all, a name of 255 characters and bytes that are not UTF-8.
    WriteFolder(key, 4, Entry("Plain", "/tmp"), REG_SZ);
    WriteFolder(key, 5, Entry("No folder", ""));
    WriteFolder(key, 6, std::string());
    WriteFolder(key, 7, Entry(std::string(255, 'n'), "/long/name"));
    WriteFolder(key, 8, Entry("Bad", "\xff\xfe"));
    WriteFolder(key, 9, Entry("Last", "/last"));
    WriteFolder(key, 10, Entry("Beyond", "/beyond")); // not counted
    EXPECT_TRUE(LoadFavorites().empty()); // no "Number"
    ASSERT_TRUE(qlm::RegWriteDword(key, "Number", 9));

    // Of the indexes 1 to 9 only 1, 3 and 9 survive, so a gap or a damaged value does not end the
    // reading.
    const std::vector<FavoriteItem> items = LoadFavorites();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "照片");
    EXPECT_EQ(items[0].folder, "/home/u/照片");
    EXPECT_EQ(items[1].name, "Web");
    EXPECT_EQ(items[2].folder, "/last");

    // A "Number" of another type, zero or negative means none; a huge one
    // reads what exists.
    for (const DWORD number : {0u, 0xFFFFFFFFu}) {
        // 0xFFFFFFFF is -1 when read as a signed number.
        ASSERT_TRUE(qlm::RegWriteDword(key, "Number", number));
        EXPECT_TRUE(LoadFavorites().empty()) << number;
    }
    ASSERT_TRUE(qlm::RegWriteDword(key, "Number", 0x7FFFFFFF));
    // The three from before plus Folder10, which the larger count now reaches.
    EXPECT_EQ(LoadFavorites().size(), 4u);
    const std::string text = "3";
    ASSERT_EQ(RegSetValueEx(key, "Number", REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            2),
              ERROR_SUCCESS);
    EXPECT_TRUE(LoadFavorites().empty());
    RegCloseKey(key);
}

} // namespace
