/*
 * Turns the result of one file into the text columns of the batch report, and works out two sizes
 * the batch needs for a file: that of the resized image and the grid for even slicing. The report
 * part formats the numbers it is given and measures no file. The two size functions depend on
 * their arguments alone.
 */
#include "batch_report.h"

#include "batch_pass.h"
#include "format.h"
#include "message.h"
#include "q32comm.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr UINT kTextDone = 10102;
constexpr UINT kTextFileMissing = 10103;
constexpr UINT kTextSliceFileMissing = 10104;
constexpr UINT kTextFailed = 10105;
constexpr UINT kTextSlicePresetMissing = 10127;
constexpr UINT kTextDoneSliced = 10158;
constexpr int kEvenSliceSide = 16;

std::string OwnString(UINT id) {
    // A missing text becomes an empty string, as std::string must not be built from a null
    // pointer.
    const char* text = qlm::LoadOwnString(id);
    return text ? text : "";
}

int ClampSide(long long side, int minSide) {
    // The side is still long long here, so a large product is capped at 2^30 before it is narrowed
    // to int.
    return int(std::clamp<long long>(side, minSide, 1LL << 30));
}

} // namespace

void FillBatchReportItem(const BatchReportRow& row, const std::string& lastMessage,
                         const std::string* address, CBatchReportItem* item) {
    std::string name;
    std::string folder;
    qfdSplitPathname(row.path, &name, &folder);
    // Clears all columns, so a reused item shows no sizes left from an earlier row.
    item->columns = {};
    item->columns[0] = name;
    item->columns[1] = address ? *address : folder;
    bool sizes = false;
    switch (row.kind) {
    case kReportDone:
        item->columns[2] = OwnString(kTextDone);
        sizes = true;
        break;
    case kReportDoneSliced:
        item->columns[2] = qlm::FormatTemplate(OwnString(kTextDoneSliced),
                                               qlm::MakeFmtArgs(row.rows, row.columns));
        sizes = true;
        break;
    case kReportFileMissing:
        item->columns[2] = OwnString(kTextFileMissing);
        break;
    case kReportSliceFileMissing:
        item->columns[2] = OwnString(kTextSliceFileMissing);
        break;
    case kReportSlicePresetMissing:
        item->columns[2] = OwnString(kTextSlicePresetMissing);
        break;
    default:
        item->columns[2] = OwnString(kTextFailed) + ": " +
                           (lastMessage.empty() ? DefaultErrorText : lastMessage);
        break;
    }
    if (!sizes) return;
    // Signed, so a file that grew gives a negative difference: 1000 to 1200 bytes shows -200 and
    // -20.0%.
    const long long source = (long long)row.sourceSize;
    const long long output = (long long)row.outputSize;
    item->columns[3] = std::to_string(source);
    item->columns[4] = std::to_string(output);
    item->columns[5] = std::to_string(source - output);
    if (source > 0) {
        char percent[32];
        std::snprintf(percent, sizeof percent, "%3.1f%%",
                      double(source - output) / double(source) * 100.0);
        item->columns[6] = percent;
    }
}

SIZE BatchResizedSize(SIZE image, const BatchSettings& data, BatchFlag flag, int minSide) {
    long long width = 0;
    long long height = 0;
    if (flag & kBatchResizePixels) {
        if (flag & kBatchKeepAspect) {
            // The smaller factor fits both sides: 800 by 600 into 400 by 400 takes 0.5, not 0.67,
            // and gives 400 by 300.
            const float factor = std::min(float(data.resizeWidth) / float(image.cx),
                                          float(data.resizeHeight) / float(image.cy));
            width = (long long)(float(image.cx) * factor);
            height = (long long)(float(image.cy) * factor);
        } else {
            width = data.resizeWidth;
            height = data.resizeHeight;
        }
    } else {
        // Adding 99 rounds up: 50 percent of 101 is (5050 + 99) / 100, which is 51.
        width = (static_cast<long long>(data.resizeWidth) * image.cx + 99) / 100;
        height = (static_cast<long long>(data.resizeHeight) * image.cy + 99) / 100;
    }
    return SIZE{ClampSide(width, minSide), ClampSide(height, minSide)};
}

void BatchEvenGrid(SIZE image, const BatchSettings& data, int* rows, int* columns) {
    // Rows come from the height: 100 pixels allow 6, and a block with 4 slice rows cuts that to 4.
    const int byHeight = image.cy < kEvenSliceSide ? 1 : int(image.cy / kEvenSliceSide);
    const int byWidth = image.cx < kEvenSliceSide ? 1 : int(image.cx / kEvenSliceSide);
    *rows = std::min<int>(byHeight, data.sliceRows);
    *columns = std::min<int>(byWidth, data.sliceColumns);
}
