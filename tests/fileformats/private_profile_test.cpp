// Private profile files: order kept, names without case, values replaced.
#include "private_profile.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qlm::test;

// Runs one ini file through reads, edits and reads again, mixing the Windows-style profile calls
// with the qlm helpers so that both must see the same contents. The later checks depend on the
// edits before them.
TEST(PrivateProfile, KeepsOrderCommentsAndMatchesNamesWithoutCase) {
    ScopedTestEnv env;
    std::filesystem::create_directories(env.WorkDir());
    const std::string ini = env.WorkDir() + "/q.ini";
    WriteFileBytes(ini, "; made by hand\r\n[Filters]\r\nTIF=tiff.flt\r\nPCX = pcx.flt\r\n\r\n[Misc]\r\nA=1\r\n");
    EXPECT_EQ(qlm::GetProfileText("filters", "pcx", "", ini), "pcx.flt");
    // Room for three characters and the terminator: "tiff.flt" is cut to "tif" and the default
    // "dflt" is cut as well, so both calls return 3.
    char buffer[4];
    EXPECT_EQ(GetPrivateProfileString("FILTERS", "tif", "", buffer, sizeof buffer, ini.c_str()), 3u);
    EXPECT_STREQ(buffer, "tif");
    EXPECT_EQ(GetPrivateProfileString("Nope", "x", "dflt", buffer, sizeof buffer, ini.c_str()), 3u);
    EXPECT_EQ(GetPrivateProfileInt("misc", "a", 7, ini.c_str()), 1u);
    EXPECT_EQ(GetPrivateProfileInt("misc", "b", 7, ini.c_str()), 7u);

    ASSERT_TRUE(WritePrivateProfileString("filters", "Tif", "t2.flt", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Filters", "BMP", "bmp.flt", ini.c_str()));
    // A null value removes the key only; Misc is still listed below, though empty.
    ASSERT_TRUE(WritePrivateProfileString("misc", "A", nullptr, ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("New", "K", "V", ini.c_str()));
    const auto keys = qlm::GetProfileSection("Filters", ini);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], (std::pair<std::string, std::string>{"TIF", "t2.flt"}));
    EXPECT_EQ(keys[1].first, "PCX");
    EXPECT_EQ(keys[2].first, "BMP");
    EXPECT_EQ(qlm::GetProfileSectionNames(ini), (std::vector<std::string>{"Filters", "Misc", "New"}));
    // Fifteen characters cover the comment and a bare line feed: the rewritten file has lost the
    // carriage return.
    EXPECT_EQ(ReadFileBytes(ini).substr(0, 15), "; made by hand\n");
    // A null key removes the whole section.
    ASSERT_TRUE(WritePrivateProfileString("Misc", nullptr, nullptr, ini.c_str()));
    EXPECT_EQ(qlm::GetProfileSectionNames(ini), (std::vector<std::string>{"Filters", "New"}));
}
