// History records: the nearest keys and the one-line summary of the settings,
// also through lmdev summary.
#include "child_process.h"
#include "optimize_result.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps the order of keys, empty slots included, so a position in keys is also the record's index
// in the result. The tests rely on that to name the record they expect.
std::vector<std::unique_ptr<CObject>> Records(const std::vector<int>& keys) {
    std::vector<std::unique_ptr<CObject>> records;
    for (int key : keys) {
        if (key < 0) { // an empty slot
            records.push_back(nullptr);
            continue;
        }
        auto record = std::make_unique<COptimizeResult>();
        record->m_key = key;
        records.push_back(std::move(record));
    }
    return records;
}

// Both searches run over the same unsorted records. For key 150 in {300, 100, 200} the lower one
// must find 100 at index 1 and the higher one 200 at index 2.
TEST(OptimizeResult, NearestKeys) {
    struct Case {
        const char* name;
        std::vector<int> keys; // -1 is an empty slot
        int key;
        int lower, higher; // index of the record found, -1 for none
    } cases[] = {
        {"key 0 finds nothing", {100, 200}, 0, -1, -1},
        {"negative key finds nothing", {100, 200}, -5, -1, -1},
        {"between two", {300, 100, 200}, 150, 1, 2},
        {"records with key 0 are never chosen", {0, 0, 500}, 400, -1, 2},
        {"empty slots are skipped", {-1, 120, -1, 80}, 100, 3, 1},
        {"equal keys: the first wins", {90, 110, 90, 110}, 100, 0, 1},
        {"an equal key is not nearer", {100}, 100, -1, -1},
        {"below all", {100, 200}, 50, -1, 0},
        {"above all", {100, 200}, 250, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto records = Records(c.keys);
        // Added last so the indexes in the table stay right. The searches have to pass over it by
        // its type, as it isn't a COptimizeResult.
        records.push_back(std::make_unique<CPalOP>()); // a part of another kind
        // A non-null marker that is never dereferenced: a search that finds nothing must write
        // null, not just leave the pointer alone. It is set again before the second search for the
        // same reason.
        COptimizeResult* found = reinterpret_cast<COptimizeResult*>(1);
        EXPECT_EQ(FindNearestLowerKey(c.key, records, &found), c.lower >= 0);
        EXPECT_EQ(found, c.lower >= 0 ? records[size_t(c.lower)].get() : nullptr);
        found = reinterpret_cast<COptimizeResult*>(1);
        EXPECT_EQ(FindNearestHigherKey(c.key, records, &found), c.higher >= 0);
        EXPECT_EQ(found, c.higher >= 0 ? records[size_t(c.higher)].get() : nullptr);
    }
}

std::string Summary(int format, std::vector<BYTE> bytes) {
    COptimizeResult record;
    record.m_format = format;
    // Fills only the front of the options; the rest keeps the record's initial values. std::copy
    // checks no bounds, so bytes must not be longer than m_options.
    std::copy(bytes.begin(), bytes.end(), record.m_options.begin());
    // Formats without a summary, -1 and 3 in the table, must clear this text, not leave it
    // standing.
    std::string text = "not set";
    FormatOptionSummary(record, &text);
    return text;
}

TEST(OptimizeResult, SummaryOfEachFormat) {
    struct Case {
        int format;
        // The option block from offset 0. Counts are stored low byte first: the greyscale GIF has
        // 1, 1 at offsets 6 and 7, which is 1 + 256 = 257 and prints as S:257.
        std::vector<BYTE> bytes;
        const char* text;
    } cases[] = {
        {-1, {1, 2, 3}, ""},
        {3, {1, 2, 3}, ""},
        {0, {2, 0, 0, 0, 30, 40}, "灰度  Q:30  C:40  M:渐进  S:无"},
        // GIF indexed with web snap and the emphasis and palette items.
        {1,
         {1, 0, 0, 0, 3, 2, 16, 0, 0, 0, 1, 5, 0, 0, 0},
         "索引色  M: 最小差异  C:16  W:绿色  P:用户自定义  Web 吸附:5"},
        // GIF greyscale with dither and loss: no method, emphasis or palette.
        {1, {2, 0, 0, 10, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 7}, "灰度  S:257  抖动:10  损耗:7"},
        // PNG indexed: loss is not a PNG field, web snap at 13.
        {2,
         {1, 0, 0, 20, 1, 3, 4, 1, 64, 0, 0, 0, 0, 9},
         "索引色  F:Paeth  M: 正中剪切  C:64  抖动:20  W:蓝色  P:网络 216  Web 吸附:9"},
        {2, {2, 0, 0, 0, 0, 0, 1, 1, 16, 0, 0, 0}, "灰度  F:Sub  S:16  Alpha"},
        {2, {0, 0, 0, 0, 0, 0, 0, 0}, "真彩色  F:无"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Summary(c.format, c.bytes), c.text);
}

TEST(OptimizeResult, LmdevSummary) {
    struct Case {
        // The second argument is the option block in hex, two digits a byte in either case, so 4B
        // and 4b are both 75. The length must fit the format: 12 digits are right for jpeg but
        // refused for png. In the third GIF case byte 10 is 2, a method without a name, so the
        // text after "M:" stays blank.
        std::vector<std::string> args;
        int code;
        const char* text; // the line printed, or the start of the usage line
    } cases[] = {
        {{"gif", "0200000000004000000000000000000000000000"}, 0, "灰度  S:64\n"},
        {{"gif", "0100003200008000000000000000001400000000"},
         0,
         "索引色  M: 正中剪切  C:128  抖动:50  W:平均  P:优化  损耗:20\n"},
        {{"gif", "0100003200008000000002000000001400000000"},
         0,
         "索引色  M:   C:128  抖动:50  W:平均  P:优化  损耗:20\n"},
        {{"jpeg", "000001024B4B"}, 0, "真彩色  Q:75  C:75  M:标准优化  S:YUV411\n"},
        {{"jpeg", "000001024b4b"}, 0, "真彩色  Q:75  C:75  M:标准优化  S:YUV411\n"},
        {{"png", "0000000000000501000000000000000000"}, 0, "真彩色  F:全部  Alpha\n"},
        {{"jpeg", "000001024B"}, 2, "usage"},
        {{"jpeg", "000001024B4"}, 2, "usage"},
        {{"jpeg", "000001024B4G"}, 2, "usage"},
        {{"png", "000001024B4B"}, 2, "usage"},
        {{"bmp", "000001024B4B"}, 2, "usage"},
        {{"jpeg"}, 2, "usage"},
    };
    qlm::test::ScopedTestEnv env;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args{"summary"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const qlm::test::ProgramRun run = qlm::test::RunToEnd(QLM_LMDEV, args);
        EXPECT_EQ(run.code, c.code);
        // A summary must match the whole output, newline included, while a refusal only has to
        // begin with the usage text.
        if (c.code == 0)
            EXPECT_EQ(run.output, c.text);
        else
            EXPECT_EQ(run.output.rfind(c.text, 0), 0u) << run.output;
    }
}

} // namespace
