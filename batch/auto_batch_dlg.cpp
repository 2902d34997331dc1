/*
 * Works through a list of files unattended, one file per posted step, and reports the results as
 * table rows. Start lays out the window and posts the first step; each step opens the current
 * file, changes it as the run's flags ask, saves it and asks for the next. ShowStatus pumps
 * messages inside a step, so a button can pause or end the run halfway; the step then returns
 * early and m_current keeps the file for a later resume. A negative list cursor or m_endOfList
 * marks the end, and the posted end command hands control back to the host.
 */
#include "auto_batch_dlg.h"

#include "batch_controls.h"
#include "batch_outputs.h"
#include "batch_pass.h"
#include "cell.h"
#include "control_command.h"
#include "files.h"
#include "launch_mode.h"
#include "message.h"
#include "slicer_doc.h"
#include "wait_cursor.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <filesystem>
#include <new>

namespace qlm::batch {

// The report as the list asks for it: every cell's text comes from the
// dialog's items (the list's callback text).
class ReportModel final : public QAbstractTableModel {
public:
    // The model keeps a reference to the dialog's vector, not a copy, so the vector has to outlive
    // the model.
    explicit ReportModel(const std::vector<std::unique_ptr<CBatchReportItem>>& items)
        : m_items(items) {}
    int rowCount(const QModelIndex& parent) const override {
        // A valid parent is a cell, and cells of a flat table have no children.
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kReportColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The row is checked against the vector because m_rows is a separate count. An invalid
        // index has row and column -1 and is caught by the column test.
        if (role != Qt::DisplayRole || index.row() >= int(m_items.size()) || index.column() < 0 ||
            index.column() >= kReportColumns)
            return {};
        return QString::fromStdString(m_items[size_t(index.row())]->columns[size_t(index.column())]);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= int(m_headers.size()))
            return {};
        return m_headers[size_t(section)];
    }
    void SetHeaders(std::vector<QString> headers) { m_headers = std::move(headers); }
    // The item must already be in the vector when this is called, since a view may ask for the new
    // row's text as soon as the insertion is announced.
    void AppendRow() {
        beginInsertRows(QModelIndex(), m_rows, m_rows);
        ++m_rows;
        endInsertRows();
    }

private:
    const std::vector<std::unique_ptr<CBatchReportItem>>& m_items;
    std::vector<QString> m_headers;
    int m_rows = 0;
};

} // namespace qlm::batch

namespace {

constexpr UINT kTextColumns = 10106;
constexpr UINT kTextDone = 10048;
constexpr UINT kTextPaused = 10049;
constexpr UINT kTextOpening = 10098;
constexpr UINT kTextResizing = 10099;
constexpr UINT kTextSlicing = 10100;
constexpr UINT kTextSaving = 10101;
constexpr UINT kMsgCannotRun = 20075;
constexpr UINT kMsgNoMemory = 1001;
constexpr UINT kMsgAskExit = 20087;
constexpr DWORD kStatusPump = 15;

bool g_rowInsertFault = false;
void (*g_statusHook)(CAutoBatchDlg&, const std::string&) = nullptr;
// Set by Start and cleared by the end command or the destructor, in both cases only while it still
// points to that dialog.
CAutoBatchDlg* g_running = nullptr;

QPushButton* MakeButton(QWidget* parent, int id, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    qlm::SetDlgCtrlID(button, id);
    // Without this a dialog button becomes the default one just by taking the focus; here OnPause
    // and OnContinue choose what Enter presses.
    button->setAutoDefault(false);
    return button;
}

// An unreadable size counts as 0; the error_code overload keeps a vanished file from throwing in
// the middle of a step.
std::uint64_t SourceSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : std::uint64_t(size);
}

} // namespace

CAutoBatchDlg* RunningAutoBatch() { return g_running; }

CAutoBatchDlg::CAutoBatchDlg(QWidget* parent, IAutoBatchHost& host)
    : QDialog(parent), m_host(host) {
    setWindowTitle(QString::fromUtf8("Quenra Lumivo Pro 自动批量处理"));
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_fileText = new QLabel(this);
    qlm::SetDlgCtrlID(m_fileText, 9561);
    // Plain text keeps a path with markup characters from being shown as rich text.
    m_fileText->setTextFormat(Qt::PlainText);
    // The path is shortened to the label: its length never widens the dialog.
    m_fileText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusText = new QLabel(this);
    qlm::SetDlgCtrlID(m_statusText, 9562);
    left->addWidget(m_fileText);
    left->addWidget(m_statusText);
    m_model = std::make_unique<qlm::batch::ReportModel>(m_items);
    m_list = new QTableView(this);
    qlm::SetDlgCtrlID(m_list, 9563);
    m_list->setModel(m_model.get());
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->setWordWrap(false);
    m_list->horizontalHeader()->setSectionsClickable(false);
    m_list->setMinimumSize(420, 220);
    left->addWidget(m_list, 1);
    layout->addLayout(left, 1);
    auto* buttons = new QVBoxLayout;
    auto* exitButton = MakeButton(this, 9568, "退出");
    auto* continueButton = MakeButton(this, 9566, "继续");
    auto* pauseButton = MakeButton(this, 9665, "暂停");
    auto* normalButton = MakeButton(this, 9567, "正常");
    auto* detailsButton = MakeButton(this, 9569, "详细资料 >>");
    for (QPushButton* button : {exitButton, continueButton, pauseButton, normalButton, detailsButton})
        buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(exitButton, &QPushButton::clicked, this, [this] { OnExit(); });
    connect(continueButton, &QPushButton::clicked, this, [this] { OnContinue(); });
    connect(pauseButton, &QPushButton::clicked, this, [this] { OnPause(); });
    connect(normalButton, &QPushButton::clicked, this, [this] { ShowNormalSize(); });
    connect(detailsButton, &QPushButton::clicked, this, [this] { ShowDetails(); });
    InstallContextHelp(this, 188);
}

CAutoBatchDlg::~CAutoBatchDlg() {
    if (g_running == this) g_running = nullptr;
}

void CAutoBatchDlg::SetRowInsertFault(bool fail) { g_rowInsertFault = fail; }

void CAutoBatchDlg::SetStatusHook(void (*hook)(CAutoBatchDlg&, const std::string&)) {
    g_statusHook = hook;
}

// True for a page run whose page is not local. The second column is then titled URL, and each row
// is filled with the host's address.
bool CAutoBatchDlg::UrlAddressColumn() const {
    return LaunchMode == kLaunchAutoUrlBatch && !(m_host.GetUrlFlag() & kUrlBatchLocalPage);
}

// The second test covers a NextListedFile that failed while the cursor was still 0 or above.
bool CAutoBatchDlg::IsEnded() const { return m_host.ListCursor() < 0 || m_endOfList; }

void CAutoBatchDlg::Start() {
    m_running = true;
    qlm::ClearBatchOutputs();
    g_running = this;
    std::vector<QString> headers;
    const std::string list = qlm::batch::Text(kTextColumns);
    for (int i = 0; i < kReportColumns; ++i) {
        // The titles are cut from one text at each '@'; a title that is not there leaves an empty
        // header and does not shift the others.
        const std::optional<std::string> title = GetListItem(list, i, '@');
        headers.push_back(QString::fromStdString(title ? *title : std::string()));
    }
    if (UrlAddressColumn()) headers[1] = QStringLiteral("URL");
    m_model->SetHeaders(std::move(headers));
    adjustSize();
    // Taken after adjustSize, because ShowDetails and ShowNormalSize compute their sizes from
    // these two values.
    m_normalSize = size();
    m_normalListWidth = m_list->width();
    SetNormalColumns(m_normalListWidth);
    Centre();
    // Until this is set, event swallows commands without clearing m_stepPending, and a step lost
    // that way would block all later posts. It therefore comes before OnContinue, which posts the
    // first step.
    m_ready = true;
    OnContinue();
    qlm::batch::Item(this, 9569)->show();
    qlm::batch::Item(this, 9567)->hide();
    show();
    raise();
    activateWindow();
}

void CAutoBatchDlg::Centre() {
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Shows only columns 0 and 2, each with half of the width inside the frame: a list 420 wide with a
// frame of 1 gives (420 - 2) / 2 = 209. The lower limit of 1 covers a list narrower than its
// frame.
void CAutoBatchDlg::SetNormalColumns(int listWidth) {
    const int half = std::max(1, (listWidth - 2 * m_list->frameWidth()) / 2);
    for (int i = 0; i < kReportColumns; ++i) {
        const bool shown = i == 0 || i == 2;
        m_list->setColumnHidden(i, !shown);
        if (shown) m_list->setColumnWidth(i, half);
    }
}

void CAutoBatchDlg::SetDetailColumns(int listWidth) {
    const int seventh = std::max(1, (listWidth - 2 * m_list->frameWidth()) / kReportColumns);
    for (int i = 0; i < kReportColumns; ++i) {
        m_list->setColumnHidden(i, false);
        m_list->setColumnWidth(i, seventh);
    }
}

// The details widen the window by the list's normal width, all of which
// the list takes; the buttons keep their place at the right edge.
void CAutoBatchDlg::ShowDetails() {
    if (m_details) return;
    m_details = true;
    resize(m_normalSize.width() + m_normalListWidth, m_normalSize.height());
    // The list takes all of the added width, so a normal width of 420 becomes 840 to share among
    // the columns.
    SetDetailColumns(2 * m_normalListWidth);
    Centre();
    qlm::batch::Item(this, 9569)->hide();
    qlm::batch::Item(this, 9567)->show();
}

void CAutoBatchDlg::ShowNormalSize() {
    if (!m_details) return;
    m_details = false;
    resize(m_normalSize);
    SetNormalColumns(m_normalListWidth);
    Centre();
    qlm::batch::Item(this, 9567)->hide();
    qlm::batch::Item(this, 9569)->show();
}

void CAutoBatchDlg::PostStep() {
    // At most one step is pending or running: asked during a step, the
    // next one is posted when it is over.
    if (m_inStep) {
        m_wantsStep = true;
        return;
    }
    // Cleared when event receives the step, so several requests before that still queue a single
    // one.
    if (m_stepPending) return;
    m_stepPending = true;
    qlm::PostCommand(this, kCmdAutoBatchStep, 0, nullptr);
}

// Commands end here, accepted even when their id is unknown; everything else goes on to QDialog. A
// step command runs one step, and the end command closes the run.
bool CAutoBatchDlg::event(QEvent* event) {
    const qlm::CommandEvent* command = qlm::AsCommand(event);
    if (!command) return QDialog::event(event);
    event->accept();
    if (!m_ready) return true;
    if (command->Id() == kCmdAutoBatchStep) {
        m_stepPending = false;
        // A step can still be in the queue when the run ends or the document goes; it is dropped
        // without asking for another.
        if (!m_running || !m_host.ActiveDocument()) return true;
        show();
        // While this is set, PostStep only notes the wish for a step. Messages pumped by
        // ShowStatus therefore cannot start a second step inside the first.
        m_inStep = true;
        if (LaunchMode == kLaunchAutoUrlBatch) ProcessNextPageImage();
        else ProcessNextFile();
        m_inStep = false;
        if (m_wantsStep) {
            m_wantsStep = false;
            // A wish noted before a pause is dropped here, as Continue asks for a step of its own.
            if (m_running && !m_paused) PostStep();
        }
    } else if (command->Id() == kCmdAutoBatchEnd) {
        // This may run in the middle of a step, from the messages ShowStatus pumps. With m_running
        // false, ShowStatus then returns TRUE and the step unwinds through its early returns.
        // ShowStatus reads members after pumping, so the dialog must still exist at that point.
        m_host.SetListCursor(-1);
        m_running = false;
        if (g_running == this) g_running = nullptr;
        hide();
        m_host.EndRun();
    }
    return true;
}

void CAutoBatchDlg::reject() {
    // Escape and the window's close ask as Exit does.
    OnExit();
}

// TRUE tells the caller to leave the step at once; FALSE lets it go on. A null pointer leaves that
// label as it is, while a pointer to an empty string clears it.
BOOL CAutoBatchDlg::ShowStatus(const std::string* file, const std::string* status) {
    if (!m_running) return TRUE;
    if (file) {
        const QFontMetrics metrics(m_fileText->font());
        m_fileText->setText(metrics.elidedText(QString::fromStdString(*file), Qt::ElideMiddle,
                                               std::max(1, m_fileText->width())));
    }
    if (status) m_statusText->setText(QString::fromStdString(*status));
    if (g_statusHook) g_statusHook(*this, status ? *status : std::string());
    if (!WaitPumpingMessages(kStatusPump)) {
        m_paused = true;
        return TRUE;
    }
    // Both flags are tested again after the pump, since a click or the end command handled there
    // may have changed them.
    if (!m_running) return TRUE;
    if (m_paused) {
        m_statusText->clear();
        return TRUE;
    }
    return FALSE;
}

// Returns TRUE once the row is in the table. FALSE means that memory ran out and the run is over,
// so callers then neither post a step nor move on to another file.
BOOL CAutoBatchDlg::AddReportRow(const std::string& path, int kind, std::uint64_t sourceSize,
                                 std::uint64_t outputSize, int columns, int rows) {
    try {
        if (g_rowInsertFault) throw std::bad_alloc();
        auto item = std::make_unique<CBatchReportItem>();
        BatchReportRow row{path, kind, sourceSize, outputSize, columns, rows};
        const std::string address = m_host.UrlAddress();
        FillBatchReportItem(row, LastMessageText, UrlAddressColumn() ? &address : nullptr,
                            item.get());
        // The item goes into the vector first and is announced second, as the model reads its text
        // from there.
        m_items.push_back(std::move(item));
        m_model->AppendRow();
        return TRUE;
    } catch (const std::bad_alloc&) {
        // Steps run with message boxes off, so they are turned on for this message to appear.
        MessageBoxesOn = 1;
        LastMessageText.clear();
        ShowMessageBox(qlm::HwndFromWidget(this), kMsgCannotRun, kMsgNoMemory, 0, 0, 0, 0, FALSE);
        // The cursor is set before OnPause, which would otherwise show the run as paused and offer
        // Continue.
        m_host.SetListCursor(-1);
        OnPause();
        return FALSE;
    }
}

// Serves the Pause button and also the end of the run. At the end both Pause and Continue are
// disabled and Exit gets the focus; otherwise Continue takes the place of Pause.
void CAutoBatchDlg::OnPause() {
    m_paused = true;
    auto* pause = qlm::batch::ItemAs<QPushButton>(this, 9665);
    auto* resume = qlm::batch::ItemAs<QPushButton>(this, 9566);
    auto* exitButton = qlm::batch::ItemAs<QPushButton>(this, 9568);
    if (IsEnded()) {
        m_statusText->setText(QString::fromStdString(qlm::batch::Text(kTextDone)));
        pause->setEnabled(false);
        resume->setEnabled(false);
        resume->hide();
        pause->show();
        exitButton->setFocus();
        exitButton->setDefault(true);
        raise();
        QApplication::beep();
    } else {
        m_statusText->setText(QString::fromStdString(qlm::batch::Text(kTextPaused)));
        pause->setEnabled(false);
        pause->hide();
        resume->setEnabled(true);
        resume->show();
        resume->setFocus();
        resume->setDefault(true);
        raise();
    }
}

void CAutoBatchDlg::OnContinue() {
    // A list that is already finished, even at the first call from Start, goes straight to the
    // final state without a step.
    if (m_host.ListCursor() < 0) {
        OnPause();
        return;
    }
    m_paused = false;
    auto* pause = qlm::batch::ItemAs<QPushButton>(this, 9665);
    auto* resume = qlm::batch::ItemAs<QPushButton>(this, 9566);
    resume->hide();
    pause->setEnabled(true);
    pause->show();
    pause->setFocus();
    pause->setDefault(true);
    // Pressed while a paused step is still unwinding, this only notes the wish, and event posts
    // the step afterwards.
    PostStep();
}

void CAutoBatchDlg::OnExit() {
    // Asks only while files may be left; after the end, Exit closes without a question.
    if (m_host.ListCursor() >= 0 && !m_endOfList) {
        MessageBoxesOn = 1;
        LastMessageText.clear();
        if (ShowMessageBox(qlm::HwndFromWidget(this), kMsgAskExit, 0, MB_YESNO | MB_ICONQUESTION, 0,
                           0, 0, FALSE) != IDYES) {
            // The run stays as it was; a running step goes on silently.
            if (m_inStep) MessageBoxesOn = 0;
            return;
        }
    }
    // The end is posted rather than carried out here, so the click's handler returns before the
    // run is closed.
    qlm::PostCommand(this, kCmdAutoBatchEnd, 0, nullptr);
}

// Prepares a step: true means that doc and m_current are set and messages are silenced. On false
// the caller just returns, as the window state has been dealt with here.
bool CAutoBatchDlg::StartStep(CQSlicerDoc*& doc) {
    doc = m_host.ActiveDocument();
    if (!doc) {
        hide();
        return false;
    }
    if (m_host.ListCursor() < 0) {
        OnPause();
        return false;
    }
    const std::string empty;
    // Clears both labels and lets waiting clicks through, so a pause takes hold before another
    // file is taken from the list.
    if (ShowStatus(&empty, &empty)) return false;
    MessageBoxesOn = 0;
    // Cleared for each step, because AddReportRow passes this text to the row and an earlier
    // file's message must not appear there.
    LastMessageText.clear();
    m_endOfList = false;
    // A name still here belongs to a file whose step was interrupted; that file is resumed and the
    // list does not advance.
    if (m_current.empty()) {
        if (!m_host.NextListedFile(m_current)) {
            m_current.clear();
            m_endOfList = true;
            OnPause();
            return false;
        }
        // Reset for a new file only. A resumed file that is already cut skips the grid
        // calculation, so its earlier value is still needed for the report.
        m_sliceLimited = false;
    }
    return true;
}

// Opens the current file unless the document holds it already; false when
// the step is over (stopped, or a row was written for a missing or
// unreadable file).
bool CAutoBatchDlg::OpenCurrent(CQSlicerDoc*& doc) {
    if (!FileExists(m_current)) {
        if (AddReportRow(m_current, kReportFileMissing)) {
            m_current.clear();
            PostStep();
        }
        return false;
    }
    // A resumed file that is still loaded is not opened again, which would throw away the resizing
    // and cutting already done.
    if (!doc->HasImage() || doc->GetSourcePath() != m_current) {
        const std::string opening = qlm::batch::Text(kTextOpening);
        if (ShowStatus(nullptr, &opening)) return false;
        // The previous content is marked unmodified so that it does not count as unsaved work when
        // the new file replaces it.
        doc->SetModifiedFlag(FALSE);
        // The active document is fetched again because opening may change it; doc is a reference,
        // so the caller goes on with the new one.
        if (!m_host.OpenHidden(m_current) || !(doc = m_host.ActiveDocument()) || !doc->HasImage()) {
            if (AddReportRow(m_current, kReportFailed)) {
                m_current.clear();
                PostStep();
            }
            return false;
        }
        doc->SetModifiedFlag(FALSE);
    }
    return true;
}

// Saves the document and writes its row. A failed save also gets a row and the run moves on; a
// grid smaller than asked is reported with its columns and rows.
void CAutoBatchDlg::SaveCurrent(CQSlicerDoc* doc, int columns, int rows, bool limited) {
    const std::string saving = qlm::batch::Text(kTextSaving);
    if (ShowStatus(nullptr, &saving)) return;
    bool added = false;
    {
        WaitCursor wait;
        // Size collection and output tracking both have to start before the save and be closed
        // after it, whether it succeeds or not, so that the total covers this file alone.
        qlm::StartOutputSizeCollection();
        qlm::BeginBatchOutputs(m_current);
        const BOOL saved = doc->DoFileSave();
        // Another source's output that this save would have replaced is the
        // cause shown, not the write failure it led to.
        if (!saved && !qlm::BatchOutputConflict().empty())
            LastMessageText = qlm::BatchOutputConflict();
        qlm::EndBatchOutputs(saved != FALSE);
        const std::uint64_t total = qlm::FinishOutputSizeCollection();
        const std::uint64_t source = SourceSize(m_current);
        if (!saved) added = AddReportRow(m_current, kReportFailed);
        else if (limited) added = AddReportRow(m_current, kReportDoneSliced, source, total, columns, rows);
        else added = AddReportRow(m_current, kReportDone, source, total);
    }
    // Without a row the run has stopped for lack of memory, so the file is not closed and no step
    // is posted.
    if (added) EndOfFile(doc);
}

// Emptying m_current makes the next step take a new file. OnNewDocument leaves no image behind, so
// a path listed twice in a row is opened afresh the second time.
void CAutoBatchDlg::EndOfFile(CQSlicerDoc* doc) {
    m_current.clear();
    m_sliceLimited = false;
    doc->SetModifiedFlag(FALSE);
    doc->OnNewDocument();
    PostStep();
}

void CAutoBatchDlg::ProcessNextFile() {
    CQSlicerDoc* doc = nullptr;
    if (!StartStep(doc)) return;
    if (ShowStatus(&m_current, nullptr)) return;
    if (!OpenCurrent(doc)) return;
    // A reference to the host's flags, not a copy: a bit cleared further down stays cleared for
    // all later files.
    BatchFlag& flag = m_host.Flag();
    const BatchSettings& data = m_host.Data();
    if (flag & kBatchDetectSettings) doc->ApplyCellFormats();

    // An image resized by an interrupted step is not resized again.
    if ((flag & kBatchResize) && doc->DocImage().ScaleX() == 1.0 &&
        doc->DocImage().ScaleY() == 1.0) {
        const std::string resizing = qlm::batch::Text(kTextResizing);
        if (ShowStatus(nullptr, &resizing)) return;
        SIZE size{};
        doc->GetImageSize(&size);
        const SIZE target = BatchResizedSize(size, data, flag, kAutoBatchMinResizedSide);
        const int quality = int((flag & kBatchResampleMask) >> kBatchResampleShift);
        // An image without a positive width and height counts as failed, and ResizeDocument is
        // then not called.
        if (size.cx <= 0 || size.cy <= 0 ||
            !doc->ResizeDocument(int(target.cx), int(target.cy), 1, quality)) {
            // A failure ends this file only; EndOfFile posts the step for the next one.
            if (AddReportRow(m_current, kReportFailed)) EndOfFile(doc);
            return;
        }
        doc->SetModifiedFlag(FALSE);
    }

    // A document already cut by an interrupted step is not cut again.
    if ((flag & kBatchSlice) && doc->GetCellCount() <= 1) {
        const std::string slicing = qlm::batch::Text(kTextSlicing);
        if (ShowStatus(nullptr, &slicing)) return;
        const BOOL keepSettings = (flag & kBatchNotAllCellSettings) ? TRUE : FALSE;
        BOOL sliced = TRUE;
        // The cut comes from an even grid (0), a slice file (1) or the slice preset (2). Any other
        // value leaves the image uncut and still counts as success.
        switch ((flag & kBatchSliceHowMask) >> kBatchSliceHowShift) {
        case 0: {
            SIZE image{};
            doc->GetImageSize(&image);
            // The grid may come out smaller than asked. If 10 rows and 4 columns are wanted and 6
            // rows and 4 columns result, 6 < 10 sets m_sliceLimited and the row reports 4 columns
            // and 6 rows. The numbers are members so that they survive a pause before saving.
            BatchEvenGrid(image, data, &m_sliceRows, &m_sliceColumns);
            m_sliceLimited = m_sliceRows < data.sliceRows || m_sliceColumns < data.sliceColumns;
            sliced = doc->MakeEvenGrid(m_sliceRows, m_sliceColumns, TRUE);
            break;
        }
        case 1: {
            std::string& sliceFile = m_host.SliceFile();
            if (!sliceFile.empty() && FileExists(sliceFile)) {
                sliced = doc->ImportSliceTable(sliceFile.c_str(), keepSettings);
            } else {
                // The rest of the run goes unsliced.
                flag &= ~kBatchSlice;
                sliceFile.clear();
                // sliced stays TRUE, so this file is still saved, uncut, and gets a second row for
                // the save.
                if (!AddReportRow(m_current, kReportSliceFileMissing)) return;
            }
            break;
        }
        case 2:
            if (!doc->ApplySlicePreset(keepSettings)) {
                // As with a slice file that is not there, slicing is off for the rest of the run
                // and this file is saved uncut.
                flag &= ~kBatchSlice;
                if (!AddReportRow(m_current, kReportSlicePresetMissing)) return;
            }
            break;
        default:
            break;
        }
        if (!sliced) {
            if (AddReportRow(m_current, kReportFailed)) EndOfFile(doc);
            return;
        }
        doc->SetModifiedFlag(FALSE);
    }
    SaveCurrent(doc, m_sliceColumns, m_sliceRows, m_sliceLimited);
}

// The step of a page run: it opens and saves each image and applies cell formats if asked, without
// resizing or slicing.
void CAutoBatchDlg::ProcessNextPageImage() {
    CQSlicerDoc* doc = nullptr;
    if (!StartStep(doc)) return;
    // A local page shows the full path of the image; otherwise only the file name is shown.
    const std::string shown =
        (m_host.GetUrlFlag() & kUrlBatchLocalPage) ? m_current : GetFileNamePart(m_current);
    if (ShowStatus(&shown, nullptr)) return;
    if (!OpenCurrent(doc)) return;
    if (m_host.GetUrlFlag() & kUrlBatchDetectSettings) doc->ApplyCellFormats();
    // With limited false the zero grid is never reported.
    SaveCurrent(doc, 0, 0, false);
}
