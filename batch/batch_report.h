// The rows of the automatic batch's report.
#pragma once

#include "batch_settings.h"
#include "object.h"

#include <array>
#include <cstdint>
#include <string>

// Result kinds of a report row.
inline constexpr int kReportDone = 1;
inline constexpr int kReportFileMissing = 2;
inline constexpr int kReportSliceFileMissing = 3;
inline constexpr int kReportSlicePresetMissing = 4;
inline constexpr int kReportFailed = 5;
inline constexpr int kReportDoneSliced = 6;
inline constexpr int kReportColumns = 7;

// One row: file name, folder (or the page address), result, source size,
// optimised size, difference and percentage.
class CBatchReportItem : public CObject {
public:
    std::array<std::string, kReportColumns> columns;
};

struct BatchReportRow {
    std::string path;
    int kind = kReportDone;
    std::uint64_t sourceSize = 0;
    std::uint64_t outputSize = 0;
    int columns = 0;
    int rows = 0;
};

// Fills a row: the folder column is the address when one is given (a page
// fetched over HTTP); a failure row shows the recorded message, or the
// default error text when there is none. A source size of 0 leaves the
// percentage empty.
void FillBatchReportItem(const BatchReportRow& row, const std::string& lastMessage,
                         const std::string* address, CBatchReportItem* item);
