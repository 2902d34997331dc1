// The automatic batch's report rows and resized sizes.
#include "batch_pass.h"
#include "batch_report.h"
#include "message.h"

#include <gtest/gtest.h>

namespace {

// Checks how an outcome of the automatic batch becomes the seven text columns of a report row, and
// how the target size of a resized image is worked out. The report tests change one BatchReportRow
// step by step and pass it through Fill, which starts from a new item each time so that no column
// text is carried over. The size test calls BatchResizedSize directly with its settings, flags and
// smallest side.
CBatchReportItem Fill(const BatchReportRow& row, const std::string& message = {},
                      const std::string* address = nullptr) {
    CBatchReportItem item;
    FillBatchReportItem(row, message, address, &item);
    return item;
}

TEST(BatchReport, RowsShowTheirResultAndSizes) {
    BatchReportRow row;
    row.path = "/pics/a.gif";
    row.sourceSize = 1000;
    row.outputSize = 1200;
    CBatchReportItem item = Fill(row);
    // The gain is source minus output: 1000 - 1200 = -200, and -200 / 1000 gives -20.0%. A larger
    // output therefore shows as negative.
    EXPECT_EQ(item.columns, (std::array<std::string, 7>{"a.gif", "/pics/", "成功!", "1000", "1200",
                                                         "-200", "-20.0%"}));
    row.kind = kReportDoneSliced;
    row.rows = 2;
    row.columns = 3;
    row.outputSize = 250;
    item = Fill(row);
    EXPECT_EQ(item.columns[2], "成功 - 图像已被切割为 2 * 3。");
    // 1000 - 250 = 750 bytes saved, which is 75.0% of the source.
    EXPECT_EQ(item.columns[5], "750");
    EXPECT_EQ(item.columns[6], "75.0%");
    // Sizes beyond 32 bits, and an empty source without a percentage.
    row.sourceSize = 5000000000ULL;
    row.outputSize = 0;
    EXPECT_EQ(Fill(row).columns[3], "5000000000");
    // The percentage divides by the source size, so a source of 0 leaves the column empty.
    row.sourceSize = 0;
    EXPECT_EQ(Fill(row).columns[6], "");
}

TEST(BatchReport, WarningAndFailureRowsLeaveTheSizesEmpty) {
    const std::string oldDefault = DefaultErrorText;
    // This text is a global shared by the whole program, so the old value is put back after the
    // loop.
    DefaultErrorText = "默认";
    const struct {
        int kind;
        std::string message;
        std::string result;
    } cases[] = {
        {kReportFileMissing, "", "图像文件未找到"},
        {kReportSliceFileMissing, "", "图像切割文件未找到。其它图像将不被切割。"},
        {kReportSlicePresetMissing, "", "图像切割预设值未找到。其它图像将不被切割。"},
        {kReportFailed, "无法打开", "失败: 无法打开"},
        {kReportFailed, "", "失败: 默认"},
        {42, "x", "失败: x"},
    };
    for (const auto& c : cases) {
        BatchReportRow row;
        row.path = "/a/b.png";
        row.kind = c.kind;
        row.sourceSize = 10;
        const CBatchReportItem item = Fill(row, c.message);
        EXPECT_EQ(item.columns[2], c.result);
        // Joining the four columns and comparing with "" proves each of them empty, although the
        // row has a source size of 10.
        EXPECT_EQ(item.columns[3] + item.columns[4] + item.columns[5] + item.columns[6], "");
    }
    DefaultErrorText = oldDefault;
    const std::string address = "http://example.com/page.html";
    BatchReportRow row;
    row.path = "/tmp/x/b.png";
    // When an address is given, it takes the place of the folder in the second column.
    EXPECT_EQ(Fill(row, "", &address).columns[1], address);
}

TEST(BatchReport, AutomaticResizeKeepsSidesOfOne) {
    BatchSettings data{};
    data.resizeWidth = 10;
    data.resizeHeight = 10;
    // Without the pixel flag the 10 is a percentage: 10% of 5 is 0.5, which is raised to the
    // smallest side of 1.
    EXPECT_EQ(BatchResizedSize({5, 5}, data, 0, kAutoBatchMinResizedSide), (SIZE{1, 1}));
    // The interactive run keeps its smallest side of 4.
    EXPECT_EQ(BatchResizedSize({5, 5}, data, 0), (SIZE{4, 4}));
    data.resizeWidth = 100;
    data.resizeHeight = 100;
    // In pixels with the ratio kept, the size is a box to fit into: 200 x 100 shrinks by half to
    // 100 x 50.
    EXPECT_EQ(BatchResizedSize({200, 100}, data, kBatchResizePixels | kBatchKeepAspect,
                               kAutoBatchMinResizedSide),
              (SIZE{100, 50}));
    // 2000 to 100 is a twentieth, which would leave a height of 0.05; the smallest side keeps it
    // at 1.
    EXPECT_EQ(BatchResizedSize({2000, 1}, data, kBatchResizePixels | kBatchKeepAspect,
                               kAutoBatchMinResizedSide),
              (SIZE{100, 1}));
}

} // namespace
