// The HTML file dialog: picks the page to update (open mode) or names the
// page to save, and edits the page-output preferences beside the file list:
// the page's character set (save mode only), absolute positions, and the
// image and audio sub-folders with their names. The preferences are written
// back when the dialog closes, also after Cancel.
//
// With the widget prompt service in force the dialog is a file dialog with
// those controls; otherwise the prompt service answers the file name (a
// test's script, or the console's cancel) and the preferences keep their
// values.
#pragma once

#include "wintypes.h"

#include <functional>
#include <string>

class CDlgExHTML {
public:
    static constexpr UINT IDD = 224;
    static constexpr int kFileAreaId = 1119;
    static constexpr int kCharsetLabelId = 1399;
    static constexpr int kCharsetListId = 1398;
    static constexpr int kAbsoluteId = 1396;
    static constexpr int kImageSubfolderId = 1007;
    static constexpr int kImageFolderId = 1269;
    static constexpr int kAudioSubfolderId = 1008;
    static constexpr int kAudioFolderId = 1270;
    static constexpr int kMaxCharsets = 18;

    // open: pick a page to update; else name the page to save. filter is
    // replaced by the dialog's own list when it runs.
    explicit CDlgExHTML(BOOL open, const char* defaultExtension = nullptr,
                        const char* fileName = nullptr, DWORD flags = 0,
                        const char* filter = nullptr, HWND parent = nullptr);

    // IDOK with m_fileName set to the chosen page, or IDCANCEL.
    int DoModal();
    const std::string& GetPathName() const { return m_fileName; }

    // Called after the absolute-positions preference changed (the document's
    // RefreshPreview).
    void SetRefreshPreview(std::function<void()> refresh) { m_refreshPreview = std::move(refresh); }

    std::string m_fileName;
    BOOL m_openMode;

    // The preference values the controls show and give back.
    struct PageOptions {
        int encodingIndex = 0;
        bool absolute = false;
        bool imageSubfolder = false;
        bool audioSubfolder = false;
        std::string imageFolder;
        std::string audioFolder;
    };
    const PageOptions& Options() const { return m_options; }

protected:
    // The controls take the preferences.
    void OnInitDone();
    // The preferences take the controls' values.
    void OnDestroy();

private:
    std::string RunWidgetDialog();

    DWORD m_flags;
    HWND m_parent;
    std::string m_defaultExtension;
    PageOptions m_options;
    std::function<void()> m_refreshPreview;
};
