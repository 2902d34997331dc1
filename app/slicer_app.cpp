#include "slicer_app.h"

#include "afx_prompts.h"
#include "app_icons.h"
#include "cell_owner.h"
#include "command_ids.h"
#include "doc_template.h"
#include "files.h"
#include "frame_geometry.h"
#include "image_display_ctrl.h"
#include "launch_mode.h"
#include "launch_mutex.h"
#include "main_doc_host.h"
#include "main_frame.h"
#include "main_resources.h"
#include "message.h"
#include "output_folder.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "save_journal.h"
#include "qlmabout.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "temp_files.h"
#include "ui_settings.h"
#include "url_fetch.h"
#include "widget_services.h"

#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>


namespace {

constexpr const char* kFrameClassName = "lm_main_frame";
constexpr const char* kAppPathsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qlmpro.exe";
constexpr const char* kCompanyKey = "Quenra Systems";
constexpr const char* kProfileName = "Quenra Lumivo Pro\\3.0";
constexpr const char* kBarsSection = "Settings\\Bars";
constexpr int kRecentFileCount = 8;
constexpr int kModuleStartup = 1001;
constexpr int kSubStartup = 100;

// The bars that the bar-state word brings back, bit 3 onwards.
constexpr UINT kStateBars[] = {kBarStandardToolbar, kBarToolsBar, kBarNavigator,
                               kBarRollover,        kBarProperty, kBarPalette};

CQSlicerApp* g_slicerApp = nullptr;

} // namespace

CQSlicerApp::CQSlicerApp() {
    g_slicerApp = this;
    LaunchMode = kLaunchPlain;
    m_batchData = BatchSettings{9301, 9311, 9321, 3, 3, 100, 100, 0};
    m_batchFlag = 0x1160;
    m_listCursor = -1;
    ResetUrlBatchData();
    qlm::RegisterMainResources();
    m_docHost = std::make_unique<CMainDocHost>(*this);
    MapFileCommands();
    qlm::SetAutomaticRunQuery(
        [] { return LaunchMode == kLaunchAutoBatch || LaunchMode == kLaunchAutoUrlBatch; });
}

CQSlicerApp::~CQSlicerApp() {
    // The frame and document go first: they may still ask the application.
    AddDocTemplate(nullptr);
    m_docHost.reset();
    qlm::CloseLaunchMutexes();
    qlm::SetAutomaticRunQuery(nullptr);
    if (GetPresetManager() == &m_presets) SetPresetManager(nullptr);
    if (g_slicerApp == this) g_slicerApp = nullptr;
}

CQSlicerApp* CQSlicerApp::Current() { return g_slicerApp; }

CMainFrame* CQSlicerApp::GetMainFrame() const { return dynamic_cast<CMainFrame*>(GetMainWnd()); }

void CQSlicerApp::ResetUrlBatchData() {
    m_urlBatchData = UrlBatchSettings{9301, 9311, 9321};
    m_urlBatchFlag = (m_urlBatchFlag & ~0xFFu) | kUrlBatchDetectSettings;
}

BOOL CQSlicerApp::RegisterFrameClass() {
    // Qt needs no window class: the frame takes the name as its object name
    // and the program's icon (icon 128) from the application.
    if (m_frameClassName[0] == '\0') return FALSE;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setWindowIcon(qlm::ProgramIcon());
    return TRUE;
}

int CQSlicerApp::InitAboutLibrary() { return InitAboutDll(); }

BOOL CQSlicerApp::LoadPresets() { return m_presets.Load(); }

BOOL CQSlicerApp::LoadImageLists() { return LoadSharedImageLists(m_imageLists); }

std::vector<std::string> CQSlicerApp::CommandLineArguments() const {
    std::vector<std::string> args;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) args.push_back(all[i].toStdString());
    return args;
}

BOOL CQSlicerApp::Fail(UINT textId, int module, int sub, int step) {
    m_failure = StartupFailure{textId, module, sub, step};
    if (textId) ShowMessageBox(nullptr, textId, 0, 0, module, sub, step, FALSE);
    m_startupFailed = 1;
    return FALSE;
}

BOOL CQSlicerApp::InitInstance() {
    // 1. Sockets: without them only Internet access is lost.
    m_socketReady = StartSockets() ? 1 : 0;
    if (!m_socketReady) qlm::AfxMessageBox(20126);

    // 2. The caller's window cannot be remembered here (kNoCallerWindow).

    // 3. OLE.
    if (!StartOle()) {
        m_failure = StartupFailure{228, 0, 0, 0};
        qlm::AfxMessageBox(228);
        return FALSE;
    }

    // 4. The message service, the frame's class name.
    m_startupFailed = 0;
    std::snprintf(m_frameClassName, sizeof m_frameClassName, "%s", kFrameClassName);
    MessageCaptionId = 10043;
    SetDefaultErrorText(20026);

    // 5. The display must show 256 colours or more.
    DISP32DEVINFO info;
    if (!disp32GetDevInfo(&info) || info.displayClass <= 2)
        return Fail(20001, kModuleStartup, kSubStartup, 10);

    // 6. The about library.
    if (InitAboutLibrary() == 0) return Fail(20078, 0, 0, 0);

    // 7. The product key and the frame's class.
    qlm::SetProductKey(qlm::kProductKey);
    // Page saves a kill cut short are finished before anything is saved.
    qlm::SetInterruptedSavesRecord(qlm::ProductKey());
    qlm::FinishRecordedSaves();
    if (!RegisterFrameClass()) return Fail(20005, kModuleStartup, kSubStartup, 11);

    // 8. Where the host plug-ins find the program.
    RegisterAppPath(kAppPathsKey);

    // 9. The class library's profile lives under the product key.
    if (!AllocateProfileName()) return Fail(20006, kModuleStartup, kSubStartup, 12);
    SetRegistryKey(kCompanyKey);
    SetProfileName(kProfileName);

    // 10, 11. Presets, then the interface settings, then the preferences.
    SetPresetManager(&m_presets);
    if (!LoadPresets()) return Fail(20006, kModuleStartup, kSubStartup, 13);
    LoadUiSettings();
    LoadPreferSettings();
    m_settingsLoaded = true;

    // 12. The shared image lists.
    if (!LoadImageLists()) return Fail(3001, kModuleStartup, kSubStartup, 14);

    // 13. The command line.
    CLaunchCommandLine cmdInfo;
    if (!ParseCommandLine(cmdInfo)) return Fail(20079, 0, 0, 0);
    m_parseMode = cmdInfo.m_parseMode;

    // 14. The document template: the stand-alone set with its recent files,
    // or the hosted set.
    const bool standAlone =
        cmdInfo.m_parseMode == kParsePlain || cmdInfo.m_parseMode == kParseOpenFile;
    if (standAlone) LoadStdProfileSettings(kRecentFileCount);
    AddDocTemplate(std::make_unique<CSingleDocTemplate>(
        standAlone ? kResStandAlone : kResHosted,
        [] { return std::unique_ptr<CDocument>(std::make_unique<CQSlicerDoc>()); },
        [] { return static_cast<CFrameWnd*>(new CMainFrame); },
        [] { return static_cast<CView*>(new CQSlicerView); }));

    // 15. The launch mode.
    return DispatchLaunchMode(cmdInfo);
}

BOOL CQSlicerApp::ParseCommandLine(CLaunchCommandLine& cmdInfo) {
    return ParseLaunchArguments(CommandLineArguments(), cmdInfo);
}

// DispatchLaunchMode is in launch_dispatch.cpp.

CDocument* CQSlicerApp::OpenDocumentFile(const std::string& path) {
    const std::string fullPath = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
    CSingleDocTemplate* docTemplate = GetDocTemplate();
    auto* current = docTemplate ? dynamic_cast<CQSlicerDoc*>(docTemplate->GetDocument()) : nullptr;
    // A blank new table is replaced without a save prompt.
    if (current && current->IsBlankTable()) current->SetModifiedFlag(FALSE);

    CDocument* opened = CWinApp::OpenDocumentFile(fullPath);
    if (!opened) {
        current = docTemplate ? dynamic_cast<CQSlicerDoc*>(docTemplate->GetDocument()) : nullptr;
        if (current && current->HasImage()) return nullptr;
        if (current) current->SetModifiedFlag(FALSE);
        OnFileNew();
        return nullptr;
    }
    AddToRecentFileList(fullPath);

    PageFolderRequest request;
    request.imagePath = fullPath;
    request.launchMode = LaunchMode;
    request.batchFlag = m_batchFlag;
    request.urlBatchFlag = m_urlBatchFlag;
    request.batchSave = BatchStore.batchSave;
    request.urlBatchSave = UrlBatchStore.batchSave;
    request.batchSourceFolder = BatchStore.sourceFolder;
    request.currentFolder = QDir::currentPath().toStdString();
    opened->SetPathName(ChoosePagePath(request), FALSE);
    return opened;
}

BOOL CQSlicerApp::ShowMainFrame(BOOL show, BOOL useSavedPlacement) {
    CMainFrame* frame = GetMainFrame();
    if (!frame) return TRUE;
    const bool wasVisible = frame->isVisible();
    WindowPlacement placement = frame->GetWindowPlacement();
    placement.showCommand = show ? kShowShow : kShowHide;
    if (useSavedPlacement) {
        const bool plain = LaunchMode == kLaunchPlain;
        const RECT saved = plain ? UiSettings.plainPlacement : UiSettings.hostedPlacement;
        placement.normal = ClampPlacementToScreen(saved, qlm::ScreenSize());
        // A request to hide keeps hiding; a shown frame takes the saved state.
        if (show) placement.showCommand = plain ? UiSettings.plainShowCommand
                                                : UiSettings.hostedShowCommand;
    }
    frame->SetWindowPlacement(placement);

    if (show) {
        if (!(m_barState & kBarStateRecorded)) {
            frame->LoadBarState(kBarsSection);
            m_barState |= kBarStateRecorded;
            frame->ShowControlBar(frame->GetControlBar(kBarRollover), FALSE, FALSE);
        } else {
            for (int i = 0; i < 6; ++i)
                if (m_barState & (0x8u << i))
                    frame->ShowControlBar(frame->GetControlBar(kStateBars[i]), TRUE, FALSE);
        }
    } else if (wasVisible && (m_barState & kBarStateRecorded)) {
        // Floating bars are separate windows: hide them with the frame and
        // remember them for its return.
        for (int i = 0; i < 6; ++i) {
            const DWORD bit = 0x8u << i;
            m_barState &= ~bit;
            QWidget* bar = frame->GetControlBar(kStateBars[i]);
            if (bar && bar->isVisibleTo(frame) && frame->IsBarFloating(bar)) {
                m_barState |= bit;
                frame->ShowControlBar(bar, FALSE, FALSE);
            }
        }
    }
    return TRUE;
}

void CQSlicerApp::DeleteListedTempFiles() const {
    for (int i = 0;; ++i) {
        const std::optional<std::string> entry = GetListItem(m_listedFiles, i, '|');
        if (!entry || entry->empty()) break;
        // Listed paths come from outside: only our own temporary files go,
        // and the plug-ins' exchange files only from the hand-over place.
        if (LaunchMode == kLaunchPluginBatch) qlm::DeleteHandoverFile(*entry);
        else if (qlm::IsInsideTempRoot(*entry) && FileExists(*entry)) std::remove(entry->c_str());
        // A download run's folder goes with its last file.
        if (LaunchMode != kLaunchPluginBatch) qlm::url::RemoveEmptyDownloadFolderOf(*entry);
    }
}

int CQSlicerApp::ExitInstance() {
    // Settings that were never loaded are not written over the stored ones.
    if (m_settingsLoaded) {
        m_presets.Save();
        SaveUiSettings();
        SavePreferSettings();
    }
    if (LaunchMode == kLaunchPluginBatch) DeleteListedTempFiles();
    // Bringing the caller's window back is not available here.
    if ((LaunchMode == kLaunchAutoUrlBatch || LaunchMode == kLaunchUrlBatch) &&
        !(m_urlBatchFlag & kUrlBatchLocalPage))
        DeleteListedTempFiles();
    FreeDisplayBuffer();
    return CWinApp::ExitInstance();
}
