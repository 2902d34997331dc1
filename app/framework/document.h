// The document of the single-document machinery: a title and a path name,
// the modified flag with its save prompt, the views that show it and the
// open, save and new steps that a concrete document overrides.
#pragma once

#include "cmd_target.h"

#include <string>
#include <vector>

class CView;
class CFrameWnd;
class CSingleDocTemplate;

class CDocument : public CCmdTarget {
public:
    CDocument() = default;
    ~CDocument() override;

    const std::string& GetTitle() const { return m_title; }
    // Sets the title and refreshes the titles of the frames showing it.
    virtual void SetTitle(const std::string& title);
    const std::string& GetPathName() const { return m_pathName; }
    // The full path; the title becomes its file name. addToMru adds the path
    // to the application's recent-file list.
    virtual void SetPathName(const std::string& path, BOOL addToMru = TRUE);
    void ClearPathName();

    virtual BOOL IsModified() const { return m_modified; }
    virtual void SetModifiedFlag(BOOL modified = TRUE) { m_modified = modified != 0; }

    // Asks whether to save a modified document: Yes saves (FALSE when the
    // save fails or is cancelled), No goes on, Cancel gives FALSE.
    virtual BOOL SaveModified();
    virtual BOOL CanCloseFrame(CFrameWnd* frame);

    // Empties the document for a new one; FALSE refuses.
    virtual BOOL OnNewDocument();
    // Reads the file; the default knows no format and fails with the class
    // library's message.
    virtual BOOL OnOpenDocument(const std::string& path);
    virtual BOOL OnSaveDocument(const std::string& path);
    virtual void DeleteContents() {}
    // Saves to path, or asks for a name when path is null; with replace the
    // document takes the new name. FALSE when cancelled or failed.
    virtual BOOL DoSave(const char* path, BOOL replace = TRUE);
    // Save: under the current path, or as DoSave(null) without one.
    virtual BOOL DoFileSave();
    // The class library's message for a failed save or open.
    virtual void ReportSaveLoadError(bool saving, const std::string& path);

    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& GetViews() const { return m_views; }
    // Tells every view except sender (null: all) that the document changed.
    void UpdateAllViews(CView* sender, long hint = 0);
    // Refreshes the titles of the frames that show this document.
    void UpdateFrameTitles();

    CSingleDocTemplate* GetDocTemplate() const { return m_template; }
    void SetDocTemplate(CSingleDocTemplate* docTemplate) { m_template = docTemplate; }

private:
    std::string m_title;
    std::string m_pathName;
    bool m_modified = false;
    std::vector<CView*> m_views;
    CSingleDocTemplate* m_template = nullptr;
};
