// The test-series and compress-by-size questions, asked through the prompt
// service, and the checks their dialogs make on OK.
#pragma once

#include "wintypes.h"

#include <string>

namespace qlm::engine {

class CTestSeries;

// Messages of the dialogs.
inline constexpr UINT kEnterSizeMessage = 20111;
inline constexpr UINT kRatioRangeMessage = 20112;
inline constexpr UINT kSizeAboveOriginalMessage = 20113;
inline constexpr UINT kQualityRangeMessage = 20115;
inline constexpr UINT kColourRangeMessage = 20116;

// 0 when the range is accepted, else the message refusing it.
UINT SeriesRangeMessage(bool quality, int minimum, int maximum);

// The compress-by-size dialog's OK: ratio mode takes a percentage 1..100 of
// the original, size mode a number of bytes (KB: x 1024) not above a known
// original. 0 with the target, else the message refusing the entry.
UINT CompressTargetFromEntry(bool ratio, const std::string& entry, bool kilobytes,
                             long long originalSize, long long* target);

// "12,345": a comma every three digits.
std::string FormatByteCount(long long bytes);

// Ask for the range (dialog 148 or 108, opened with the last used values),
// store it as the last used one and add its values to the series. TRUE for OK.
BOOL RunQualityTestDialog(CTestSeries* series, HWND parent);
BOOL RunColorTestDialog(CTestSeries* series, HWND parent);
// colours is the PNG kind byte: nonzero asks for colour counts, zero adds the
// filters without asking.
BOOL RunPngTestDialog(int colours, CTestSeries* series, HWND parent);

// The target size in bytes, 0 for cancel.
long long ShowCompressBySizeDialog(long long originalSize, HWND parent);

} // namespace qlm::engine
