// lmdev doc: opens an image as the slicing document, applies slice-line,
// crop, resize, snap, undo and redo steps in the order given and prints the
// work image's size, the cells and the Undo and Redo menu texts.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "afx_ids.h"
#include "cmd_ui.h"
#include "main_resources.h"
#include "prefer_settings.h"
#include "slicer_doc.h"
#include "ui_settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace lmdev {

namespace {

struct Step {
    std::string option;
    std::vector<int> values;
};

// Adds a whole-image line as the slicing tool does.
bool AddLine(CQSlicerDoc& doc, int pos, BOOL vertical) {
    CSLineMgr* lines = doc.GetLines();
    if (!lines) return false;
    const int extent = vertical ? lines->GetWidth() : lines->GetHeight();
    if (pos <= 0 || pos >= extent) return false;
    doc.RecordUndo(kUndoAddSliceLine);
    const int along = vertical ? lines->GetHeight() : lines->GetWidth();
    if (!lines->AddSegment(pos, 0, along, vertical) || !doc.UpdateCellsFromLines(kCellsFromLines))
        return false;
    doc.SetModifiedFlag(TRUE);
    return true;
}

std::string MenuText(CQSlicerDoc& doc, UINT id) {
    CCmdUI ui(id);
    if (id == kCmdEditUndo)
        doc.OnUpdateEditUndo(ui);
    else
        doc.OnUpdateEditRedo(ui);
    return ui.GetText();
}

} // namespace

int RunDoc(int argc, char** argv) {
    if (argc < 1 || argv[0][0] == '-')
        return Fail("doc", "the first word must be the image, not", argc ? argv[0] : "");
    const char* image = argv[0];
    std::vector<Step> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return Fail("doc", "missing value after", argv[i]);
        const char* value = argv[++i];
        Step step{option, {}};
        bool ok = false;
        if (option == "--vline" || option == "--hline" || option == "--undo" ||
            option == "--redo")
            ok = ParseInts(value, {1}, &step.values);
        else if (option == "--crop")
            ok = ParseInts(value, {4}, &step.values);
        else if (option == "--resize")
            ok = ParseInts(value, {2}, &step.values);
        else if (option == "--snap")
            ok = ParseInts(value, {1, 3}, &step.values);
        else
            return Fail("doc", "unknown option", argv[i - 1]);
        if (!ok) return Fail("doc", "bad value", value);
        steps.push_back(std::move(step));
    }

    // Fixed defaults, so that the output does not depend on stored settings.
    qlm::RegisterMainResources();
    SetDefaultPreferSettings();
    SetDefaultPreferFlags();
    SetDefaultUiSettings();
    SetDefaultUiFlags();

    CQSlicerDoc doc;
    if (!doc.OnOpenDocument(image) || !doc.HasImage()) {
        std::fprintf(stderr, "lmdev doc: cannot open \"%s\"\n", image);
        return 1;
    }
    for (const Step& step : steps) {
        const std::vector<int>& v = step.values;
        bool ok = true;
        if (step.option == "--vline" || step.option == "--hline") {
            ok = AddLine(doc, v[0], step.option == "--vline");
        } else if (step.option == "--crop") {
            const RECT rect{v[0], v[1], v[2], v[3]};
            doc.RecordUndo(kUndoCrop);
            ok = doc.CropDocument(&rect, FALSE);
            if (!ok) doc.UndoManager().DiscardLast();
        } else if (step.option == "--resize") {
            if (v[0] < 1)
                return Fail("doc", "width outside 1..32000", std::to_string(v[0]).c_str());
            if (v[1] < 1)
                return Fail("doc", "height outside 1..32000", std::to_string(v[1]).c_str());
            doc.RecordUndo(kUndoResize);
            ok = doc.ResizeDocument(v[0], v[1], FALSE, UiSettings.resampleQuality);
            if (!ok) doc.UndoManager().DiscardLast();
        } else if (step.option == "--snap") {
            const CCell* cell = doc.GetCell(v[0]);
            if (!cell) return Fail("doc", "no such cell", std::to_string(v[0]).c_str());
            const RECT& r = cell->GetRect();
            const int width = v.size() == 3 ? v[1] : r.right - r.left;
            const int height = v.size() == 3 ? v[2] : r.bottom - r.top;
            doc.SetCurrentCell(v[0]);
            doc.SnapCellToSize(v[0], width, height);
        } else if (step.option == "--undo") {
            for (int n = 0; n < v[0]; ++n) doc.OnEditUndo();
        } else {
            for (int n = 0; n < v[0]; ++n) doc.OnEditRedo();
        }
        if (!ok) {
            std::fprintf(stderr, "lmdev doc: %s failed\n", step.option.c_str());
            return 1;
        }
    }

    PrintWorkAndCells(doc);
    std::printf("undo %s\n", MenuText(doc, kCmdEditUndo).c_str());
    std::printf("redo %s\n", MenuText(doc, kCmdEditRedo).c_str());
    return 0;
}

} // namespace lmdev
