// lmdev qvs / qvj: exports the slice table or rollover data of an image cut
// by whole-image lines, or imports such a file into an image and prints the
// cells after scaling with each cell's kind, format, link and ALT text.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "main_resources.h"
#include "message.h"
#include "prefer_settings.h"
#include "q32comm.h"
#include "slicer_doc.h"
#include "ui_settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace lmdev {

namespace {

// Runs the qvs and qvj commands through one shared routine, with a flag that chooses between slice
// table and rollover data. The options are parsed completely before any document exists; then the
// default settings and presets are put in place, the image is opened and the requested lines are
// cut into it. Last comes the export or import, and an import also prints the resulting cells. The
// settings are global state, so they have to be set before the document is created.
bool AddLine(CQSlicerDoc& doc, int pos, BOOL vertical) {
    CSLineMgr* lines = doc.GetLines();
    if (!lines) return false;
    const int extent = vertical ? lines->GetWidth() : lines->GetHeight();
    // The position must lie strictly inside the image: at a width of 100 a vertical line may sit
    // at 1 to 99, while 0 and 100 are refused.
    if (pos <= 0 || pos >= extent) return false;
    const int along = vertical ? lines->GetHeight() : lines->GetWidth();
    // The segment runs the full length of the other axis. The cells are rebuilt only if it was
    // added, and before the next line is tried.
    return lines->AddSegment(pos, 0, along, vertical) && doc.UpdateCellsFromLines(kCellsFromLines);
}

void PrintCells(const CQSlicerDoc& doc) {
    PrintWorkAndCells(doc);
    // A document without a line manager gets only the output of PrintWorkAndCells.
    if (!doc.GetLines()) return;
    for (int i = 0; i < doc.GetCellCount(); ++i) {
        const CCell* cell = doc.GetCell(i);
        std::printf("cell %d kind %d format %d url \"%s\" target \"%s\" alt \"%s\"\n", i,
                    cell->GetKind(), cell->Opti().format,
                    cell->Prop().GetLink().GetUrl().c_str(),
                    cell->Prop().GetLink().GetTarget().c_str(), cell->Prop().m_alt.c_str());
    }
}

int Run(const char* tool, bool rollover, int argc, char** argv) {
    if (argc < 1) return Fail(tool, "missing", "export|import");
    const std::string mode = argv[0];
    if (mode != "export" && mode != "import") return Fail(tool, "unknown mode", argv[0]);
    if (argc < 3) return Fail(tool, "missing", mode == "export" ? "OUT IMAGE" : "FILE IMAGE");
    const char* file = argv[1];
    const char* image = argv[2];
    // Positions are only collected here, because AddLine needs the size of the opened image to
    // check them.
    std::vector<std::pair<int, BOOL>> lines;
    bool linesOnly = false;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        // This option counts for a slice table export alone; in the other cases it falls through
        // to the unknown option error.
        if (mode == "export" && !rollover && option == "--lines-only") {
            linesOnly = true;
            continue;
        }
        if (mode != "export" || (option != "--vline" && option != "--hline"))
            return Fail(tool, "unknown option", argv[i]);
        if (i + 1 >= argc) return Fail(tool, "missing value after", argv[i]);
        std::vector<int> value;
        if (!ParseInts(argv[++i], {1}, &value)) return Fail(tool, "bad value", argv[i]);
        lines.emplace_back(value[0], option == "--vline");
    }

    qlm::RegisterMainResources();
    SetDefaultPreferSettings();
    SetDefaultPreferFlags();
    SetDefaultUiSettings();
    SetDefaultUiFlags();
    MessageBoxesOn = 0;
    // The bit is added after the default flags are in place, so that setting those cannot drop it.
    if (linesOnly) PreferFlags |= kPreferSliceLinesOnly;
    // The presets of a first start, registered before any cell is made, so
    // cells carry the option blocks the program gives them.
    static ScopedPresets presets(ScopedPresets::kSeeded);

    CQSlicerDoc doc;
    if (!doc.OnOpenDocument(image) || !doc.HasImage()) {
        std::fprintf(stderr, "lmdev %s: cannot open \"%s\"\n", tool, image);
        return 1;
    }
    for (const auto& [pos, vertical] : lines)
        if (!AddLine(doc, pos, vertical))
            return Fail(tool, "cannot add the line at", std::to_string(pos).c_str());

    BOOL ok = FALSE;
    if (mode == "export")
        ok = rollover ? doc.ExportRolloverData(file) : doc.ExportSliceTable(file);
    else
        ok = rollover ? doc.ImportRolloverData(file) : doc.ImportSliceTable(file, FALSE);
    if (!ok) {
        std::fprintf(stderr, "%s\n", FailureText().c_str());
        return 1;
    }
    // A message left by a successful run goes to stderr, which keeps it out of the cell listing
    // and leaves the exit code at 0.
    if (!LastMessageText.empty()) std::fprintf(stderr, "%s\n", LastMessageText.c_str());
    if (mode == "import") PrintCells(doc);
    return 0;
}

} // namespace

int RunQvs(int argc, char** argv) { return Run("qvs", false, argc, argv); }
int RunQvj(int argc, char** argv) { return Run("qvj", true, argc, argv); }

} // namespace lmdev
