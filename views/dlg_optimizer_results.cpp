// The optimiser pane's results: the history kept per cell with its window,
// the test series, compress to size and saving the written file under
// another name.
#include "dlg_optimizer.h"

#include "aik_image.h"
#include "cell_image_holder.h"
#include "cell_opti.h"
#include "dlg_image_history.h"
#include "files.h"
#include "frame_list.h"
#include "icon_button.h"
#include "message.h"
#include "opt_history.h"
#include "optimize_result.h"
#include "optimized_writer.h"
#include "preset_manager.h"
#include "prompt_service.h"
#include "q32comm.h"
#include "series_dialogs.h"
#include "size_search.h"
#include "slicer_doc.h"
#include "test_series.h"
#include "trial_progress_dlg.h"
#include "ui_settings.h"
#include "widget_services.h"

#include <QApplication>
#include <QCursor>
#include <QPushButton>

namespace {

constexpr UINT kMsgOptimizeFailed = 20020;
constexpr UINT kMsgSaveAsFailed = 20077;
constexpr UINT kCopyFailed = 13000; // common library
// The output format (0 JPEG, 1 GIF, 2 PNG) is added to this id, so a PNG file takes its filters
// from 10075 + 2 = 10077. The three strings must therefore keep consecutive ids in that order.
constexpr UINT kSaveAsFilters = 10075; // JPEG; GIF and PNG follow
constexpr UINT kSaveAsTitle = 10078;
constexpr int kSaveAsFolderKind = 14;
constexpr int kMenuHistory = 5;
constexpr int kPngTrueColourKind = 0;

// The static lives inside the function, so it exists by the first call whatever the start-up
// order. It is empty until SetSeriesObserver fills it, which is why RunTestSeries tests it before
// calling.
CDlgOptimizer::SeriesObserver& Observer() {
    static CDlgOptimizer::SeriesObserver observer;
    return observer;
}

// Holds the wait cursor for a scope.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so scopes may nest as long as each push has its own
    // pop. A copy would pop twice for one push, hence the deleted copy operations.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// An icon button keeps its own state; other buttons the window's.
void EnableButton(QWidget* button, bool enable) {
    if (auto* icon = qobject_cast<CIconButton*>(button)) {
        // The widget itself stays enabled for Qt and only the button's own state changes. A null
        // button fails the cast and the test below, so it is skipped.
        icon->setEnabled(true);
        icon->Enable(enable ? TRUE : FALSE);
    } else if (button) {
        button->setEnabled(enable);
    }
}

// Finds the preset that matches an option block; the bytes must be a block of the given format,
// since the format alone decides how they are decoded. Without a preset manager the answer is 0.
int PresetOf(int format, const BYTE* bytes) {
    const CPresetManager* presets = GetPresetManager();
    if (!presets)
        return 0;
    switch (format) {
    case 0: return presets->FindJpegPreset(JpegOptions::FromBytes(bytes));
    case 1: return presets->FindGifPreset(GifOptions::FromBytes(bytes));
    default: return presets->FindPngPreset(PngOptions::FromBytes(bytes));
    }
}

std::string OwnText(UINT id) {
    const char* text = qlm::LoadOwnString(id);
    // A std::string must not be built from a null pointer, so a string that did not load becomes
    // empty text.
    return text ? text : "";
}

} // namespace

void CDlgOptimizer::SetSeriesObserver(SeriesObserver observer) { Observer() = std::move(observer); }

// TRUE means only that the command belongs to the results. A handler that returned early, for
// example without a current item, still counts as handled.
BOOL CDlgOptimizer::HandleResultCommand(UINT id) {
    switch (id) {
    case kOptShowHistory: OnShowHistory(); break;
    case kOptAddToHistory: OnAddToHistory(); break;
    case kOptClearHistory: OnClearHistory(); break;
    case kOptSmallerButton: OnHistoryStep(FALSE); break;
    case kOptLargerButton: OnHistoryStep(TRUE); break;
    case kOptHistoryButton: OnHistoryMenu(); break;
    case kOptBatchButton: OnTestSeries(); break;
    case kOptSaveButton: OnSaveAs(); break;
    default: return FALSE;
    }
    return TRUE;
}

// History ---------------------------------------------------------------------------------

std::vector<std::unique_ptr<CObject>>* CDlgOptimizer::HistoryParts() const {
    // Callers change the history in place through this pointer, so it is fetched anew for each
    // command instead of being kept while the current item may change. Null means there is no item
    // or it gives no parts list.
    CFrameItem* item = nullptr;
    std::vector<std::unique_ptr<CObject>>* parts = nullptr;
    if (!GetCurrentFrameItem(&item) || !item->GetParts(&parts))
        return nullptr;
    return parts;
}

BOOL CDlgOptimizer::HasWrittenFile() const {
    CFrameItem* item = nullptr;
    return GetCurrentFrameItem(&item) && !item->IsFileEmpty() && item->GetFileSize() >= 0;
}

BOOL CDlgOptimizer::HasHistory() const {
    const auto* parts = HistoryParts();
    return parts && !HistoryRecords(*parts).empty();
}

void CDlgOptimizer::RefreshResultButtons() {
    CFrameItem* item = nullptr;
    // The item pointer may be used only after GetCurrentFrameItem succeeds; the flag carries that
    // check to the size below, which falls back to -1.
    const bool complete = GetCurrentFrameItem(&item) && !item->IsIncomplete();
    const auto* parts = HistoryParts();
    const int size = complete ? item->GetFileSize() : -1;
    // The searches need somewhere to put the record they find, but only their result matters here:
    // a button is enabled exactly when its search succeeds. OnHistoryStep repeats the same search
    // for the click.
    COptimizeResult* nearest = nullptr;
    EnableButton(Control(kOptSmallerButton), parts && FindNearestLowerKey(size, *parts, &nearest));
    EnableButton(Control(kOptLargerButton), parts && FindNearestHigherKey(size, *parts, &nearest));
    EnableButton(Control(kOptSaveButton), HasWrittenFile());
    EnableButton(Control(kOptBatchButton), complete);
    EnableButton(Control(kOptHistoryButton), complete);
}

void CDlgOptimizer::OnAddToHistory() {
    CFrameItem* item = nullptr;
    CQAikImage* image = nullptr;
    auto* parts = HistoryParts();
    // The order of these tests matters: item is null until GetCurrentFrameItem fills it, and image
    // until GetFileImage does. The frame count is checked because the record is made from frame 0.
    if (!parts || !HasWrittenFile() || !GetCurrentFrameItem(&item) || !item->GetSettings() ||
        !item->GetFileImage(&image) || !image || image->GetFrameCount() < 1)
        return;
    AddHistoryRecord(parts, MakeResultRecord(*item->GetSettings(), *image->GetFrame(0),
                                             item->GetFileSize()));
    RefreshResultButtons();
}

void CDlgOptimizer::OnClearHistory() {
    if (auto* parts = HistoryParts()) {
        // The parts list can hold objects of other classes, so only result records are removed;
        // null entries stay. Erasing an entry destroys its record, so pointers obtained earlier
        // from HistoryRecords must not be used afterwards.
        std::erase_if(*parts, [](const std::unique_ptr<CObject>& part) {
            return part && part->IsKindOf(QLM_RUNTIME_CLASS(COptimizeResult));
        });
    }
    RefreshResultButtons();
}

void CDlgOptimizer::OnHistoryStep(BOOL larger) {
    CFrameItem* item = nullptr;
    const auto* parts = HistoryParts();
    if (!parts || !GetCurrentFrameItem(&item))
        return;
    COptimizeResult* record = nullptr;
    // The search key is the size of the current file, not a remembered position in the history.
    // Each step therefore starts from whatever was written last, including a file made by other
    // means than a history step.
    const int size = item->GetFileSize();
    if (larger ? FindNearestHigherKey(size, *parts, &record) : FindNearestLowerKey(size, *parts, &record))
        ApplyResult(*record);
}

void CDlgOptimizer::OnHistoryMenu() {
    if (m_frame)
        m_frame->PopupMenu(kMenuHistory, QCursor::pos(), 0);
}

int CDlgOptimizer::ChooseResult(const std::vector<const COptimizeResult*>& records) {
    CFrameItem* item = nullptr;
    CQAikImage* piece = nullptr;
    // The first frame of the source piece is the window's backdrop, so without one the window is
    // not opened and the answer is the same as for no choice.
    if (!GetCurrentFrameItem(&item) || !item->GetSourcePiece(&piece) || !piece ||
        piece->GetFrameCount() < 1)
        return -1;
    HistoryWindowRun run;
    run.parent = window();
    run.records = records;
    run.backdrop = piece->GetFrame(0);
    // Width and height go in as the last used size and are read back after the window closes. They
    // are stored even when the user chose nothing.
    run.width = int(UiSettings.historyDialogWidth);
    run.height = int(UiSettings.historyDialogHeight);
    const BOOL ok = RunHistoryWindow(run);
    UiSettings.historyDialogWidth = LONG(run.width);
    UiSettings.historyDialogHeight = LONG(run.height);
    // The index is checked against the list before a caller uses it: with three records 0 to 2
    // pass, while 3 or a cancelled window gives -1.
    return ok && run.chosen >= 0 && run.chosen < int(records.size()) ? run.chosen : -1;
}

void CDlgOptimizer::OnShowHistory() {
    const auto* parts = HistoryParts();
    if (!parts)
        return;
    const std::vector<COptimizeResult*> history = HistoryRecords(*parts);
    if (history.empty())
        return;
    // This is a copy of the pointers only, in the same order, so the chosen index fits it. The
    // records still belong to the item's parts list and must stay there until ApplyResult returns.
    const std::vector<const COptimizeResult*> records(history.begin(), history.end());
    const int chosen = ChooseResult(records);
    if (chosen >= 0)
        ApplyResult(*records[std::size_t(chosen)]);
}

BOOL CDlgOptimizer::ApplyResult(const COptimizeResult& record) {
    CCellOpti* settings = GetCurrentCellOpti();
    // The format decides how the option bytes are decoded and which setter runs, so a value
    // outside 0 to 2 is refused before anything in the settings changes.
    if (!settings || record.m_format < 0 || record.m_format > 2)
        return FALSE;
    const WaitCursor wait;
    const BYTE* bytes = record.m_options.data();
    LOGPALETTE palette;
    // A record with its own palette passes that palette and its name on with preset 0; otherwise
    // both pointers are null and the preset is looked up from the options. The pointers lead to
    // the local palette and to the record, so they hold only during this call.
    const bool custom = RecordPalette(record, &palette) != FALSE;
    const char* name = custom ? record.m_paletteName.c_str() : nullptr;
    const LOGPALETTE* block = custom ? &palette : nullptr;
    const int preset = custom ? 0 : PresetOf(record.m_format, bytes);
    BOOL applied = FALSE;
    settings->format = record.m_format;
    if (record.m_format == 0) {
        const JpegOptions jpeg = JpegOptions::FromBytes(bytes);
        // The preset is looked up directly because the shared value is 0 whenever the record
        // yields a palette, and a JPEG setter takes no palette.
        applied = SetJpegOptions(&jpeg, PresetOf(0, bytes));
    } else if (record.m_format == 1) {
        const GifOptions gif = GifOptions::FromBytes(bytes);
        // The palette edits are stored before the setter runs, so that it already finds the
        // record's edits in the settings.
        settings->m_palEdits.Assign(record.m_paletteEdits);
        applied = SetGifOptions(&gif, preset, name, block);
    } else {
        const PngOptions png = PngOptions::FromBytes(bytes);
        // A true-colour PNG has no palette, so the edits the cell already has are left as they
        // are.
        if (png.kind != kPngTrueColourKind)
            settings->m_palEdits.Assign(record.m_paletteEdits);
        applied = SetPngOptions(&png, preset, name, block);
    }
    RefreshPanel();
    return applied;
}

// Test series -------------------------------------------------------------------------------

void CDlgOptimizer::OnTestSeries() {
    // The current format selects the dialog, which fills the series; any format other than 0 and 1
    // is treated as PNG. The series runs only when the dialog was confirmed.
    CCellOpti* settings = m_list->GetCurrentSettings();
    if (!settings)
        return;
    qlm::engine::CTestSeries series;
    const HWND owner = qlm::HwndFromWidget(window());
    BOOL ok = FALSE;
    if (settings->format == 0)
        ok = qlm::engine::RunQualityTestDialog(&series, owner);
    else if (settings->format == 1)
        ok = qlm::engine::RunColorTestDialog(&series, owner);
    else
        ok = qlm::engine::RunPngTestDialog(settings->pngOptions.kind, &series, owner);
    if (ok)
        RunTestSeries(&series);
    // The focus goes back to the button after a cancelled dialog as well as after a series.
    Control(kOptBatchButton)->setFocus();
}

// Makes one trial image per step of the series, keeps a record of each and lets the user choose
// one to apply. TRUE means the results were offered, even if none was chosen; FALSE means a
// missing input, a failed trial or no results.
BOOL CDlgOptimizer::RunTestSeries(qlm::engine::CTestSeries* series) {
    CFrameItem* item = nullptr;
    CQAikImage* image = nullptr;
    CQAikImage* piece = nullptr;
    if (!series || !GetCurrentFrameItem(&item) || !item->GetSettings() ||
        !item->GetOriginalImage(&image) || !item->GetSourcePiece(&piece))
        return FALSE;
    // These own the records while the history window and ApplyResult work with plain pointers to
    // them, so the vector must outlive both.
    std::vector<std::unique_ptr<COptimizeResult>> results;
    bool failed = false;
    {
        // The inner scope ends the wait cursor and the progress dialog before a message or the
        // history window appears.
        const WaitCursor wait;
        RECT rect;
        item->GetDisplayRect(&rect);
        series->Bind(item->GetSettings());
        CTrialProgressDlg progress;
        progress.ShowSeries(series->GetCount(), this);
        CCellOpti* trial = nullptr;
        while (series->Next(&trial)) {
            progress.SetStep(series->GetPosition());
            // Stopping is not a failure: the results so far are kept, so a stop after three
            // finished trials still offers those three.
            if (progress.PumpMessages())
                break;
            CQAikImage* made = nullptr;
            int size = 0;
            if (qlm::engine::MakeOptimizedPreview(trial, item->GetEmphasisArea(), &rect, image,
                                                  piece, &made, &size) != 1 ||
                !made) {
                // One failed trial discards the whole series, including the results already made;
                // the message follows once the progress dialog is closed.
                failed = true;
                break;
            }
            // Takes ownership of the trial image, which is freed at the end of each round; only
            // the record is kept.
            const std::unique_ptr<CQAikImage> result(made);
            std::unique_ptr<COptimizeResult> record;
            if (result->GetFrameCount() > 0)
                record = MakeResultRecord(*trial, *result->GetFrame(0), size);
            // A trial without a record ends the series quietly, and the earlier results are still
            // offered.
            if (!record)
                break;
            results.push_back(std::move(record));
            if (Observer())
                Observer()(progress, int(results.size()));
            // Tested after the record is added, so the list reaches the limit but never passes it.
            if (int(results.size()) >= kMaxResultRecords)
                break;
        }
        progress.Close();
    }
    if (failed) {
        if (m_frame)
            m_frame->ShowMessage(kMsgOptimizeFailed);
        return FALSE;
    }
    if (results.empty())
        return FALSE;
    const std::vector<const COptimizeResult*> records = [&] {
        std::vector<const COptimizeResult*> out;
        for (const auto& r : results)
            out.push_back(r.get());
        return out;
    }();
    const int chosen = ChooseResult(records);
    if (chosen >= 0)
        ApplyResult(*records[std::size_t(chosen)]);
    return TRUE;
}

// Compress to size ---------------------------------------------------------------------------

int CDlgOptimizer::CompressToSize() {
    CFrameItem* item = nullptr;
    CQAikImage* image = nullptr;
    CQAikImage* piece = nullptr;
    if (!GetCurrentFrameItem(&item) || !item->GetSettings())
        return 0;
    CCellOpti* settings = item->GetSettings();
    // An incomplete item has no usable original size, and -1 is handed to the dialog instead.
    const long long original = item->IsIncomplete() ? -1 : item->GetOriginalFileSize();
    const long long target =
        qlm::engine::ShowCompressBySizeDialog(original, qlm::HwndFromWidget(window()));
    // A target of 0 or less ends the command without a message, before any search is set up.
    if (target <= 0 || !item->GetOriginalImage(&image) || !item->GetSourcePiece(&piece))
        return 0;
    BOOL found = FALSE;
    bool stopped = false;
    {
        const WaitCursor wait;
        CTrialProgressDlg progress;
        progress.ShowSizeSearch(this);
        RECT rect;
        item->GetDisplayRect(&rect);
        qlm::engine::CSizeSearch search;
        if (search.Init(settings, item->GetEmphasisArea(), &rect, image, piece, &progress)) {
            search.SetTarget(target);
            std::string written;
            // The path of the file already written, if the item has one, is given to the search
            // before it runs, after the target is set.
            if (item->GetFilePath(&written))
                search.TakeStartFromFile(written.c_str());
            found = qlm::engine::OptimizeToSize(&search);
        }
        // The stop state is read while the dialog is still open, because it decides later whether
        // a missing result is reported.
        stopped = progress.IsStopped();
        progress.Close();
        if (found) {
            CSaveJob job;
            // Finding a size is not enough: the result must also be taken from the search and
            // loaded into the item. If either step fails, found turns FALSE and the command ends
            // as a failure.
            found = search.TakeResult(&job.image, &job.source, &job.path) && item->LoadResult(&job);
        }
    }
    if (!found) {
        // A search the user stopped ends without a message; every other failure is reported.
        if (!stopped && m_frame)
            m_frame->ShowMessage(kMsgOptimizeFailed);
        return 0;
    }
    if (CQSlicerDoc* doc = PaneDocument())
        doc->SetModifiedFlag(TRUE);
    settings->RefreshPresetIndex();
    // The new file is already loaded at this point, so a failed palette hand-over is only
    // reported; the refresh goes on and the method still returns 1.
    if (!ShowResultPalette() && m_frame)
        m_frame->ShowMessage(kMsgOptimizeFailed);
    RefreshOptimizedSide(m_list->GetCurrent());
    RefreshControls();
    RefreshPanel();
    return 1;
}

// Save as ---------------------------------------------------------------------------------

void CDlgOptimizer::OnSaveAs() {
    CFrameItem* item = nullptr;
    std::string written;
    // Save as copies the file already written and optimises nothing again, so it needs that file
    // and its path.
    if (!HasWrittenFile() || !GetCurrentFrameItem(&item) || !item->GetSettings() ||
        !item->GetFilePath(&written))
        return;
    const int format = item->GetSettings()->format;
    qlm::FileDialogRequest request;
    request.owner = qlm::HwndFromWidget(window());
    request.save = true;
    request.title = OwnText(kSaveAsTitle);
    request.filters = qlm::ParseFilterList(OwnText(kSaveAsFilters + UINT(format)));
    request.defaultExtension = CCellOpti::FormatExtension(format);
    request.overwritePrompt = true;
    request.pathMustExist = true;
    if (const std::string* folder = LastFolder(kSaveAsFolderKind))
        request.initialFolder = *folder;
    const std::string chosen = qlm::PromptService().FileDialog(request);
    if (chosen.empty())
        return;
    // The folder is remembered as soon as a name is chosen, so the next dialog starts there even
    // if the copy fails.
    if (std::string* folder = LastFolder(kSaveAsFolderKind))
        qfdSplitPathname(chosen, nullptr, folder);
    const std::string target = SaveAsTarget(chosen, format);
    // Choosing the item's own file leaves nothing to copy, so the method ends without a message.
    if (target == written)
        return;
    if (!CopyFileClearReadOnly(written, target, FALSE, FALSE))
        ShowMessageBox(nullptr, kMsgSaveAsFailed, kCopyFailed, 0, 0, 0, 0, FALSE);
}
