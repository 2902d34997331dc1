// Dialog 188: the automatic batch run. One file is processed per posted
// command 9601 (open, resize, slice, save) and reported as a row; Pause,
// Continue and Exit act between the steps' status changes.
#pragma once

#include "batch_report.h"
#include "batch_settings.h"
#include "wintypes.h"

#include <QDialog>
#include <QSize>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

class CDocPresetItem;
class CPresetItem;
class CQSlicerDoc;
class QLabel;
class QPushButton;
class QTableView;

namespace qlm::batch {
class ReportModel;
}

// What the run needs from the program.
class IAutoBatchHost {
public:
    virtual ~IAutoBatchHost() = default;
    // The document the files are opened into; null when there is none.
    virtual CQSlicerDoc* ActiveDocument() = 0;
    // The list cursor (-1 once the run has ended).
    virtual int ListCursor() const = 0;
    virtual void SetListCursor(int cursor) = 0;
    // The next listed file; FALSE at the end of the list.
    virtual BOOL NextListedFile(std::string& path) = 0;
    // Opens the file without showing a frame.
    virtual BOOL OpenHidden(const std::string& path) = 0;
    // The running copy's batch settings (changed for the rest of the run).
    virtual BatchSettings& Data() = 0;
    virtual BatchFlag& Flag() = 0;
    virtual std::string& SliceFile() = 0;
    virtual UrlBatchFlag GetUrlFlag() const = 0;
    virtual std::string UrlAddress() const = 0;
    // The run is over: the main window comes back and closes.
    virtual void EndRun() = 0;
};

class CAutoBatchDlg : public QDialog {
public:
    CAutoBatchDlg(QWidget* parent, IAutoBatchHost& host);
    ~CAutoBatchDlg() override;

    // Creates the columns and posts the first step.
    void Start();

    void ProcessNextFile();
    void ProcessNextPageImage();
    // TRUE means stop: the run ended, was paused or the program is quitting.
    BOOL ShowStatus(const std::string* file, const std::string* status);
    BOOL AddReportRow(const std::string& path, int kind, std::uint64_t sourceSize = 0,
                      std::uint64_t outputSize = 0, int columns = 0, int rows = 0);

    void OnPause();
    void OnContinue();
    void OnExit();
    void ShowDetails();
    void ShowNormalSize();

    int RowCount() const { return int(m_items.size()); }
    const CBatchReportItem& Row(int index) const { return *m_items[size_t(index)]; }
    const std::string& CurrentFile() const { return m_current; }
    bool IsPaused() const { return m_paused; }
    bool IsRunning() const { return m_running; }
    bool IsEnded() const;
    // Test seam: the next row inserts fail.
    static void SetRowInsertFault(bool fail);
    // Called after every step's status change; tests press buttons there.
    static void SetStatusHook(void (*hook)(CAutoBatchDlg&, const std::string& status));

protected:
    bool event(QEvent* event) override;
    void reject() override;

private:
    void PostStep();
    void EndOfFile(CQSlicerDoc* doc);
    // Column widths for a list of that width: 0 and 2 half of it each in
    // the normal view, all seven a seventh of it in the details.
    void SetNormalColumns(int listWidth);
    void SetDetailColumns(int listWidth);
    void Centre();
    bool UrlAddressColumn() const;
    bool StartStep(CQSlicerDoc*& doc);
    bool OpenCurrent(CQSlicerDoc*& doc);
    void SaveCurrent(CQSlicerDoc* doc, int columns, int rows, bool limited);

    IAutoBatchHost& m_host;
    std::vector<std::unique_ptr<CBatchReportItem>> m_items;
    std::unique_ptr<qlm::batch::ReportModel> m_model;
    QTableView* m_list;
    QLabel* m_fileText;
    QLabel* m_statusText;
    std::string m_current;
    bool m_running = false;
    bool m_paused = false;
    bool m_ready = false;
    bool m_stepPending = false;
    bool m_inStep = false;
    bool m_wantsStep = false;
    bool m_endOfList = false;
    bool m_details = false;
    // The window's and the list's width in the normal view.
    QSize m_normalSize;
    int m_normalListWidth = 0;
    // Even slicing of the current file was limited by its size.
    bool m_sliceLimited = false;
    int m_sliceRows = 0;
    int m_sliceColumns = 0;
};

// Internal commands of the dialog.
inline constexpr UINT kCmdAutoBatchStep = 9601;
inline constexpr UINT kCmdAutoBatchEnd = 9602;

// The running automatic dialog, or null.
CAutoBatchDlg* RunningAutoBatch();
