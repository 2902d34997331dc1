/*
 * Checks the marker texts that enclose generated parts of a page, the name keys derived from table
 * keys, and the small transparent GIF written beside a page. Keys go into markers byte for byte
 * but are reduced to capitals, digits and underscores for names. The GIF tests compare the written
 * file with fixed bytes, let Qt decode it, and try folders where writing has to fail.
 */
#include "page_markers.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(PageMarkersTest, MarkersCarryTheKeyUnchanged) {
    EXPECT_EQ(qlm::TableStartMarker("2nd page"),
              "<! TableStart -- Quenra Lumivo Pro 3.0 -- Key=2nd page>");
    EXPECT_EQ(qlm::TableEndMarker("LumivoPro"),
              "<! TableEnd -- Quenra Lumivo Pro 3.0 -- Key=LumivoPro>");
    // The percent sign shows that the key is not used as a format string.
    EXPECT_EQ(qlm::AudioStartMarker("a%sb"), "// AudioStart -- Quenra Lumivo Pro 3.0 -- Key=a%sb/");
    EXPECT_EQ(qlm::AudioEndMarker("页"), "// AudioEnd -- Quenra Lumivo Pro 3.0 -- Key=页/");
}

TEST(PageMarkersTest, NameKeys) {
    struct Case {
        const char* tableKey;
        const char* nameKey;
    } cases[] = {
        {"2nd page", "QN2ND_PAGE"},
        {"LumivoPro", "LUMIVOPRO"},
        {"a-b.c_d", "A_B_C_D"},
        {"9", "QN9"},
        {"首页", "____"}, // two bytes each in GB18030
        {"x首y", "X__Y"},
        {"\xF0\x9F\x98\x80", "____"}, // four bytes in GB18030
        {"a\377b", "A_B"},            // a stray byte counts once
        {"", ""},
    };
    // Letters become capitals, other bytes underscores, and a leading digit gets a prefix. A
    // character outside ASCII gives one underscore per GB18030 byte, so two for the one between x
    // and y.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tableKey);
        EXPECT_EQ(qlm::MakeNameKey(c.tableKey), c.nameKey);
    }
}

TEST(PageMarkersTest, ShimIsTheOneTransparentPixelGif) {
    // The length is given because the data holds zero bytes, at which a plain literal would end.
    const std::string expected("GIF89a\x01\x00\x01\x00\x90\x01\x00"
                               "\x00\x00\x00\xFF\xFF\xFF"
                               "\x21\xF9\x04\x01\x00\x00\x01\x00"
                               "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                               "\x02\x02\x4C\x01\x00\x3B",
                               43);
    qlm::test::ScopedTestEnv env;
    const std::string path = env.WorkDir() + "/" + qlm::kShimGifName;
    ASSERT_TRUE(qlm::test::WriteFileBytes(path, "an older, longer file"));
    ASSERT_TRUE(qlm::WriteShimGif(path));
    EXPECT_EQ(qlm::test::ReadFileBytes(path), expected);

    const QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST(PageMarkersTest, ShimThatCannotBeWrittenFails) {
    qlm::test::ScopedTestEnv env;
    EXPECT_FALSE(qlm::WriteShimGif(env.WorkDir() + "/missing/lmp-shim.gif"));
    // A folder the process may not write to (root may write anywhere).
    const std::string locked = env.WorkDir() + "/locked";
    // The owner may read and enter the folder but not create files in it.
    ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
    if (geteuid() != 0) {
        EXPECT_FALSE(qlm::WriteShimGif(locked + "/lmp-shim.gif"));
    }
    // Gives write permission back before the environment goes out of scope.
    chmod(locked.c_str(), 0700);
}

} // namespace
