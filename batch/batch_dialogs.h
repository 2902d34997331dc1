// The source dialogs of the batch: the image types of the folder search,
// the search itself with its progress, and the explicit file list.
#pragma once

#include "folder_search.h"
#include "wintypes.h"

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QLabel;
class QProgressBar;

// Dialog 133: "all supported" or a custom choice of the file library's
// formats; OK updates bit 14 and "Search Pattern".
class CImageTypeDlg : public QDialog {
public:
    explicit CImageTypeDlg(QWidget* parent);
    int DoModal();
    void PressOk();

private:
    void ApplyRules();
    QListWidget* m_list;
};

// Dialog 102: searches the source folder (and its sub-folders) for the
// pattern's files; DoModal returns the search result, Escape stops it.
class CFolderSearchDlg : public QDialog, public qlm::IFolderSearchProgress {
public:
    explicit CFolderSearchDlg(QWidget* parent);
    int DoModal();
    const std::vector<std::string>& Found() const { return m_found; }
    int FoundCount() const { return int(m_found.size()); }

    void BeginFolder(const std::string& folder) override;
    void EndFolder() override;
    bool Step() override;

    // The progress bar's upper bound and steps made (for tests).
    int Bound() const { return m_bound; }
    // Escape: asks the search to stop.
    void reject() override;

private:
    void Run();

    QLabel* m_folder;
    QProgressBar* m_bar;
    std::vector<std::string> m_found;
    bool m_stop = false;
    int m_result = 0;
    int m_bound = 100;
    int m_count = 1;
};

// Dialog 130: the explicit source list, sorted by folder and name, loaded
// and saved as file-list settings files; OK stores "Source files".
class CSelectFilesDlg : public QDialog {
public:
    explicit CSelectFilesDlg(QWidget* parent);
    int DoModal();

    void Add();
    void Remove();
    void RemoveAll();
    void Load();
    void Save();
    void PressOk();
    // Inserts the paths in order; the index of the last inserted one.
    int InsertPaths(const std::vector<std::string>& paths);
    std::vector<std::string> Entries() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void UpdateCount();
    QListWidget* m_list;
    QLabel* m_count;
};
