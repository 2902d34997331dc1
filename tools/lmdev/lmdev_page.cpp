// lmdev page: opens an image as the slicing document, cuts it by the lines
// given, sets cell formats, links, ALT texts and an image map, and saves the
// HTML page with its images the way the program's save does.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "cell.h"
#include "file_exception.h"
#include "image_map_stream.h"
#include "main_resources.h"
#include "message.h"
#include "optimized_writer.h"
#include "prefer_settings.h"
#include "slicer_doc.h"
#include "ui_settings.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace lmdev {

namespace {

// Kept as parsed until the image is open, because the limits depend on its size. For a vertical
// line the position is an x and from and to are y values; for a horizontal one it is the other way
// round.
struct Line {
    bool vertical;
    std::vector<int> values; // position, or position, from, to
};

// A value for one cell ("CELL=VALUE") or, with all allowed, for every cell.
struct CellValue {
    int cell = -1; // -1: every cell
    std::string value;
};

// Splits at the first '=', so the value may contain more of them: "2=a=b" is cell 2 with the value
// "a=b".
bool ParseCellValue(const char* text, bool allowAll, CellValue* out) {
    const char* equals = std::strchr(text, '=');
    if (!equals) {
        // Text without '=' is a value for every cell, which only --format permits; links and ALT
        // texts must name their cell.
        if (!allowAll)
            return false;
        *out = {-1, text};
        return true;
    }
    char* end = nullptr;
    const long cell = std::strtol(text, &end, 10);
    // The number must run right up to the '=', so "2x=a" and "=a" both fail. The limit only keeps
    // the cast to int in range; whether the cell exists is checked once the cells are derived.
    if (end != equals || end == text || cell < 0 || cell > 100000)
        return false;
    *out = {int(cell), equals + 1};
    return true;
}

// The format and the built-in preset whose block it takes: "png24" is PNG
// in true colour, "png" optimised 256 colours.
bool FormatPreset(const std::string& name, int* format, int* preset) {
    struct Entry {
        const char* name;
        int format;
        int preset;
    };
    static const Entry kFormats[] = {
        {"jpeg", 0, kFirstJpegBuiltIn},
        {"gif", 1, kFirstGifBuiltIn},
        {"png", 2, kFirstPngBuiltIn + 1},
        {"png24", 2, kFirstPngBuiltIn},
    };
    for (const Entry& e : kFormats) {
        if (name == e.name) {
            *format = e.format;
            *preset = e.preset;
            return true;
        }
    }
    return false;
}

// Binary mode keeps the bytes unchanged. An empty file counts as read and gives an empty vector,
// leaving the importer to judge it.
bool ReadFile(const char* path, std::vector<BYTE>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

// Shared by the page and page-files commands. Returns 0 with the finished document in *out. After
// a failure *out may be null or hold a document that is only partly set up, so callers must test
// the code before using it.
int OpenPageDocument(const char* image, int argc, char** argv,
                     const std::function<bool(const std::string&)>& extraFlag,
                     std::unique_ptr<CQSlicerDoc>* out) {
    std::vector<Line> lines;
    std::vector<CellValue> formats, urls, alts;
    const char* mapFile = nullptr;
    const char* imageFolder = nullptr;
    bool absolute = false;
    int charset = -1;
    for (int i = 0; i < argc; ++i) {
        const std::string option = argv[i];
        // The caller's own flags get the first look and are consumed without a value. The function
        // may be empty, and calling an empty std::function would throw, hence the test.
        if (extraFlag && extraFlag(option))
            continue;
        if (option == "--absolute") {
            absolute = true;
            continue;
        }
        // All options past this point take a value, so one check serves them all.
        if (i + 1 >= argc)
            return Fail("page", "missing value after", argv[i]);
        const char* value = argv[++i];
        CellValue cellValue;
        if (option == "--vline" || option == "--hline") {
            Line line{option == "--vline", {}};
            // Only one or three numbers are accepted, which is why the code below needs to tell
            // apart just those two sizes.
            if (!ParseInts(value, {1, 3}, &line.values))
                return Fail("page", "bad line", value);
            lines.push_back(std::move(line));
        } else if (option == "--format") {
            // The numbers found here are dropped: the lookup only rejects a bad name before the
            // image is opened, and the name is looked up again when it is applied.
            int format = 0, preset = 0;
            if (!ParseCellValue(value, true, &cellValue) ||
                !FormatPreset(cellValue.value, &format, &preset))
                return Fail("page", "bad format (gif, jpeg, png, png24 or CELL=FORMAT)", value);
            formats.push_back(cellValue);
        } else if (option == "--url" || option == "--alt") {
            if (!ParseCellValue(value, false, &cellValue))
                return Fail("page", "bad CELL=TEXT", value);
            (option == "--url" ? urls : alts).push_back(cellValue);
        } else if (option == "--map") {
            mapFile = value;
        } else if (option == "--image-folder") {
            imageFolder = value;
        } else if (option == "--charset") {
            std::vector<int> n;
            if (!ParseInts(value, {1}, &n) || n[0] < 0 || n[0] > 17)
                return Fail("page", "charset outside 0..17", value);
            charset = n[0];
        } else {
            return Fail("page", "unknown option", option.c_str());
        }
    }

    // Fixed defaults, so that the page does not depend on stored settings;
    // messages are kept and printed instead of shown.
    qlm::RegisterMainResources();
    qlm::engine::RegisterOptimizedWriter();
    SetDefaultPreferSettings();
    SetDefaultPreferFlags();
    SetDefaultUiSettings();
    SetDefaultUiFlags();
    // The options go on top of the defaults set just above; in the other order the defaults would
    // wipe them out.
    if (absolute)
        PreferFlags |= kPreferLayers;
    if (imageFolder) {
        PreferFlags |= kPreferImageSubfolder;
        PreferWebImageFolder = imageFolder;
    }
    if (charset >= 0)
        PreferSettings.charsetIndex = charset;
    MessageBoxesOn = 0;
    // The presets of a first start, registered before any cell is made.
    static ScopedPresets presets(ScopedPresets::kSeeded);

    *out = std::make_unique<CQSlicerDoc>();
    CQSlicerDoc& doc = **out;
    // The line manager is dereferenced below, so a document without one counts as not opened.
    if (!doc.OnOpenDocument(image) || !doc.HasImage() || !doc.GetLines()) {
        std::fprintf(stderr, "lmdev page: cannot open \"%s\": %s\n", image, FailureText().c_str());
        return 1;
    }
    CSLineMgr& manager = *doc.GetLines();
    for (const Line& line : lines) {
        // In an image 640 wide and 480 high, a vertical line has extent 640 and along 480: its
        // position may be 1 to 639 and its span must lie within 0..480. A line on the image's edge
        // would cut nothing off and is refused, as is an empty or reversed span.
        const int along = line.vertical ? manager.GetHeight() : manager.GetWidth();
        const int extent = line.vertical ? manager.GetWidth() : manager.GetHeight();
        const std::vector<int>& v = line.values;
        const int from = v.size() == 3 ? v[1] : 0, to = v.size() == 3 ? v[2] : along;
        if (v[0] <= 0 || v[0] >= extent || from < 0 || to > along || from >= to) {
            std::fprintf(stderr, "lmdev page: line %d (%d..%d) outside the image\n", v[0], from,
                         to);
            return 2;
        }
        if (!manager.AddSegment(v[0], from, to, line.vertical)) {
            std::fprintf(stderr, "lmdev page: out of memory\n");
            return 1;
        }
    }
    // Must follow the last line: the cell numbers in --format, --url and --alt refer to the cells
    // derived here, so they cannot be checked any earlier.
    if (!doc.UpdateCellsFromLines(kCellsFromLines)) {
        std::fprintf(stderr, "lmdev page: cannot derive the cells: %s\n", FailureText().c_str());
        return 1;
    }
    const int count = doc.GetCellCount();
    // The -1 for every cell passes too. All three lists are checked before the first cell is
    // changed.
    const auto checkCell = [count](const CellValue& v) { return v.cell < count; };
    for (const auto* list : {&formats, &urls, &alts})
        for (const CellValue& v : *list)
            if (!checkCell(v))
                return Fail("page", "no such cell", std::to_string(v.cell).c_str());

    // Cells without a format of their own keep what the document gave them
    // on opening: the source's format with its default preset.
    for (const CellValue& v : formats) {
        // Formats apply in the order given: "--format png --format 2=jpeg" makes every cell PNG
        // and then cell 2 JPEG, while the reverse order leaves them all PNG.
        int format = 0, preset = 0;
        // Cannot fail here, since only names that passed this lookup during parsing were stored.
        FormatPreset(v.value, &format, &preset);
        std::array<BYTE, kMaxOptionSize> block{};
        BuiltInPresetOptions(preset, &block);
        for (int i = 0; i < count; ++i) {
            if (v.cell >= 0 && v.cell != i)
                continue;
            CCellOpti& settings = doc.GetCell(i)->Opti();
            // The format and its option block are set together, so the cell does not keep a block
            // chosen for another format.
            settings.format = format;
            qlm::engine::SetFormatOptions(format, block.data(), &settings);
        }
    }
    for (const CellValue& v : urls) {
        // SetStrings takes all three strings at once, so the link's present target and name are
        // passed back in to keep them.
        CQAnchor& link = doc.GetCell(v.cell)->Prop().GetLink();
        link.SetStrings(v.value, link.GetTarget(), link.GetName());
    }
    for (const CellValue& v : alts)
        doc.GetCell(v.cell)->Prop().m_alt = v.value;
    if (mapFile) {
        std::vector<BYTE> bytes;
        if (!ReadFile(mapFile, &bytes))
            return Fail("page", "cannot read the map", mapFile);
        // Imported only now because the call needs the size of the opened image.
        if (ImportImageMapStream(bytes, manager.GetWidth(), manager.GetHeight(), &doc.ImageMap()) !=
            ImageMapStreamResult::kOk)
            return Fail("page", "not an image map of this image", mapFile);
    }
    return 0;
}

int RunPage(int argc, char** argv) {
    // The count is tested first, so argv[0] and argv[1] are read only when both exist. The dash
    // test catches options placed before the two paths.
    if (argc < 2 || argv[0][0] == '-' || argv[1][0] == '-')
        return Fail("page", "the first two words must be the image and the page, not",
                    argc ? argv[0] : "");
    // The save wants the page's folder: a bare name is taken in the current one.
    std::error_code error;
    const std::string page = std::filesystem::absolute(argv[1], error).string();
    if (error)
        return Fail("page", "bad page path", argv[1]);
    std::unique_ptr<CQSlicerDoc> doc;
    // The two paths are skipped; everything after them is an option.
    if (const int code = OpenPageDocument(argv[0], argc - 2, argv + 2, nullptr, &doc))
        return code;
    // As the program's save: a missing folder is the caller's to report.
    const bool folder = doc->PrepareSaveFolders(page.c_str());
    // The missing folder is reported through the document, and the save below is then skipped
    // because !folder is tested first. Both failures end in the same message and return 1.
    if (!folder) {
        const auto missing = CFileException::MissingFolder(page);
        doc->ReportSaveLoadException(page.c_str(), &missing, TRUE, 0);
    }
    if (!folder || !doc->OnSaveDocument(page)) {
        std::fprintf(stderr, "lmdev page: the page was not written: %s\n", FailureText().c_str());
        return 1;
    }
    std::printf("page %s\ncells %d\n", page.c_str(), doc->GetCellCount());
    return 0;
}

} // namespace lmdev
