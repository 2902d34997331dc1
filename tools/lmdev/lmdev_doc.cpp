// lmdev doc: opens an image as the slicing document, applies slice-line,
// crop, resize, snap, cell-image, cell-name, undo and redo steps in the order
// given and prints the work image's size, the cells, the Undo and Redo menu
// texts and each cell's output name.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "afx_ids.h"
#include "cmd_ui.h"
#include "main_resources.h"
#include "prefer_settings.h"
#include "prompt_service.h"
#include "slicer_doc.h"
#include "ui_settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace lmdev {

namespace {

// Turns the command line into a list of steps and replays them in order on one slicing document,
// then prints the outcome. The form of each option is checked before the image is opened, while
// checks that depend on the document, such as whether a cell exists, wait until their step runs,
// since earlier steps can change the cells. Preferences and the prompt service are shared by the
// whole process: the defaults are set before opening, and a --load step changes both for a moment
// and puts them back. A failing step ends the run before the final state is printed.
struct Step {
    std::string option;
    // As many numbers as the option takes: four for --crop, one or three for --snap, and just the
    // cell index for --load and --name.
    std::vector<int> values;
    std::string text; // --load and --name: the file or the name
};

// Answers the image prompt of a cell-image load with the step's file and
// keeps every message box quiet. The load does not snap the cell: --snap is
// a step of its own.
class OneFilePrompt final : public qlm::IPromptService {
public:
    explicit OneFilePrompt(std::string file) : m_file(std::move(file)) {}
    // Every box is answered with OK, so a run without a user cannot stop at one.
    int MessageBox(const qlm::MessageBoxCall& call) override {
        (void)call;
        return IDOK;
    }
    std::string FileDialog(qlm::FileDialogRequest& request) override {
        (void)request;
        // Gives the file out once; a further request to the same prompt gets an empty string.
        return std::exchange(m_file, std::string());
    }

private:
    std::string m_file;
};

// "CELL=TEXT" into the cell index and the text.
bool ParseCellText(const char* value, Step* step) {
    // Splits at the first equals sign, so the text may hold more of them: "3=a=b" is cell 3 with
    // the text "a=b".
    const char* eq = std::strchr(value, '=');
    if (!eq || eq == value) return false;
    const std::string cell(value, eq);
    // Digits alone are accepted, so a sign or a space makes the value bad. The text after the
    // equals sign may be empty.
    for (char c : cell)
        if (c < '0' || c > '9') return false;
    step->values = {std::atoi(cell.c_str())};
    step->text = eq + 1;
    return true;
}

// Adds a whole-image line as the slicing tool does.
bool AddLine(CQSlicerDoc& doc, int pos, BOOL vertical) {
    CSLineMgr* lines = doc.GetLines();
    if (!lines) return false;
    // extent is measured across the line and along is its length. Position 0 and the far edge are
    // refused since a line there cuts nothing off: a width of 100 allows 1 to 99.
    const int extent = vertical ? lines->GetWidth() : lines->GetHeight();
    if (pos <= 0 || pos >= extent) return false;
    // Recorded after the checks but before the change, so a refused position leaves no undo step.
    doc.RecordUndo(kUndoAddSliceLine);
    const int along = vertical ? lines->GetHeight() : lines->GetWidth();
    // The cells are derived from the lines, so they must be brought up to date after each added
    // line.
    if (!lines->AddSegment(pos, 0, along, vertical) || !doc.UpdateCellsFromLines(kCellsFromLines))
        return false;
    doc.SetModifiedFlag(TRUE);
    return true;
}

// Lets the document's own update handler fill in a menu item and reads the text back. An id other
// than that of Undo is treated as Redo.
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
        // Each option takes one value, so i already stands on it; the unknown-option message
        // therefore goes back one word.
        const char* value = argv[++i];
        Step step{option, {}, {}};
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
        else if (option == "--load" || option == "--name")
            ok = ParseCellText(value, &step);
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
            // The state is recorded before the crop. If the crop fails, the record is dropped
            // again, so that Undo does not offer a step that changed nothing.
            doc.RecordUndo(kUndoCrop);
            ok = doc.CropDocument(&rect, FALSE);
            if (!ok) doc.UndoManager().DiscardLast();
        } else if (step.option == "--resize") {
            if (v[0] < 1)
                return Fail("doc", "width outside 1..32000", std::to_string(v[0]).c_str());
            if (v[1] < 1)
                return Fail("doc", "height outside 1..32000", std::to_string(v[1]).c_str());
            // Same order as for the crop: record, change, and discard the record on failure.
            doc.RecordUndo(kUndoResize);
            ok = doc.ResizeDocument(v[0], v[1], FALSE, UiSettings.resampleQuality);
            if (!ok) doc.UndoManager().DiscardLast();
        } else if (step.option == "--snap") {
            const CCell* cell = doc.GetCell(v[0]);
            if (!cell) return Fail("doc", "no such cell", std::to_string(v[0]).c_str());
            const RECT& r = cell->GetRect();
            // With the index alone the cell is snapped to its present size; "2,50,40" snaps cell 2
            // to 50 by 40.
            const int width = v.size() == 3 ? v[1] : r.right - r.left;
            const int height = v.size() == 3 ? v[2] : r.bottom - r.top;
            doc.SetCurrentCell(v[0]);
            doc.SnapCellToSize(v[0], width, height);
        } else if (step.option == "--load") {
            if (!doc.GetCell(v[0]))
                return Fail("doc", "no such cell", std::to_string(v[0]).c_str());
            // The load command takes no cell argument, so the target is made the current cell
            // first.
            doc.SetCurrentCell(v[0]);
            OneFilePrompt prompt(step.text);
            // Saved whole and restored after the load, so that clearing the snap flag affects this
            // step alone.
            const DWORD flags = PreferFlags;
            PreferFlags &= ~kPreferSnapToImage;
            // The prompt is a local object, so the earlier service must be back in place before
            // this block ends, or the process would keep using a destroyed one.
            qlm::IPromptService& previous = qlm::PromptService();
            qlm::SetPromptService(&prompt);
            doc.OnLoadImage();
            qlm::SetPromptService(&previous);
            PreferFlags = flags;
        } else if (step.option == "--name") {
            if (!doc.GetCell(v[0]))
                return Fail("doc", "no such cell", std::to_string(v[0]).c_str());
            // An empty name leaves the old one, as the name edit does.
            const UINT refused = step.text.empty() ? 0 : doc.RenameCell(v[0], step.text);
            // A refusal is printed with the cell and the message number, and the run goes on with
            // the next step.
            if (refused) std::printf("refused %d %u\n", v[0], refused);
        } else if (step.option == "--undo") {
            // A count of 0 or less does nothing.
            for (int n = 0; n < v[0]; ++n) doc.OnEditUndo();
        } else {
            for (int n = 0; n < v[0]; ++n) doc.OnEditRedo();
        }
        // Reached with ok false from the line, crop and resize steps; the others leave it true.
        if (!ok) {
            std::fprintf(stderr, "lmdev doc: %s failed\n", step.option.c_str());
            return 1;
        }
    }

    PrintWorkAndCells(doc);
    // Read after the last step, so these are the texts the menu would show at this point.
    std::printf("undo %s\n", MenuText(doc, kCmdEditUndo).c_str());
    std::printf("redo %s\n", MenuText(doc, kCmdEditRedo).c_str());
    for (int i = 0; i < doc.GetCellCount(); ++i) {
        std::string name;
        doc.GetCell(i)->GetFileName(&name, FALSE);
        std::printf("name %d %s\n", i, name.c_str());
    }
    return 0;
}

} // namespace lmdev
