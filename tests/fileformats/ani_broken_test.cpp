// Damaged cursors (tests/data/broken/ani_*, made by make_ani.py): refused
// when described, or refused when read, never read past their chunks.
#include "fio_test_support.h"

#include "global_memory.h"
#include "handle_table.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>

using namespace qlm::test;

// A file either gets no description from qfAniGetFileData, or gets one whose frames then fail
// twice with the same code: through ReadFrames and through a direct qfFileRead.
TEST(AniBroken, EveryDamagedCursorIsRefused) {
    ScopedTestEnv env;
    qfAttach();
    // 0: the description refuses with the code; else the reading does.
    struct Expect {
        bool described;
        UINT code;
    };
    const std::map<std::string, Expect> expected = {
        {"ani_anih_32_bytes.ani", {false, 4005}},   {"ani_rate_past_end.ani", {false, 4005}},
        {"ani_rate_wrong_size.ani", {false, 4005}}, {"ani_seq_past_icons.ani", {true, 4020}},
        {"ani_seq_flag_without_seq.ani", {false, 4005}},
        {"ani_icon_before_fram.ani", {false, 4005}}, {"ani_rows_outside_icon.ani", {true, 4005}},
        {"ani_side_32001.ani", {false, 4005}},      {"ani_no_anih.ani", {false, 4005}},
    };
    // Refused files and broken-off readings must give back what they allocated, so this count has
    // to be reached again at the end.
    const std::size_t handles = qlm::HandleTable::Instance().Count();
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QLM_TEST_DATA) + "/broken")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ani_", 0) != 0) continue;
        SCOPED_TRACE(name);
        const auto it = expected.find(name);
        // A damaged file without an entry in the table stops the test here; the comparison of seen
        // at the end catches an entry whose file is gone.
        ASSERT_NE(it, expected.end());
        ++seen;
        const int fd = ::open(entry.path().c_str(), O_RDONLY);
        // Clears the code an earlier file left, so the one checked below comes from this call.
        c32ResetDLLErrInfo();
        const HGLOBAL direct = qfAniGetFileData(fd, entry.path().c_str(), 0, 0);
        ::close(fd);
        if (!it->second.described) {
            EXPECT_EQ(direct, 0u);
            EXPECT_EQ(c32GetDLLErrInfo().id, it->second.code);
            continue;
        }
        ASSERT_NE(direct, 0u);
        q32FileFreeFileData(direct);
        const HGLOBAL h = Describe(entry.path().string());
        ASSERT_NE(h, 0u);
        const Delivery d = ReadFrames(h, -1);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.error, it->second.code);
        QfReadRequest request;
        request.channels = kQfReadColour;
        c32ResetDLLErrInfo();
        // The callback answers 1 for the rows it gets, as it would in a reading that succeeds, so
        // the 0 comes from the reader and not from a cancelled delivery.
        EXPECT_EQ(qfFileRead(h, &request,
                             [](QfReadRequest*, int, int, int, int, BYTE**, DWORD, int, int) { return 1; }),
                  0);
        EXPECT_EQ(c32GetDLLErrInfo().id, it->second.code);
        q32FileFreeFileData(h);
    }
    EXPECT_EQ(seen, expected.size());
    EXPECT_EQ(qlm::HandleTable::Instance().Count(), handles);
}
