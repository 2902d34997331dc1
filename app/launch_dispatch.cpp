// The launch-mode dispatch at the end of start-up, the named mutexes of the
// hosted modes, and the readers of the registry hand-over records that the
// first copy, the shell extension and the image-browser extension leave.
#include "slicer_app.h"

#include "batch_slicer_preset.h"
#include "browsers.h"
#include "command_ids.h"
#include "doc_preset_item.h"
#include "files.h"
#include "launch_mode.h"
#include "launch_mutex.h"
#include "main_frame.h"
#include "message.h"
#include "named_mutex.h"
#include "prefer_settings.h"
#include "q32comm.h"
#include "registry.h"
#include "secret.h"
#include "slicer_view.h"
#include "temp_files.h"
#include "widget_services.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>


namespace {

// A failure is reported as module, sub code and step number. Both batch readers use 101 and the
// file-list reader 103, so a step number has meaning only beside its sub code.
constexpr int kModuleHandover = 1002;
constexpr int kSubBatch = 101;
constexpr int kSubFileList = 103;
// The longest list file taken: far more paths than any batch holds.
constexpr std::uintmax_t kMaxListFileBytes = 64u << 20;

// The slots index both arrays below, so a new one needs its name at the same position in
// kMutexNames and must stand before kSlotCount, which gives the arrays their size.
enum MutexSlot { kPluginSlot, kBatchSlot, kUrlBatchSlot, kWebEditorSlot, kSlotCount };
constexpr const char* kMutexNames[kSlotCount] = {"qlmplugin_mutext", "qlmbatch_mutext",
                                                 "qlmurlbatch_mutext", "qlmfpplugin_mutext"};
// A filled slot means this copy holds that mutex, until CloseLaunchMutexes empties it.
std::unique_ptr<qlm::NamedMutex> g_mutexes[kSlotCount];

int OpenLaunchMutex(MutexSlot slot) {
    // A second request for a mutex this copy already holds succeeds at once and does not go
    // through Create again, where the name would already exist.
    if (g_mutexes[slot]) return 0;
    bool existed = false;
    auto mutex = qlm::NamedMutex::Create(kMutexNames[slot], true, &existed);
    if (!mutex) return -1;
    // The other copy keeps running; its handle is not ours to keep.
    if (existed) return 1;
    g_mutexes[slot] = std::move(mutex);
    return 0;
}

// The hand-over key, closed and deleted whatever the reader's outcome.
class HandoverKey {
public:
    // Only the key's name is built here; the registry is not touched yet. The digits have to pass
    // IsHandoverNumber first, since the destructor deletes whatever key the name stands for.
    explicit HandoverKey(std::string digits) : m_name(qlm::HandoverKeyName(digits)) {}
    // The delete does not depend on Open having worked, so a record that could not be opened is
    // not left for a later start. The handle is closed before its key is removed.
    ~HandoverKey() {
        if (m_key) RegCloseKey(m_key);
        DeleteProductSubkey(m_name.c_str(), TRUE);
    }
    // A copy would close the same handle and delete the same key a second time.
    HandoverKey(const HandoverKey&) = delete;
    HandoverKey& operator=(const HandoverKey&) = delete;
    bool Open() { return (m_key = OpenProductKey(m_name.c_str(), TRUE)) != nullptr; }
    HKEY Get() const { return m_key; }

private:
    std::string m_name;
    HKEY m_key = nullptr;
};

// Reads the whole list file; FALSE after recording the failing step.
BOOL ReadListFile(const std::string& path, int sub, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ReportError(4004, kModuleHandover, sub, 8, path.c_str());
        return FALSE;
    }
    // The size is found by seeking to the end; tellg gives -1 when that fails, which the test
    // below catches.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        ReportError(4004, kModuleHandover, sub, 9, path.c_str());
        return FALSE;
    }
    // The limit is 64 x 1048576 = 67108864 bytes, and a file of exactly that size still passes.
    // Testing before the string is allocated keeps a huge file from taking the memory.
    if (std::uintmax_t(size) > kMaxListFileBytes) {
        ReportError(1001, kModuleHandover, sub, 10);
        return FALSE;
    }
    in.seekg(0, std::ios::beg);
    std::string text(size_t(size), '\0');
    // A file that yields fewer bytes than measured is an error, not a shorter list. The output
    // string is assigned only after this, so a failed read leaves the caller's list as it was.
    if (!in.read(text.data(), size) || in.gcount() != size) {
        ReportError(4020, kModuleHandover, sub, 11, path.c_str());
        return FALSE;
    }
    *out = std::move(text);
    return TRUE;
}

// The number names a registry key to read and delete: only the six digits
// that the writers make are taken, never a path.
bool IsHandoverNumber(const std::string& digits) {
    // "004217" passes; "4217" is too short and "12a456" has a letter.
    return digits.size() == 6 && digits.find_first_not_of("0123456789") == std::string::npos;
}

// Deletes a hand-over list file when the reader ends, whatever the outcome.
struct ListFileGuard {
    // Held by reference, so the string has to outlive the guard; the readers pass their own
    // parameter.
    const std::string& path;
    ~ListFileGuard() { qlm::DeleteHandoverFile(path); }
};

// The steps both batch readers start with: the hand-over number, the list
// file, then the key's data block (of exactly its size) and flag word. Null
// after recording the failing step; the key is deleted when the result goes.
template <std::size_t N>
std::unique_ptr<HandoverKey> OpenBatchRecord(const std::string& ipcNumber,
                                             const std::string& listFile, const char* dataName,
                                             BYTE (&data)[N], const char* flagName,
                                             DWORD* flag) {
    // Nothing may be built from the number before this check: a malformed one returns without a
    // HandoverKey, and so without any key being deleted.
    if (!IsHandoverNumber(ipcNumber)) {
        ReportError(3200, kModuleHandover, kSubBatch, 1);
        return nullptr;
    }
    // Created before the list file is looked at, so that a record whose list file is missing is
    // still removed.
    auto key = std::make_unique<HandoverKey>(ipcNumber);
    if (listFile.empty() || !FileExists(listFile)) {
        ReportError(3200, kModuleHandover, kSubBatch, 1);
        return nullptr;
    }
    if (!key->Open()) {
        ReportError(20076, kModuleHandover, kSubBatch, 2);
        return nullptr;
    }
    if (!ReadBinaryValue(key->Get(), dataName, data, DWORD(N))) {
        ReportError(20076, kModuleHandover, kSubBatch, 3);
        return nullptr;
    }
    // The flag word is stored lowest byte first and put together by shifts, independent of the
    // machine's byte order: 01 02 00 00 gives 1 + 2 x 256 = 513. The caller's flag is written only
    // after every step has succeeded.
    BYTE flagBytes[4];
    if (!ReadBinaryValue(key->Get(), flagName, flagBytes, 4)) {
        ReportError(20076, kModuleHandover, kSubBatch, 4);
        return nullptr;
    }
    *flag = DWORD(flagBytes[0]) | DWORD(flagBytes[1]) << 8 | DWORD(flagBytes[2]) << 16 |
            DWORD(flagBytes[3]) << 24;
    // The key is handed back open because the batch readers fetch further values from it; it is
    // deleted when their pointer goes out of scope.
    return key;
}

// Turns the result of the mutex functions into a recorded error: -1 (not created) becomes step 301
// and 1 (another copy holds it) step 201. Only 0 lets the reader go on.
BOOL ReadMutexStep(int result, int sub) {
    if (result == -1) {
        ReportError(1001, kModuleHandover, sub, 301);
        return FALSE;
    }
    if (result == 1) {
        ReportError(20092, kModuleHandover, sub, 201);
        return FALSE;
    }
    return TRUE;
}

} // namespace

// These four return 0 when this copy holds the mutex, 1 when another copy has it and -1 when it
// could not be created.
int OpenPluginMutex() { return OpenLaunchMutex(kPluginSlot); }
int OpenBatchMutex() { return OpenLaunchMutex(kBatchSlot); }
int OpenUrlBatchMutex() { return OpenLaunchMutex(kUrlBatchSlot); }
int OpenWebEditorMutex() { return OpenLaunchMutex(kWebEditorSlot); }

void qlm::CloseLaunchMutexes() {
    for (auto& mutex : g_mutexes) mutex.reset();
}

// Returns FALSE in every case so that a caller can fail and leave in one statement. Callers pass
// errorInfo TRUE when a reader has recorded the cause, and FALSE with a detailId when they name
// the cause themselves.
BOOL CQSlicerApp::FailLaunch(UINT textId, UINT detailId, BOOL errorInfo) {
    m_failure = StartupFailure{textId, 0, 0, 0};
    // The hidden frame carries the box, so that the common library's box can
    // show the detail that the reader recorded.
    ShowMessageBox(qlm::HwndFromWidget(GetMainFrame()), textId, detailId, 0, 0, 0, 0, errorInfo);
    m_startupFailed = 1;
    return FALSE;
}

BOOL CQSlicerApp::DispatchLaunchMode(CLaunchCommandLine& cmdInfo) {
    const int mode = cmdInfo.m_parseMode;
    if (mode < kParsePlain || mode > kParsePluginBatch) return Fail(20079, 0, 0, 0);

    c32ResetDLLErrInfo();
    // The frame and the first empty document, hidden.
    SetShowCommand(kShowHide);
    // The show command is set to hidden only around this call and put back right after, so that
    // the branches below decide when the frame appears.
    OnFileNew();
    SetShowCommand(kShowDefault);
    CMainFrame* frame = GetMainFrame();
    if (!frame) return Fail(0, 0, 0, 0);
    if (qlm::WindowService() == &qlm::WidgetWindows())
        qlm::WidgetWindows().SetMainWidget(frame);

    switch (mode) {
    case kParsePlain:
    case kParseOpenFile:
        ShowMainFrame(TRUE, TRUE);
        // A path that does not exist is no failure: the program stays open with the empty document
        // made above.
        if (mode == kParseOpenFile && FileExists(cmdInfo.m_fileName)) {
            // The document has shown its own message.
            if (!OpenDocumentFile(cmdInfo.m_fileName)) return Fail(0, 0, 0, 0);
        }
        frame->DragAcceptFiles(TRUE);
        return TRUE;
    case kParseBatch:
    case kParseAutoBatch: {
        const bool automatic = mode == kParseAutoBatch;
        LaunchMode = automatic ? kLaunchAutoBatch : kLaunchBatch;
        if (!ReadBatchHandover(cmdInfo.m_ipcNumber, cmdInfo.m_listFile))
            return FailLaunch(20075, 0, TRUE);
        // This must follow the reader, which overwrites m_batchFlag with the recorded word. The
        // mode from the command line has the last say on the automatic bit, though the reader
        // itself has already acted on the recorded one.
        if (automatic) m_batchFlag |= kBatchAutomatic;
        else m_batchFlag &= ~kBatchAutomatic;
        frame->PostCommand(automatic ? kCmdStartAutoBatch : kCmdRunBatch);
        return TRUE;
    }
    case kParseUrlBatch:
    case kParseAutoUrlBatch: {
        const bool automatic = mode == kParseAutoUrlBatch;
        LaunchMode = automatic ? kLaunchAutoUrlBatch : kLaunchUrlBatch;
        // The same sequence as for the file batch, with its own flag word, settings and mutex.
        if (!ReadUrlBatchHandover(cmdInfo.m_ipcNumber, cmdInfo.m_listFile))
            return FailLaunch(20133, 0, TRUE);
        if (automatic) m_urlBatchFlag |= kUrlBatchAutomatic;
        else m_urlBatchFlag &= ~kUrlBatchAutomatic;
        frame->PostCommand(automatic ? kCmdStartAutoUrlBatch : kCmdRunUrlBatch);
        return TRUE;
    }
    case kParseContextMenu:
    case kParseImageBrowser:
        LaunchMode = mode == kParseContextMenu ? kLaunchContextMenu : kLaunchImageBrowser;
        // The list is read before the frame is shown, so a failed hand-over leaves before
        // ShowMainFrame is called.
        if (!ReadFileListHandover(cmdInfo.m_ipcNumber)) return FailLaunch(20080, 0, TRUE);
        ShowMainFrame(FALSE, TRUE);
        frame->PostCommand(kCmdOpenListedFiles);
        return TRUE;
    case kParseWebEditor: {
        LaunchMode = kLaunchWebEditor;
        ShowMainFrame(FALSE, TRUE);
        // The mutex comes before the probe, so a second copy is turned away without probing the
        // editor. This branch reads no record, so it names its detail text itself.
        const int running = OpenWebEditorMutex();
        if (running == -1) return FailLaunch(20080, 1001, FALSE);
        if (running == 1) return FailLaunch(20080, 20094, FALSE);
        const int version = ProbeWebEditor(TRUE);
        // Versions 1, 2 and 3 are accepted; 0 or 4 ends the start with text 20095.
        if (version < 1 || version > 3) return FailLaunch(20080, 20095, FALSE);
        frame->PostCommand(kCmdWebEditorHandover);
        return TRUE;
    }
    case kParsePlugin:
    case kParseFilterPlugin:
        LaunchMode = mode == kParsePlugin ? kLaunchPlugin : kLaunchFilterPlugin;
        ShowMainFrame(FALSE, TRUE);
        // The image is loaded between the two ShowMainFrame calls, so the second, with TRUE, is
        // reached only when there is an image to show.
        if (!ReadExchangeImage(cmdInfo.m_exchangeFile)) return FailLaunch(20080, 0, TRUE);
        ShowMainFrame(TRUE, TRUE);
        if (CQSlicerView* view = frame->GetSlicerView()) {
            view->ShowModeTabs(FALSE);
            view->ShowModeTabs(TRUE);
        }
        return TRUE;
    // The range check at the top leaves only kParsePluginBatch for this label. A new parse mode
    // needs its own case and a wider range there, or it would be run as a plug-in batch.
    default: // kParsePluginBatch
        LaunchMode = kLaunchPluginBatch;
        if (!ReadPluginBatchList(cmdInfo.m_exchangeFile)) return FailLaunch(20080, 0, TRUE);
        ShowMainFrame(FALSE, TRUE);
        frame->PostCommand(kCmdRunPluginBatch);
        return TRUE;
    }
}

BOOL CQSlicerApp::ReadFileListHandover(const std::string& ipcNumber) {
    if (!IsHandoverNumber(ipcNumber)) {
        ReportError(3200, kModuleHandover, kSubFileList, 1);
        return FALSE;
    }
    HandoverKey key(ipcNumber);
    if (!key.Open()) {
        ReportError(20076, kModuleHandover, kSubFileList, 2);
        return FALSE;
    }
    std::string list;
    if (!ReadStringValue(key.Get(), "FileList", list, 0, "")) {
        ReportError(20076, kModuleHandover, kSubFileList, 3);
        return FALSE;
    }
    m_listedFiles = std::move(list);
    // File-list starts share the batch mutex, so they are refused while another copy holds it for
    // a batch, and the other way round.
    if (!ReadMutexStep(OpenBatchMutex(), kSubFileList)) return FALSE;
    m_listCursor = 0;
    return TRUE;
}

BOOL CQSlicerApp::ReadBatchHandover(const std::string& ipcNumber, const std::string& listFile) {
    // The list file goes in every case, like the key.
    const ListFileGuard listGuard{listFile};
    BYTE data[kBatchDataSize];
    const std::unique_ptr<HandoverKey> key =
        OpenBatchRecord(ipcNumber, listFile, "Batch Data", data, "Batch Flag", &m_batchFlag);
    if (!key) return FALSE;
    qlm::UnpackBatchSettings(data, &m_batchData);
    // The mutex is taken before the preferences are changed below, so a start refused here has not
    // altered them.
    if (!ReadMutexStep(OpenBatchMutex(), kSubBatch)) return FALSE;

    CopyBatchDefaultsToPreferences(m_batchFlag, m_batchData.jpegPreset, m_batchData.gifPreset,
                              m_batchData.pngPreset);
    if (m_batchFlag & kBatchAutomatic) {
        // Both sub-folder bits are cleared first so that the user's own setting does not leak into
        // an automatic run. The record can switch the image folder back on; the audio folder stays
        // off.
        PreferFlags &= ~(kPreferImageSubfolder | kPreferAudioSubfolder);
        if (m_batchFlag & kBatchImagesSubfolder) PreferFlags |= kPreferImageSubfolder;
        if (m_batchFlag & kBatchNoHtmlUnsliced) PreferFlags |= 0x80;
        if ((m_batchFlag & kBatchSaveFolder) &&
            !ReadStringValue(key->Get(), "Batch save", BatchStore.batchSave, 0, "")) {
            ReportError(20076, kModuleHandover, kSubBatch, 5);
            return FALSE;
        }
    }
    if (m_batchFlag & kBatchSlice) {
        // The field selects where the slices come from: 1 names a slice file, which must exist,
        // and 2 loads the slicer preset. Other values need nothing more from the record.
        const DWORD how = (m_batchFlag & kBatchSliceHowMask) >> kBatchSliceHowShift;
        if (how == 1) {
            if (!ReadStringValue(key->Get(), "Slice file", m_sliceFile, 0, "")) {
                ReportError(20076, kModuleHandover, kSubBatch, 6);
                return FALSE;
            }
            if (!FileExists(m_sliceFile)) {
                ReportError(3200, kModuleHandover, kSubBatch, 7);
                return FALSE;
            }
        } else if (how == 2 && !LoadBatchSlicerPreset()) {
            ReportError(3200, kModuleHandover, kSubBatch, 12);
            return FALSE;
        }
    }
    // Read last, so m_listedFiles and the cursor change only once all the settings have been
    // accepted.
    if (!ReadListFile(listFile, kSubBatch, &m_listedFiles)) return FALSE;
    m_listCursor = 0;
    return TRUE;
}

BOOL CQSlicerApp::ReadUrlBatchHandover(const std::string& ipcNumber,
                                       const std::string& listFile) {
    // Declared before the key, so on return the registry key is removed first and the list file
    // after it. It also covers the early return for a bad number.
    const ListFileGuard listGuard{listFile};
    BYTE data[kUrlBatchDataSize];
    const std::unique_ptr<HandoverKey> key = OpenBatchRecord(
        ipcNumber, listFile, "URL Batch Data", data, "URL Batch Flag", &m_urlBatchFlag);
    if (!key) return FALSE;
    qlm::UnpackUrlBatchSettings(data, &m_urlBatchData);
    if (!ReadMutexStep(OpenUrlBatchMutex(), kSubBatch)) return FALSE;

    CopyBatchDefaultsToPreferences(m_urlBatchFlag, m_urlBatchData.jpegPreset,
                              m_urlBatchData.gifPreset, m_urlBatchData.pngPreset);
    if (m_urlBatchFlag & kUrlBatchAutomatic) {
        PreferFlags &= ~(kPreferImageSubfolder | kPreferAudioSubfolder);
        PreferFlags |= 0x80;
        if ((m_urlBatchFlag & kUrlBatchSaveFolder) &&
            !ReadStringValue(key->Get(), "URL Batch save", UrlBatchStore.batchSave, 0, "")) {
            ReportError(20076, kModuleHandover, kSubBatch, 5);
            return FALSE;
        }
        // The address is needed only when the page is not a local one, and the account below only
        // for source 1 without a save folder. An absent value therefore fails the start only in
        // the cases that use it.
        if (!(m_urlBatchFlag & kUrlBatchLocalPage)) {
            if (!ReadStringValue(key->Get(), "URL Addr", m_urlAddress, 0, "")) {
                ReportError(20076, kModuleHandover, kSubBatch, 15);
                return FALSE;
            }
            const DWORD source = (m_urlBatchFlag & kUrlBatchSourceMask) >> kUrlBatchSourceShift;
            if (source == 1 && !(m_urlBatchFlag & kUrlBatchSaveFolder)) {
                if (!ReadStringValue(key->Get(), "URL Username", m_urlUserName, 0, "")) {
                    ReportError(20076, kModuleHandover, kSubBatch, 16);
                    return FALSE;
                }
                DWORD type = 0, size = 0;
                std::vector<BYTE> sealed;
                std::optional<std::string> clear;
                // The first query fetches just type and size, so the buffer is allocated only for
                // a binary value of 1 to 4096 bytes.
                if (RegQueryValueEx(key->Get(), "URL Password", &type, nullptr, &size) ==
                        ERROR_SUCCESS &&
                    type == REG_BINARY && size > 0 && size <= 4096) {
                    sealed.resize(size);
                    if (RegQueryValueEx(key->Get(), "URL Password", &type, sealed.data(),
                                        &size) == ERROR_SUCCESS)
                        clear = qlm::UnprotectSecret(sealed);
                }
                // A missing value, a wrong type or size, a failed read and a failed unsealing all
                // end here as step 17. Only the optional is tested, so a password that unseals to
                // an empty text is accepted.
                if (!clear) {
                    ReportError(20076, kModuleHandover, kSubBatch, 17);
                    return FALSE;
                }
                m_urlPassword = std::move(*clear);
            }
        }
    }
    if (!ReadListFile(listFile, kSubBatch, &m_listedFiles)) return FALSE;
    m_listCursor = 0;
    return TRUE;
}

BOOL CQSlicerApp::LoadBatchSlicerPreset() {
    std::unique_ptr<CDocPresetItem> preset = ReadBatchSlicerPreset();
    if (!preset) return FALSE;
    // The member is replaced only after a successful read, so a failure keeps the preset held
    // before.
    m_batchSlicerPreset = std::move(preset);
    return TRUE;
}
