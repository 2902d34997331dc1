/*
 * Checks RIFF palette files from three sides: a round trip through WritePaletteFile and
 * ReadPaletteFile, byte strings built by hand, and the lmdev program. The builders nest:
 * PaletteBody gives the payload, Chunk puts an id and size before it, and Riff closes the form
 * around the chunks, so a case can falsify one layer and keep the others sound. Failures are
 * judged by the return value and by the record from c32GetDLLErrInfo, which the fixture and the
 * loops over bad input reset first.
 */
#include "palette_file.h"

#include "q32comm.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qlm::test::ReadFileBytes;
using qlm::test::ScopedTestEnv;
using qlm::test::WriteFileBytes;

// Low byte first, whatever the host's byte order: 1040 (0x410) becomes 10 04 00 00. The brace list
// builds the string from characters, so zero bytes are kept.
std::string Le32(std::uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string Le16(std::uint16_t v) { return {char(v), char(v >> 8)}; }

// The size is passed apart from the body so that a case can announce more than it holds.
std::string Chunk(const std::string& id, const std::string& body, std::uint32_t size) {
    std::string c = id + Le32(size) + body;
    // RIFF chunks start at even offsets. The pad byte is not counted in the size: "abc" announces
    // 3 but takes 8 + 4 bytes.
    if (body.size() % 2) c += '\0';
    return c;
}
std::string Chunk(const std::string& id, const std::string& body) {
    return Chunk(id, body, std::uint32_t(body.size()));
}
std::string Riff(const std::string& form, const std::string& chunks) {
    // The form size counts the four bytes of the form name but not the eight before it, so 1036
    // bytes of chunks give 1040 in a file of 1048.
    return "RIFF" + Le32(std::uint32_t(4 + chunks.size())) + form + chunks;
}
// Version, count and the given number of entries (entry i is i, 2i, 3i, 0).
std::string PaletteBody(std::uint16_t count, unsigned present) {
    std::string body = Le16(0x300) + Le16(count);
    // The casts keep the low eight bits, so high indices wrap: entry 510 has blue 1530, stored as
    // 250.
    for (unsigned i = 0; i < present; ++i) body += {char(i), char(2 * i), char(3 * i), '\0'};
    return body;
}

// The channels run differently so that a swap or shift shows up: entry 100 is 100, 155, 188 (700
// modulo 256). Each third entry has flag 1, which reveals a lost flag byte.
LOGPALETTE Colours(unsigned count) {
    LOGPALETTE p;
    p.palNumEntries = WORD(count);
    for (unsigned i = 0; i < count; ++i)
        p.palPalEntry.push_back({BYTE(i), BYTE(255 - i), BYTE(i * 7), BYTE(i % 3 == 0 ? 1 : 0)});
    return p;
}

LOGPALETTE Entries(HPALETTE pal) {
    LOGPALETTE p;
    // Asked with a null buffer, the call returns the number of entries, which sizes the vector for
    // the second call. The handle stays with the caller, who deletes it.
    p.palNumEntries = WORD(GetPaletteEntries(pal, 0, 0, nullptr));
    p.palPalEntry.resize(p.palNumEntries);
    GetPaletteEntries(pal, 0, p.palNumEntries, p.palPalEntry.data());
    return p;
}

class PaletteFileTest : public ::testing::Test {
protected:
    void SetUp() override { c32ResetDLLErrInfo(); }
    std::string Path(const std::string& name) const { return env.WorkDir() + "/" + name; }
    ScopedTestEnv env;
};

TEST_F(PaletteFileTest, WriteReadWriteIsByteForByte) {
    const LOGPALETTE original = Colours(256);
    const std::string first = Path("first.pal"), second = Path("second.pal");
    ASSERT_TRUE(WritePaletteFile(first, &original));
    const std::string bytes = ReadFileBytes(first);
    // 12 bytes of form header, 8 of chunk header, 4 for version and count, then 256 entries of 4
    // bytes.
    ASSERT_EQ(bytes.size(), 1048u);
    // The form name is "PAL " with its space, so it runs straight into "data". The data size is 4
    // + 1024 = 1028.
    EXPECT_EQ(bytes.substr(0, 24), "RIFF" + Le32(1040) + "PAL data" + Le32(1028) + Le16(0x300) +
                                       Le16(256));

    HPALETTE pal = 0;
    ASSERT_TRUE(ReadPaletteFile(first, &pal));
    const LOGPALETTE read = Entries(pal);
    DeleteObject(pal);
    ASSERT_EQ(read.palNumEntries, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(read.palPalEntry[i].peRed, original.palPalEntry[i].peRed);
        EXPECT_EQ(read.palPalEntry[i].peGreen, original.palPalEntry[i].peGreen);
        EXPECT_EQ(read.palPalEntry[i].peBlue, original.palPalEntry[i].peBlue);
        EXPECT_EQ(read.palPalEntry[i].peFlags, original.palPalEntry[i].peFlags);
    }
    ASSERT_TRUE(WritePaletteFile(second, &read));
    EXPECT_EQ(ReadFileBytes(second), bytes);
}

// Each file departs from the plain layout in a way the reader must accept. After the three-byte
// note, data starts at offset 24; a reader that forgot the pad byte would look at 23.
TEST_F(PaletteFileTest, ReadsTolerableFiles) {
    struct Case {
        const char* what;
        std::string bytes;
        unsigned count;
    } cases[] = {
        {"one entry", Riff("PAL ", Chunk("data", PaletteBody(1, 1))), 1},
        {"511 entries", Riff("PAL ", Chunk("data", PaletteBody(511, 511))), 511},
        {"data after an odd chunk",
         Riff("PAL ", Chunk("note", "abc") + Chunk("data", PaletteBody(4, 4))), 4},
        {"form size past the file's end",
         "RIFF" + Le32(4000) + "PAL " + Chunk("data", PaletteBody(3, 3)), 3},
        {"version ignored", Riff("PAL ", Chunk("data", Le16(0x1234) + PaletteBody(2, 2).substr(2))),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(Path("ok.pal"), c.bytes));
        HPALETTE pal = 0;
        ASSERT_TRUE(ReadPaletteFile(Path("ok.pal"), &pal));
        const LOGPALETTE read = Entries(pal);
        DeleteObject(pal);
        ASSERT_EQ(read.palNumEntries, c.count);
        // The last entry shows that reading reached the announced count. With 511 entries its red
        // is 254 and its blue 250, wrapped as in PaletteBody.
        const PALETTEENTRY& last = read.palPalEntry[c.count - 1];
        EXPECT_EQ(last.peRed, BYTE(c.count - 1));
        EXPECT_EQ(last.peBlue, BYTE(3 * (c.count - 1)));
    }
}

// The step tells how far reading got: 2 for the form header, 3 for finding the data chunk and
// checking its count, 5 when one entry is announced and none follows. Together with the 511
// entries accepted above, the 512 case fixes the upper limit.
TEST_F(PaletteFileTest, RefusesBrokenFilesWithTheirError) {
    // Holds 44 bytes where 16 entries need 68. The missing 24 are left out, cut off by the end of
    // the file, or matched by bytes of a following chunk, which must not be taken as colours.
    const std::string sixteenOfTen = PaletteBody(16, 10);
    struct Case {
        const char* what;
        std::string bytes;
        UINT id;
        int step;
    } cases[] = {
        {"empty file", "", 4028, 2},
        {"truncated header", "RIFF" + Le32(100), 4028, 2},
        {"not RIFF", "RIFX" + Le32(28) + "PAL " + Chunk("data", PaletteBody(1, 1)), 4028, 2},
        {"form not PAL ", Riff("AVI ", Chunk("data", PaletteBody(1, 1))), 4028, 2},
        {"no data chunk", Riff("PAL ", Chunk("note", "hello!")), 4028, 3},
        {"data chunk header cut", Riff("PAL ", "data" + Le16(8)), 4028, 3},
        {"chunk running past the form",
         Riff("PAL ", Chunk("note", "ab", 0xFFFFFFF0u) + Chunk("data", PaletteBody(1, 1))), 4028,
         3},
        {"16 announced, 10 present", Riff("PAL ", Chunk("data", sixteenOfTen)), 4020, 3},
        {"16 announced, file cut",
         Riff("PAL ", Chunk("data", sixteenOfTen, std::uint32_t(4 + 4 * 16))), 4020, 3},
        {"entries beyond the chunk are not read",
         Riff("PAL ", Chunk("data", sixteenOfTen) + Chunk("more", std::string(24, 'x'))), 4020,
         3},
        {"512 entries", Riff("PAL ", Chunk("data", PaletteBody(512, 512))), 4020, 3},
        {"65535 announced", Riff("PAL ", Chunk("data", PaletteBody(65535, 4))), 4020, 3},
        {"no entries", Riff("PAL ", Chunk("data", PaletteBody(0, 1))), 4020, 3},
        {"no first entry", Riff("PAL ", Chunk("data", PaletteBody(1, 0))), 4020, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(Path("bad.pal"), c.bytes));
        // Without this reset the error of the previous case could satisfy the checks below.
        c32ResetDLLErrInfo();
        // A non-zero start value proves that a failed read clears the handle.
        HPALETTE pal = 77;
        EXPECT_FALSE(ReadPaletteFile(Path("bad.pal"), &pal));
        EXPECT_EQ(pal, 0u);
        const DllErrInfo error = c32GetDLLErrInfo();
        EXPECT_TRUE(error.set);
        EXPECT_EQ(error.id, c.id);
        EXPECT_EQ(error.module, 40023);
        EXPECT_EQ(error.sub, 102);
        EXPECT_EQ(error.step, c.step);
        EXPECT_FALSE(error.text.empty());
    }
}

TEST_F(PaletteFileTest, RefusesWhatCannotBeOpened) {
    for (const std::string& path : {Path("missing.pal"), env.WorkDir(), std::string()}) {
        c32ResetDLLErrInfo();
        HPALETTE pal = 5;
        EXPECT_FALSE(ReadPaletteFile(path, &pal)) << path;
        EXPECT_EQ(pal, 0u);
        EXPECT_EQ(c32GetDLLErrInfo().id, 4004u);
        EXPECT_EQ(c32GetDLLErrInfo().step, 1);
    }
}

TEST_F(PaletteFileTest, FailedWritesLeaveTheOldFile) {
    const std::string target = Path("keep.pal");
    const LOGPALETTE good = Colours(4);
    ASSERT_TRUE(WritePaletteFile(target, &good));
    const std::string before = ReadFileBytes(target);

    // A new palette replaces it.
    const LOGPALETTE other = Colours(8);
    ASSERT_TRUE(WritePaletteFile(target, &other));
    EXPECT_EQ(ReadFileBytes(target).size(), 24u + 32u);
    // Puts the four colours back, so that the bytes in before are again what a failed write must
    // leave.
    ASSERT_TRUE(WritePaletteFile(target, &good));

    LOGPALETTE lying = Colours(4);
    // Announces nine entries while the vector holds four; the write must stop before it touches
    // the target.
    lying.palNumEntries = 9;
    EXPECT_FALSE(WritePaletteFile(target, &lying));
    EXPECT_EQ(c32GetDLLErrInfo().id, 4021u);
    EXPECT_EQ(c32GetDLLErrInfo().sub, 101);
    EXPECT_EQ(c32GetDLLErrInfo().step, 3);
    EXPECT_EQ(ReadFileBytes(target), before);

    // A folder in the target's place is not replaced.
    fs::create_directory(Path("folder.pal"));
    EXPECT_FALSE(WritePaletteFile(Path("folder.pal"), &good));
    EXPECT_TRUE(fs::is_directory(Path("folder.pal")));

    // Nothing unfinished stays beside the target.
    for (const auto& entry : fs::directory_iterator(env.WorkDir()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();

    // New files cannot be created in /proc, even by root, so this fails whatever rights the test
    // runs with.
    const std::string nowhere = "/proc/self/x.pal";
    EXPECT_FALSE(WritePaletteFile(nowhere, &good));
    const DllErrInfo error = c32GetDLLErrInfo();
    EXPECT_EQ(error.id, 4002u);
    EXPECT_EQ(error.module, 40023);
    EXPECT_EQ(error.sub, 101);
    EXPECT_EQ(error.step, 1);
    EXPECT_NE(error.text.find(nowhere), std::string::npos) << error.text;
}

// Runs lmdev with the arguments; its output (stdout and stderr) and exit code.
int RunLmdev(const std::vector<std::string>& args, std::string* output) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv{const_cast<char*>(QLM_LMDEV)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(QLM_LMDEV, argv.data());
        // Reached only if execv fails. _exit leaves the child without running the exit handlers
        // and buffers copied from the test process.
        _exit(127);
    }
    // As long as the parent holds the write end open, read would never report the end of the
    // output.
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output->append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading to the end: a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PaletteFileTest, LmdevPalRead) {
    LOGPALETTE p;
    p.palNumEntries = 3;
    // The third colour has three different channels, so red and blue swapped would print #FE0201
    // instead of #0102FE.
    p.palPalEntry = {{255, 0, 0, 0}, {0, 128, 0, 0}, {1, 2, 254, 0}};
    ASSERT_TRUE(WritePaletteFile(Path("three.pal"), &p));
    std::string out;
    EXPECT_EQ(RunLmdev({"pal", "read", Path("three.pal")}, &out), 0) << out;
    EXPECT_EQ(out, "entries: 3\n"
                   "    0: 255   0   0  #FF0000\n"
                   "    1:   0 128   0  #008000\n"
                   "    2:   1   2 254  #0102FE\n");

    // RunLmdev appends, so the earlier output must go first.
    out.clear();
    EXPECT_EQ(RunLmdev({"pal", "read", std::string(QLM_TEST_DATA) + "/palette/sixteen_of_ten.pal"},
                       &out),
              1);
    EXPECT_NE(out.find("4020"), std::string::npos) << out;
}

} // namespace
