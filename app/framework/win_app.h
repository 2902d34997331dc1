// The application object of the machinery: start (InitInstance), the event
// loop with its idle updates, end (ExitInstance), the main frame, the
// single-document template, the show command, the profile under the
// registry key and the recent-file list.
#pragma once

#include "cmd_target.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDocument;
class CFrameWnd;
class CRecentFileList;
class CSingleDocTemplate;

class CWinApp : public CCmdTarget {
public:
    CWinApp();
    ~CWinApp() override;

    // The one application object, or null.
    static CWinApp* Current();

    // Start: FALSE ends the process (after ExitInstance).
    virtual BOOL InitInstance() { return TRUE; }
    // End: the process's exit code.
    virtual int ExitInstance();
    // Runs while the event loop has nothing else to do; the frame's toolbars
    // take their command states here. Returns TRUE for more idle time.
    virtual BOOL OnIdle(LONG count);
    // InitInstance, the event loop, ExitInstance; the exit code.
    int Run();
    // Called once start-up has succeeded, just before the event loop runs.
    void SetRunningCallback(std::function<void()> callback) { m_onRunning = std::move(callback); }

    CFrameWnd* GetMainWnd() const { return m_mainWnd; }
    void SetMainWnd(CFrameWnd* frame) { m_mainWnd = frame; }
    // Called by a frame being destroyed: the main one ends Run's event loop.
    void OnFrameDestroyed(CFrameWnd* frame);
    // Ends the run at any point, as the session ending asks: open modal
    // dialogs and message boxes close (later ones are answered by their
    // default unseen), the main frame ends as on a log-off, and a start-up
    // still at work returns without entering the event loop.
    void EndSession();

    // The show command for frames being shown (kShowDefault: none).
    int GetShowCommand() const { return m_showCommand; }
    void SetShowCommand(int command) { m_showCommand = command; }

    void AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate);
    CSingleDocTemplate* GetDocTemplate() const { return m_template.get(); }
    // Opens the file as the document through the template.
    virtual CDocument* OpenDocumentFile(const std::string& path);
    // A new empty document (and the frame, the first time).
    void OnFileNew();

    // Profile -----------------------------------------------------------------
    // "Software\<key>\<profile name>" of the current user's hive.
    void SetRegistryKey(const std::string& key);
    void SetProfileName(const std::string& name);
    std::string GetProfileKey() const;
    std::string GetProfileString(const char* section, const char* entry,
                                 const std::string& fallback = {}) const;
    BOOL WriteProfileString(const char* section, const char* entry, const std::string& value);
    BOOL GetProfileBinary(const char* section, const char* entry,
                          std::vector<unsigned char>* data) const;
    BOOL WriteProfileBinary(const char* section, const char* entry, const void* data,
                            DWORD size);
    DWORD GetProfileInt(const char* section, const char* entry, DWORD fallback) const;
    BOOL WriteProfileInt(const char* section, const char* entry, DWORD value);

    // The recent-file list of mruCount entries (0: none), read from the profile.
    void LoadStdProfileSettings(int mruCount);
    CRecentFileList* GetRecentFileList() const { return m_recentFiles.get(); }
    virtual void AddToRecentFileList(const std::string& path);

    // WM_QUIT: the code the event loop ends with.
    int GetExitCode() const { return m_exitCode; }

protected:
    // The recent-file commands: open the entry; a failed open drops it.
    virtual BOOL OnOpenRecentFile(UINT id);
    void OnAppExit();

    int m_exitCode = 0;

private:
    std::string m_registryKey;
    std::string m_profileName;
    CFrameWnd* m_mainWnd = nullptr;
    int m_showCommand = -1;
    std::unique_ptr<CSingleDocTemplate> m_template;
    std::unique_ptr<CRecentFileList> m_recentFiles;
    bool m_inIdle = false;
    bool m_running = false; // Run's event loop is running
    bool m_ending = false;  // EndSession was called
    std::function<void()> m_onRunning;
};
