// The project information dialog: writes the whole page into a folder of its
// own inside the temporary root, lists every file the page names with its
// size and kind, shows their number, total size and download time at the
// chosen line speed, and removes the folder again before the list shows.
#pragma once

#include "wintypes.h"

#include <QDialog>

#include <string>
#include <vector>

class CQSlicerDoc;
class QLabel;
class QTreeWidget;

// Kinds of listed files.
enum PageFileKind : int {
    kPageFileHtml = 0,
    kPageFileSound = 1,
    kPageFileBackground = 2,
    kPageFileTableBackground = 3,
    kPageFileCellBackground = 4,
    kPageFileCellImage = 5,
    kPageFileRollover = 6,
};

struct PageFileRow {
    std::string name; // relative to the page's folder, "/" separated
    int kind = 0;
    DWORD size = 0;
};

struct PageFileList {
    std::vector<PageFileRow> rows; // the page itself first
    DWORD total = 0;
};

namespace qlm {

// Adds the files the page's BODY tag and table code name (in page order,
// each name once, compared exactly) that exist as regular files inside the
// folder; names are percent-decoded and never lead out of the folder.
void ScanPageFiles(const std::string& bodyTag, const std::string& tableHtml,
                   const std::string& folder, PageFileList* list);

// Writes the document's page into a new folder inside the temporary root,
// lists its files and removes the folder with everything in it. The
// document's modified flag, the page-folder setting and the current folder
// stay as they were. FALSE (after message 20081) when no folder could be made.
BOOL ListPageFiles(CQSlicerDoc& doc, PageFileList* list, HWND owner);

// The download time of the total at the line-speed preference.
std::string DownloadTimeText(DWORD total);

} // namespace qlm

class CDlgProjectInfo : public QDialog {
public:
    static constexpr UINT IDD = 271;
    static constexpr int kListId = 1368;
    static constexpr int kCountId = 1371;
    static constexpr int kTotalId = 1372;
    static constexpr int kSpeedButtonId = 1373;
    static constexpr int kTimeId = 9007;
    static constexpr UINT kFirstSpeedCommand = 32979;

    explicit CDlgProjectInfo(CQSlicerDoc& doc, QWidget* parent = nullptr);
    int DoModal();
    // A command of the line-speed menu (32979 + index).
    void OnLineSpeed(UINT command);
    const PageFileList& Files() const { return m_files; }

protected:
    void customEvent(QEvent* event) override;

private:
    void ShowTime();
    void ShowSpeedMenu();

    CQSlicerDoc& m_doc;
    PageFileList m_files;
    QTreeWidget* m_list = nullptr;
    QLabel* m_time = nullptr;
};
