// The shared hand-over place: what may be deleted there, and the files lmdev
// writes into it as the plug-ins do.
#include "child_process.h"
#include "temp_files.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads a signed little-endian 32-bit value; the caller must ensure that at + 3 is within the
// string. Going through uint8_t stops bytes of 0x80 and above from sign-extending over the other
// bytes, and uint32_t keeps the shift by 24 out of the sign bit of an int.
std::int32_t Le32(const std::string& bytes, size_t at) {
    return std::int32_t(std::uint32_t(std::uint8_t(bytes[at])) |
                        std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
                        std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 |
                        std::uint32_t(std::uint8_t(bytes[at + 3])) << 24);
}

// Collects the child's output before finishing it, stores the exit code in code, and strips
// trailing newlines so that a printed path can be opened as it is.
std::string RunLmdev(const std::vector<std::string>& args, int* code) {
    qlm::test::ChildProcess child(QLM_LMDEV, args);
    std::string out = child.ReadAll();
    *code = child.Finish();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(HandoverPlace, DeletesOnlyRegularFilesInside) {
    qlm::test::ScopedTestEnv env;
    qlm::TempRootReset();
    const std::string place = qlm::HandoverTempDir();
    ASSERT_FALSE(place.empty());
    EXPECT_TRUE(qlm::IsInsideTempRoot(place));
    fs::create_directories(env.WorkDir());

    const std::string inside = place + "/a.img";
    const std::string outside = env.WorkDir() + "/b.img";
    const std::string link = place + "/link.img";
    const std::string folder = place + "/folder";
    ASSERT_TRUE(qlm::test::WriteFileBytes(inside, "x"));
    ASSERT_TRUE(qlm::test::WriteFileBytes(outside, "x"));
    // The link itself lies inside the place but its target does not; neither may be removed.
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    fs::create_directory(folder);
    ASSERT_TRUE(qlm::test::WriteFileBytes(folder + "/c.img", "x"));

    EXPECT_FALSE(qlm::DeleteHandoverFile(outside));
    // Begins with the place's own path yet climbs out of it, so comparing prefixes alone would not
    // be enough.
    EXPECT_FALSE(qlm::DeleteHandoverFile(place + "/../../work/b.img"));
    EXPECT_FALSE(qlm::DeleteHandoverFile(link));
    EXPECT_FALSE(qlm::DeleteHandoverFile(folder));
    // Files one level down are refused too; only direct children of the place qualify.
    EXPECT_FALSE(qlm::DeleteHandoverFile(folder + "/c.img"));
    EXPECT_FALSE(qlm::DeleteHandoverFile(""));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(folder + "/c.img"));

    // The dots resolve to a.img directly in the place, so the decision rests on the resolved path,
    // not on its spelling.
    EXPECT_TRUE(qlm::DeleteHandoverFile(place + "/folder/../a.img"));
    EXPECT_FALSE(fs::exists(inside));
    qlm::TempRootReset();
}

TEST(HandoverPlace, LmdevWritesExchangeAndListFiles) {
    qlm::test::ScopedTestEnv env;
    qlm::TempRootReset();
    fs::create_directories(env.WorkDir());
    const std::string image = env.WorkDir() + "/alpha.png";
    QImage picture(5, 3, QImage::Format_RGBA8888);
    picture.fill(QColor(10, 20, 30, 128));
    ASSERT_TRUE(picture.save(QString::fromStdString(image), "PNG"));

    int code = -1;
    const std::string exchange = RunLmdev({"handover", "write-image", image}, &code);
    ASSERT_EQ(code, 0);
    // The child and this process must arrive at the same folder independently.
    EXPECT_EQ(fs::path(exchange).parent_path(), fs::path(qlm::HandoverTempDir()));
    const std::string bytes = qlm::test::ReadFileBytes(exchange);
    // Guards the header reads below, the last of which covers bytes 56 to 59.
    ASSERT_GE(bytes.size(), 60u);
    EXPECT_EQ(Le32(bytes, 0), 5);
    EXPECT_EQ(Le32(bytes, 4), 3);
    EXPECT_EQ(Le32(bytes, 8), 3);
    EXPECT_EQ(Le32(bytes, 24), 1); // the alpha channel as a mask
    EXPECT_EQ(Le32(bytes, 36), 60);
    EXPECT_EQ(Le32(bytes, 56), std::int32_t(bytes.size()));
    // Pixel data starts at 60, the offset stored at 36, and its first byte is the fill's red
    // value.
    EXPECT_EQ(std::uint8_t(bytes[60]), 10);
    // The field at 44 gives the offset of the mask, whose first byte is the fill's alpha.
    EXPECT_EQ(std::uint8_t(bytes[size_t(Le32(bytes, 44))]), 128);

    const std::string list = RunLmdev({"handover", "write-list", exchange, image}, &code);
    ASSERT_EQ(code, 0);
    const std::string records = qlm::test::ReadFileBytes(list);
    ASSERT_EQ(records.size(), 1040u);
    EXPECT_EQ(std::string(records.c_str()), exchange);
    // The second 520-byte half holds the image's bare file name 260 bytes in, at offset 780.
    // Building from c_str() stops at the terminating zero and ignores the rest of the field.
    EXPECT_EQ(std::string(records.c_str() + 520 + 260), "alpha.png");

    // The code is still 0 from the previous run, so a nonzero value must come from this one.
    RunLmdev({"handover", "write-image", env.WorkDir() + "/missing.png"}, &code);
    EXPECT_NE(code, 0);
    qlm::TempRootReset();
}

} // namespace
