// Handing out the listed files of a hosted walk one at a time, with the
// question before each file and the switch into the automatic run.
#include "slicer_app.h"

#include "files.h"
#include "hosted_dialogs.h"
#include "launch_mode.h"
#include "main_frame.h"
#include "prefer_settings.h"
#include "temp_files.h"
#include "widget_services.h"

#include <optional>

namespace {

// A missing entry and an empty one both come back as an empty string, and the walk below takes
// that as the end of the list. An empty entry in the middle therefore hides the ones after it.
std::string ListEntry(const std::string& list, int index) {
    const std::optional<std::string> item = GetListItem(list, index, '|');
    return item ? *item : std::string();
}

} // namespace

// m_listCursor is the index of the next entry to hand out, and -1 means the walk is over. TRUE
// sets out and moves the cursor past that entry. FALSE leaves out untouched and has two meanings:
// the walk has ended, with the cursor at -1, or the run has just turned automatic, with LaunchMode
// changed and the cursor still on the current entry.
BOOL CQSlicerApp::GetNextListedFile(std::string& out) {
    // Only modes with a bit in the low byte walk the list: 16 passes, while 256 and 8192 mask to 0
    // and end it here.
    if ((LaunchMode & 0xFF) == 0 || m_listCursor < 0) {
        m_listCursor = -1;
        return FALSE;
    }
    const bool urlBatch = LaunchMode == kLaunchUrlBatch;
    for (;;) {
        // The exchange file of the entry before is done with, read or skipped.
        if (LaunchMode == kLaunchPluginBatch && m_listCursor > 0)
            qlm::DeleteHandoverFile(ListEntry(m_listedFiles, m_listCursor - 1));

        const std::string entry = ListEntry(m_listedFiles, m_listCursor);
        if (entry.empty()) {
            m_listCursor = -1;
            return FALSE;
        }
        // The entry at index 0 goes out unasked, except in a context menu run with a second entry:
        // "a|b" asks before a, "a" alone does not.
        bool ask = m_listCursor > 0 ||
                   (LaunchMode == kLaunchContextMenu && !ListEntry(m_listedFiles, 1).empty());
        // A cleared ask bit or an automatic mode overrules the choice above, whatever the
        // position.
        if (!(m_barState & kBarStateAskEachFile) || LaunchMode == kLaunchAutoBatch ||
            LaunchMode == kLaunchAutoUrlBatch)
            ask = false;
        if (!ask) {
            ++m_listCursor;
            out = entry;
            return TRUE;
        }

        // The dialog's settings button edits the running batch's settings.
        if (urlBatch) {
            UrlBatchStore.data = m_urlBatchData;
            UrlBatchStore.flag = m_urlBatchFlag;
        } else {
            BatchStore.data = m_batchData;
            BatchStore.flag = m_batchFlag;
            BatchStore.sliceFile = m_sliceFile;
        }
        std::string shown = entry;
        // A plugin batch lists exchange files, so the question shows the display name at the same
        // index; both lists must stay in step.
        if (LaunchMode == kLaunchPluginBatch) shown = ListEntry(m_displayNames, m_listCursor);
        else if (urlBatch && !(m_urlBatchFlag & kUrlBatchLocalPage)) shown = GetFileNamePart(entry);
        BOOL switchToAutomatic = FALSE;
        CMainFrame* frame = GetMainFrame();
        const int answer = qlm::HostedDialogs().RunContinueBatch(
            frame ? qlm::HwndFromWidget(frame) : nullptr, shown, &switchToAutomatic);

        // With the cursor at -1, later calls stop at the first test.
        if (answer == kContinueNoToAll) {
            m_listCursor = -1;
            return FALSE;
        }
        // Skipping moves on inside the loop, so in a plugin batch the next pass deletes the
        // skipped entry's exchange file.
        if (answer == kContinueNo) {
            ++m_listCursor;
            continue;
        }
        // An answer other than the three named ones stops the questions for the rest of the walk.
        // Without the switch, the current entry is still handed out below.
        if (answer != kContinueYes) {
            m_barState &= ~kBarStateAskEachFile;
            if (switchToAutomatic) {
                // What the dialog left in the store must become the running batch's settings
                // before the preferences are derived from them.
                if (urlBatch) {
                    m_urlBatchData = UrlBatchStore.data;
                    m_urlBatchFlag = UrlBatchStore.flag;
                    CopyBatchDefaultsToPreferences(m_urlBatchFlag, m_urlBatchData.jpegPreset,
                                              m_urlBatchData.gifPreset, m_urlBatchData.pngPreset);
                    PreferFlags |= 0x80;
                    LaunchMode = kLaunchAutoUrlBatch;
                } else {
                    m_batchData = BatchStore.data;
                    m_batchFlag = BatchStore.flag;
                    m_sliceFile = BatchStore.sliceFile;
                    CopyBatchDefaultsToPreferences(m_batchFlag, m_batchData.jpegPreset,
                                              m_batchData.gifPreset, m_batchData.pngPreset);
                    // Both bits are cleared before they are set from the batch flag, so an earlier
                    // preference cannot survive the switch.
                    PreferFlags &= ~kPreferImageSubfolder;
                    if (m_batchFlag & kBatchImagesSubfolder) PreferFlags |= kPreferImageSubfolder;
                    PreferFlags &= ~DWORD(0x80);
                    if (m_batchFlag & kBatchNoHtmlUnsliced) PreferFlags |= 0x80;
                    LaunchMode = kLaunchAutoBatch;
                }
                // The automatic run starts at this entry.
                return FALSE;
            }
        }
        ++m_listCursor;
        out = entry;
        return TRUE;
    }
}
