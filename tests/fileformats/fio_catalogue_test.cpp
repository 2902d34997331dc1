// The format catalogue, the filter list and the plug-in interface's guards.
#include "fio_test_support.h"

#include "child_process.h"
#include "global_memory.h"
#include "handle_table.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

using namespace qlm::test;

namespace {

// FilterAction answers with an integer, which for this action holds a pointer to text. A null
// pointer, as for an index past the last filter, becomes an empty string, so callers can compare
// without checking it.
std::string Pattern(std::intptr_t list, int index) {
    const auto* text = reinterpret_cast<const char*>(FilterAction(list, kFilterPattern, index));
    return text ? text : "";
}

// Each frame is filled with one value, 1, 2 or 3, and the valid frame numbers of the finished
// cursor are 1 to 3.
TestAni ThreeFrames() {
    TestAni ani;
    for (int i = 0; i < 3; ++i) {
        TestIcon icon;
        icon.palette = TestPalette(256);
        icon.pixels.assign(32 * 32, BYTE(i + 1));
        ani.icons.push_back(icon);
    }
    return ani;
}

} // namespace

TEST(Catalogue, ListsOwnFormatsThenTheCursorPlugIn) {
    ScopedTestEnv env;
    // This list is printed by a child process, whereas the checks from the format count on use the
    // catalogue inside the test program.
    const auto run = RunToEnd(QLM_LMDEV, {"fio", "list"});
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("format 1 ext=GIF type=0x0007 module=q32File"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("ext=JPG"), std::string::npos);
    EXPECT_NE(run.output.find("ext=ANI type=0x0607 module=Q32ANI desc=Animation Cursor"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(qfDLLGetFileFmtNum(), 1);

    // The all-images filter names every extension read, the long forms too.
    const std::intptr_t list = FilterAction(0, kFilterCreate, 0x20000000);
    ASSERT_NE(list, 0);
    // Filter 0 stands for all images and filter f for format f, so the count is the number of
    // formats plus one and the last valid index is count - 1.
    const int count = int(FilterAction(list, kFilterCount, 0));
    EXPECT_EQ(count, qfFileGetFileFmtNum() + 1);
    const std::string all = Pattern(list, 0);
    for (const char* ext : {".ANI", ".JPG", ".JPEG", ".GIF", ".PNG"})
        EXPECT_NE(all.find(ext), std::string::npos) << ext << " in " << all;
    EXPECT_EQ(Pattern(list, AniFormatNumber()), "*.ANI");
    EXPECT_EQ(Pattern(list, count), "");
    EXPECT_NE(reinterpret_cast<const char*>(FilterAction(list, kFilterDisplay, 0)), nullptr);
    EXPECT_EQ(FilterAction(list, kFilterFree, 0), 1);
    EXPECT_EQ(q32FileGetImageTypeString(kFioTypePalette256), "256 色");
    EXPECT_EQ(q32FileGetImageTypeString(kFioTypeTwoColours), "黑白 (2 色)");
    EXPECT_EQ(FilterAction(list, kFilterCount, 0), 0); // freed
}

TEST(Catalogue, SkipsAModuleWhoseAttachRefuses) {
    ScopedTestEnv env;
    // The folder takes only its own files, not links; the cursor plug-in is
    // a hard link to the one this program already holds (same file system).
    const std::string folder =
        std::string(QLM_BIN_DIR) + "/../tests/modules-" + std::to_string(getpid());
    // Declared before the folder is made, so the folder goes away even if the link or the copy
    // below throws. The process id in its name keeps parallel runs apart.
    struct Removed {
        std::string path;
        ~Removed() { std::filesystem::remove_all(path); }
    } removed{folder};
    std::filesystem::create_directories(folder);
    std::filesystem::create_hard_link(std::string(QLM_BIN_DIR) + "/Q32ANI.fio", folder + "/Q32ANI.fio");
    std::filesystem::copy_file(QLM_SKIP_MODULE, folder + "/AAASKIP.fio");
    qfFileSetModuleFolder(folder);
    int plugIns = 0;
    // Its format would follow the cursor's when its attach were ignored.
    for (int f = 1; f <= qfFileGetFileFmtNum(); ++f) {
        EXPECT_NE(qfFileGetFormatModule(f), "AAASKIP");
        // Owns the info block for this pass of the loop. The lock is declared after it, so it is
        // released before the block is freed.
        qlm::ScopedGlobal info(qfFileGetFormatInfo(f));
        qlm::GlobalLockGuard lock(info.Get());
        EXPECT_STRNE(reinterpret_cast<const char*>(lock.Data() + fioinfo::kExtension), "SKP");
        // q32File's own formats name q32File as their module, so what is left to count are plug-in
        // formats: the cursor's one.
        if (qfFileGetFormatModule(f) != "q32File") ++plugIns;
    }
    EXPECT_EQ(plugIns, 1);
    // AniFormatNumber gives 0 when the cursor is not found, so this also proves that it was
    // loaded, behind at least three other formats.
    EXPECT_GT(AniFormatNumber(), 3);
}

TEST(AniInterface, RefusesOtherFilesAndForeignBlocks) {
    ScopedTestEnv env;
    // The next calls go straight to the plug-in's functions and not through q32File, so the test
    // attaches it itself.
    qfAttach();
    // Not a cursor: 0 and no block left.
    const std::string png = WriteWork(env, "a.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'x'));
    // Baseline for both refusals below: a block left behind by either call would raise the count.
    const std::size_t handles = qlm::HandleTable::Instance().Count();
    int fd = ::open(png.c_str(), O_RDONLY);
    EXPECT_EQ(qfAniGetFileData(fd, png.c_str(), 0, 0), 0u);
    ::close(fd);
    EXPECT_EQ(qlm::HandleTable::Instance().Count(), handles);
    // A descriptor that cannot be read: -1.
    const std::string ani = WriteWork(env, "a.ani", MakeAni(ThreeFrames()));
    // The file is a proper cursor, but a write-only descriptor is open and still cannot be read.
    // That separates a read error, which also sets 4020, from a file of another kind.
    fd = ::open(ani.c_str(), O_WRONLY);
    c32ResetDLLErrInfo();
    EXPECT_EQ(qfAniGetFileData(fd, ani.c_str(), 0, 0), kFioFileDataFailed);
    EXPECT_EQ(c32GetDLLErrInfo().id, 4020u);
    ::close(fd);
    EXPECT_EQ(qlm::HandleTable::Instance().Count(), handles);

    // Another plug-in's block: 4026 before any file is opened (its path names
    // none, which would give 7021).
    qlm::ScopedGlobal foreign(GlobalAlloc(GHND, ani::kBlockSize));
    {
        qlm::GlobalLockGuard lock(foreign.Get());
        // The block has the size of a cursor's, so its size gives no reason to refuse it; the tag
        // is what differs.
        std::memcpy(lock.Data() + fio::kTag, "GFFF", 4);
        std::strcpy(reinterpret_cast<char*>(lock.Data() + fio::kPath), "/nonexistent/x.ani");
    }
    QfReadRequest request;
    c32ResetDLLErrInfo();
    EXPECT_EQ(qfAniFileRead(-1, "/nonexistent/x.ani", foreign.Get(), &request,
                            [](QfReadRequest*, int, int, int, int, BYTE**, DWORD, int, int) { return 1; },
                            0),
              0);
    EXPECT_EQ(c32GetDLLErrInfo().id, 4026u);
    // The frame action has to refuse the same block, and before it calls back even once.
    const Delivery d = ReadFrames(foreign.Get(), -1);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.error, 4026u);
    EXPECT_EQ(d.calls, 0);

    // Frame 0 and frame count + 1: 0 without a callback.
    const HGLOBAL data = Describe(ani);
    ASSERT_NE(data, 0u);
    for (int frame : {0, 4}) {
        const Delivery none = ReadFrames(data, frame);
        EXPECT_EQ(none.result, 0) << frame;
        EXPECT_EQ(none.calls, 0) << frame;
    }
    // The last valid number still delivers its one frame, which pins the upper bound between 3 and
    // 4.
    EXPECT_EQ(ReadFrames(data, 3).frames.size(), 1u);
    q32FileFreeFileData(data);
}
