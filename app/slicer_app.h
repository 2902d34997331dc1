// The application object of the main program: start-up in its fixed order
// (each failing step ends the run with its message), the launch-mode
// dispatch of plain starts, opening an image with the output folder of the
// run, the main frame's visibility and bars, and the end of the run.
#pragma once

#include "batch_settings.h"
#include "image_list.h"
#include "launch_command_line.h"
#include "preset_manager.h"
#include "win_app.h"

#include <memory>
#include <string>
#include <vector>

class CMainDocHost;
class CMainFrame;

// The step that ended start-up, for the report of a failed run.
struct StartupFailure {
    UINT textId = 0;
    int module = 0;
    int sub = 0;
    int step = 0;
};

// Bits of the bar-state word.
inline constexpr DWORD kBarStateAskEachFile = 0x2;
inline constexpr DWORD kBarStateRecorded = 0x4;

class CQSlicerApp : public CWinApp {
public:
    CQSlicerApp();
    ~CQSlicerApp() override;

    static CQSlicerApp* Current();

    BOOL InitInstance() override;
    int ExitInstance() override;
    CDocument* OpenDocumentFile(const std::string& path) override;

    // Shows or hides the frame, with the placement saved for this kind of
    // run when asked; the bars hidden with the frame come back with it.
    BOOL ShowMainFrame(BOOL show, BOOL useSavedPlacement);
    virtual BOOL RegisterFrameClass();
    void ResetUrlBatchData();
    BOOL ParseCommandLine(CLaunchCommandLine& cmdInfo);
    BOOL DispatchLaunchMode(CLaunchCommandLine& cmdInfo);

    // Hand-over records of the batch and list modes; each records its failure
    // and deletes the record (and the list file) whatever the outcome.
    BOOL ReadFileListHandover(const std::string& ipcNumber);
    BOOL ReadBatchHandover(const std::string& ipcNumber, const std::string& listFile);
    BOOL ReadUrlBatchHandover(const std::string& ipcNumber, const std::string& listFile);
    BOOL LoadBatchSlicerPreset();

    // File commands (file_commands.cpp).
    void OnFileOpen();
    void OnVisualOpen();
    void OnReopen();
    void OnImportSliceTable();
    void OnImportJavaScript();
    void OnImportImageMap();
    void OnExportSliceTable();
    void OnExportJavaScript();
    void OnExportImageMap();
    void OnSaveHtmlTo();
    void OnOpenFromClipboard();
    void OnUpdateHtml();
    void OnBatch();
    void OnOptimizeHtmlImages();

    CMainFrame* GetMainFrame() const;

    // The image plug-ins' hand-over files (handover_image.cpp): the exchange
    // file read into the active document, the list file into the listed
    // files; both delete what they read. FALSE after a recorded error.
    BOOL ReadExchangeImage(const std::string& path);
    BOOL ReadPluginBatchList(const std::string& path);
    // The next listed file of a hosted walk (main_frame_hosted.cpp); FALSE
    // when the list is finished or refused (cursor -1) or the run turned
    // automatic (cursor kept).
    BOOL GetNextListedFile(std::string& out);
    CPresetManager& GetPresets() { return m_presets; }
    CImageList& GetSharedImageList(int which) { return m_imageLists[which]; }

    bool StartupFailed() const { return m_startupFailed != 0; }
    const StartupFailure& GetStartupFailure() const { return m_failure; }
    int GetParseMode() const { return m_parseMode; }
    bool SocketReady() const { return m_socketReady != 0; }
    DWORD GetBarState() const { return m_barState; }
    const char* GetFrameClassName() const { return m_frameClassName; }

    // The run's batch values (handed over by the first copy).
    BatchSettings m_batchData{};
    BatchFlag m_batchFlag = 0;
    UrlBatchSettings m_urlBatchData{};
    UrlBatchFlag m_urlBatchFlag = 0;
    std::string m_urlAddress;
    std::string m_urlUserName;
    std::string m_urlPassword;
    // Full paths, each followed by "|", and the cursor of the next one.
    std::string m_listedFiles;
    std::string m_displayNames;
    int m_listCursor = 0;
    std::string m_sliceFile;
    std::unique_ptr<CPresetItem> m_batchSlicerPreset;

protected:
    // The platform's start-up steps; tests replace them to make one fail.
    virtual BOOL StartSockets() { return TRUE; }
    virtual BOOL StartOle() { return TRUE; }
    virtual int InitAboutLibrary();
    virtual BOOL AllocateProfileName() { return TRUE; }
    virtual BOOL LoadPresets();
    virtual BOOL LoadImageLists();
    // The arguments after the program's name.
    virtual std::vector<std::string> CommandLineArguments() const;

private:
    BOOL Fail(UINT textId, int module, int sub, int step);
    // A failed launch mode: the message with a detail, or the recorded one.
    BOOL FailLaunch(UINT textId, UINT detailId, BOOL errorInfo);
    void MapFileCommands();
    std::string AskSliceDataFile(BOOL open, int folderKind, int sub);
    void SaveSettingsForSecondCopy();
    void DeleteListedTempFiles() const;

    char m_frameClassName[32] = {};
    int m_startupFailed = 0;
    StartupFailure m_failure;
    CPresetManager m_presets;
    DWORD m_barState = kBarStateAskEachFile;
    CImageList m_imageLists[kSharedImageListCount];
    int m_socketReady = 0;
    int m_parseMode = 0;
    bool m_settingsLoaded = false;
    // The document's way to the frame, the view and the bars.
    std::unique_ptr<CMainDocHost> m_docHost;
};

// The window that was in front when the program started: not available on
// this platform (windows of other programs are not ours to raise).
inline constexpr HWND kNoCallerWindow = nullptr;
