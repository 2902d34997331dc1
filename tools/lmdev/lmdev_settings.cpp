// lmdev settings: the settings records as the program loads them.
//   settings dump    the decoded preference and interface records (flag
//                    words in hex), their strings and the batch blocks
#include "lmdev_commands.h"

#include "batch_settings.h"
#include "prefer_settings.h"
#include "ui_settings.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Loads the interface and preference settings into their global records, then prints these records
// as aligned name and value lines. RunSettings does the loading; DumpPrefer and DumpUi only read
// the globals, so they show whatever the loads left there. Small helpers fix the layout for
// numbers, hex words, strings and rectangles. The batch and URL batch records are printed at the
// end of the interface part.
constexpr int kUsage = 2;

// Pads the name to 22 columns so that the values line up; a longer name is not cut but pushes its
// value to the right.
void Number(const char* name, long value) { std::printf("  %-22s %ld\n", name, value); }
// Pads to eight digits, enough for a 32-bit word: 255 prints as 0x000000ff.
void Hex(const char* name, unsigned long value) { std::printf("  %-22s 0x%08lx\n", name, value); }
// The quotes make empty strings and trailing spaces visible in the output.
void Text(const char* name, const std::string& value) {
    std::printf("  %-22s \"%s\"\n", name, value.c_str());
}
// Prints the edges in the order left, top, right, bottom, not as a position and size.
void Rect(const char* name, const RECT& r) {
    std::printf("  %-22s %d, %d, %d, %d\n", name, r.left, r.top, r.right, r.bottom);
}

// Prints the numeric fields from the PreferSettings record first, then the strings, which live in
// globals of their own.
void DumpPrefer() {
    const PreferSettingsData& d = PreferSettings;
    std::printf("Prefer Settings\n");
    Hex("Flag", PreferFlags);
    Number("undo levels", d.undoLevels);
    // Colours pass through DWORD before widening to unsigned long, which keeps them to 32 bits and
    // so within the eight digits of the column.
    Hex("slice line colour", DWORD(d.sliceLineColor));
    Hex("erasing line colour", DWORD(d.erasingLineColor));
    Hex("reference line colour", DWORD(d.refSliceLineColor));
    Hex("area colour", DWORD(d.mapAreaColor));
    Hex("reference area colour", DWORD(d.refMapAreaColor));
    Number("default format", d.defaultFormat);
    Number("default JPEG preset", d.defaultJpegPreset);
    Number("default GIF preset", d.defaultGifPreset);
    Number("default PNG preset", d.defaultPngPreset);
    Number("line speed index", d.lineSpeedIndex);
    Number("cell URL id", d.cellUrlId);
    Number("cell target id", d.cellTargetId);
    Number("cell ALT id", d.cellAltId);
    Number("area URL id", d.areaUrlId);
    Number("area target id", d.areaTargetId);
    Number("area ALT id", d.areaAltId);
    Number("start mode (plain)", d.plainStartWorkMode);
    Number("start mode (hosted)", d.hostedStartWorkMode);
    Number("page background", d.pageBackgroundKind);
    Hex("background colour", DWORD(d.pageBackgroundColor));
    Number("background offset x", d.backgroundOffsetX);
    Number("background offset y", d.backgroundOffsetY);
    Number("magic-wand tolerance", d.magicWandTolerance);
    Number("rollover event", d.rolloverEvent);
    // Only the low byte is printed as the mode: a stored 0x0102 would show as 2. The higher bits
    // do not appear in the dump.
    Number("rollover mode", d.rolloverMode & 0xFF);
    Number("browser detection", d.browserDetection);
    Number("character set", d.charsetIndex);
    Number("preview tool bar left", d.previewToolbarLeft);
    Number("preview tool bar top", d.previewToolbarTop);
    Text("Back File", PreferBackFile);
    Text("Web Image Folder", PreferWebImageFolder);
    Text("Web Audio Folder", PreferWebAudioFolder);
    Text("Default Image Dir", PreferDefaultImageDir);
    Text("Default Audio Dir", PreferDefaultAudioDir);
}

// Covers three groups of globals: the interface record with its folders and browsers, the batch
// store and the URL batch store. Each group starts with its own heading.
void DumpUi() {
    const UiSettingsData& d = UiSettings;
    std::printf("UI Settings\n");
    Hex("Flag", UiFlags);
    Rect("placement (plain)", d.plainPlacement);
    Number("show (plain)", d.plainShowCommand);
    Rect("placement (hosted)", d.hostedPlacement);
    Number("show (hosted)", d.hostedShowCommand);
    Number("even slicing rows", d.evenSliceRows);
    Number("even slicing columns", d.evenSliceColumns);
    Number("emphasis level 1", d.emphasisLevel1);
    Number("emphasis level 2", d.emphasisLevel2);
    Number("browser count", d.browserCount);
    Number("mask adjustment", d.maskAdjustment);
    Number("mask near tolerance", d.maskNearTolerance);
    Number("mask fade", d.maskFade);
    Number("crop dialog width", d.cropDialogWidth);
    Number("crop dialog height", d.cropDialogHeight);
    Number("history dialog width", d.historyDialogWidth);
    Number("history dialog height", d.historyDialogHeight);
    Number("emphasis tolerance", d.emphasisTolerance);
    Number("quality test min", d.qualityTestMin);
    Number("quality test max", d.qualityTestMax);
    Number("quality test count", d.qualityTestCount);
    Number("quality test step", d.qualityTestStep);
    Number("resample quality", d.resampleQuality);
    Number("colour test min", d.colorTestMin);
    Number("colour test max", d.colorTestMax);
    Number("colour test count", d.colorTestCount);
    Number("colour test step", d.colorTestStep);
    Number("palette sort", d.paletteSortMode);
    Hex("palette work colour", DWORD(d.paletteWorkColor));
    // Folder kinds count from 1 up to and including kFolderKindCount. The label comes from
    // LastFolderValueName, so a new kind shows up here without a change to this loop.
    for (int kind = 1; kind <= kFolderKindCount; ++kind)
        Text(LastFolderValueName(kind), *LastFolder(kind));
    Text("mask file", MaskFilePath);
    // The paths decide how many browsers are listed. Paths and titles are separate lists matched
    // by index, so a path beyond the end of the titles prints with an empty title. The printed
    // number starts at 1.
    for (size_t i = 0; i < BrowserPaths.size(); ++i) {
        std::printf("  browser %zu               \"%s\" \"%s\"\n", i + 1,
                    i < BrowserTitles.size() ? BrowserTitles[i].c_str() : "",
                    BrowserPaths[i].c_str());
    }

    // The batch data sits in a plain struct inside the store, while the flag word and the strings
    // are members of the store itself.
    const BatchSettings& b = BatchStore.data;
    std::printf("Batch\n");
    Hex("Batch Flag", BatchStore.flag);
    // Three presets share one line, in the order JPEG, GIF, PNG; the URL batch below uses the same
    // layout.
    std::printf("  %-22s %d, %d, %d\n", "presets", b.jpegPreset, b.gifPreset, b.pngPreset);
    std::printf("  %-22s %d x %d\n", "even slicing", b.sliceRows, b.sliceColumns);
    std::printf("  %-22s %d x %d\n", "resize", b.resizeWidth, b.resizeHeight);
    Number("file count", b.fileCount);
    Text("Slice file", BatchStore.sliceFile);
    Text("Source folder", BatchStore.sourceFolder);
    Text("Search Pattern", BatchStore.searchPattern);
    Text("Source files", BatchStore.sourceFiles);
    Text("Batch save", BatchStore.batchSave);
    Text("Prefix", BatchStore.prefix);
    Text("Suffix", BatchStore.suffix);
    // The URL batch has its own store, so its presets, prefix and suffix can differ from those of
    // the batch above.
    const UrlBatchSettings& u = UrlBatchStore.data;
    std::printf("URL batch\n");
    Hex("URL Batch Flag", UrlBatchStore.flag);
    std::printf("  %-22s %d, %d, %d\n", "presets", u.jpegPreset, u.gifPreset, u.pngPreset);
    Text("Url Source files", UrlBatchStore.sourceFiles);
    Text("URL Batch save", UrlBatchStore.batchSave);
    Text("Url Prefix", UrlBatchStore.prefix);
    Text("Url Suffix", UrlBatchStore.suffix);
}

} // namespace

namespace lmdev {

// Accepts exactly the one word "dump"; anything else prints the usage and returns 2 before any
// settings are loaded.
int RunSettings(int argc, char** argv) {
    if (argc != 1 || std::strcmp(argv[0], "dump") != 0) {
        std::fprintf(stderr, "usage: lmdev settings dump\n");
        return kUsage;
    }
    // The order of the program's start.
    LoadUiSettings();
    // Both loads must come before the dumps, which do no loading of their own.
    LoadPreferSettings();
    DumpPrefer();
    DumpUi();
    return 0;
}

} // namespace lmdev
