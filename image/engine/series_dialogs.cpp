/*
 * Turns the user's answers into values for a CTestSeries or into a target size in bytes. The
 * quality and colour questions share one path: UiSettings fills a request, the prompt service
 * shows it, and an accepted range is written back to UiSettings and expanded into the series. A
 * cancelled or refused range changes neither the stored settings nor the series values.
 */
#include "series_dialogs.h"

#include "prompt_service.h"
#include "test_series.h"
#include "ui_settings.h"

#include <cerrno>
#include <cstdlib>

namespace qlm::engine {

UINT SeriesRangeMessage(bool quality, int minimum, int maximum) {
    // Equal ends are refused as well, since a series needs two different values: 60 to 60 gets the
    // message, 60 to 61 passes.
    if (minimum < maximum)
        return 0;
    return quality ? kQualityRangeMessage : kColourRangeMessage;
}

UINT CompressTargetFromEntry(bool ratio, const std::string& entry, bool kilobytes,
                             long long originalSize, long long* target) {
    const char* text = entry.c_str();
    while (*text == ' ')
        ++text;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a stale error would make a good
    // number look out of range.
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    while (end && *end == ' ')
        ++end;
    // An empty entry leaves end at text, and "12x" leaves it on the x; both count as no number.
    const bool number = end && end != text && *end == '\0' && errno == 0;
    // The division rounds down: 50 percent of 12345 bytes gives 6172.
    if (ratio) {
        if (!number || value < 1 || value > 100)
            return kRatioRangeMessage;
        *target = value * originalSize / 100;
        return 0;
    }
    // A size must be a positive number; the byte count must not overflow.
    if (!number || value <= 0 || (kilobytes && value > (1LL << 40)))
        return kEnterSizeMessage;
    const long long bytes = kilobytes ? value * 1024 : value;
    // An original size of 0 or less means unknown and sets no ceiling. With an original of 2000
    // bytes, 2 KB is 2048 and is refused.
    if (originalSize > 0 && bytes > originalSize)
        return kSizeAboveOriginalMessage;
    *target = bytes;
    return 0;
}

std::string FormatByteCount(long long bytes) {
    const std::string digits = std::to_string(bytes < 0 ? -bytes : bytes);
    std::string out = bytes < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        // The comma goes in where the digits left are a multiple of three: 12345 gets it at i = 2,
        // with three left. The test on i keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

namespace {

BOOL RunSeriesDialog(bool quality, CTestSeries* series, HWND parent) {
    if (!series)
        return FALSE;
    // References, so the assignments after the dialog store straight into UiSettings.
    LONG& minimum = quality ? UiSettings.qualityTestMin : UiSettings.colorTestMin;
    LONG& maximum = quality ? UiSettings.qualityTestMax : UiSettings.colorTestMax;
    LONG& count = quality ? UiSettings.qualityTestCount : UiSettings.colorTestCount;
    LONG& increment = quality ? UiSettings.qualityTestStep : UiSettings.colorTestStep;
    SeriesDialogRequest request;
    request.owner = parent;
    request.quality = quality;
    // Settings that were never loaded open with the defaults.
    const bool unset = minimum >= maximum;
    request.minimum = unset ? (quality ? 60 : 128) : int(minimum);
    request.maximum = unset ? (quality ? 90 : 256) : int(maximum);
    request.count = unset ? (quality ? 4 : 9) : int(count);
    request.increment = unset ? (quality ? 9 : 16) : int(increment);
    if (!PromptService().SeriesDialog(request) ||
        SeriesRangeMessage(quality, request.minimum, request.maximum))
        return FALSE;
    minimum = request.minimum;
    maximum = request.maximum;
    count = request.count;
    increment = request.increment;
    const auto values = BuildSeriesValues(request.minimum, request.maximum, request.byCount,
                                          request.count, request.increment);
    if (quality)
        series->AddQualities(values);
    else
        series->AddColours(values);
    return TRUE;
}

} // namespace

BOOL RunQualityTestDialog(CTestSeries* series, HWND parent) {
    return RunSeriesDialog(true, series, parent);
}

BOOL RunColorTestDialog(CTestSeries* series, HWND parent) {
    return RunSeriesDialog(false, series, parent);
}

BOOL RunPngTestDialog(int colours, CTestSeries* series, HWND parent) {
    if (!series)
        return FALSE;
    // Set before the question, so the mode stays on the series even when the colour dialog is
    // cancelled.
    series->SetPngColourMode(colours);
    if (colours)
        return RunColorTestDialog(series, parent);
    series->AddPngFilters({std::begin(kPngSeriesFilters), std::end(kPngSeriesFilters)});
    return TRUE;
}

long long ShowCompressBySizeDialog(long long originalSize, HWND parent) {
    CompressBySizeRequest request;
    request.owner = parent;
    request.originalSize = originalSize;
    if (!PromptService().CompressBySizeDialog(request) || request.target <= 0)
        return 0;
    return request.target;
}

} // namespace qlm::engine
