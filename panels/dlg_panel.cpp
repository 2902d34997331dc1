/*
 * Runs the bar that edits JavaScript rollovers: for a cell and an event it sets which target cells
 * change, the image used and the sound. User actions arrive through Qt signals or, for the icon
 * buttons, posted commands; the handlers write to the active document and the cell's
 * CRolloverState entry, then refresh the widgets from there. List rows serve directly as event and
 * cell numbers. m_filling marks changes made by code, so that the signals they raise are not taken
 * for user input. InitPanel must succeed before handlers that test m_initialised do their work.
 */
#include "dlg_panel.h"

#include "afx_prompts.h"
#include "auto_width_combo.h"
#include "cell.h"
#include "cell_navigator.h"
#include "codepage.h"
#include "command_ids.h"
#include "control_command.h"
#include "files.h"
#include "format.h"
#include "frame_wnd.h"
#include "icon_button.h"
#include "message.h"
#include "prefer_settings.h"
#include "q32comm.h"
#include "rollover_state.h"
#include "slicer_doc.h"
#include "ui_settings.h"
#include "window_utils.h"

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "panel_controls.h"

namespace {

using namespace qlm::panels;

// Light grey, passed as the mask when both image lists are loaded.
constexpr COLORREF kMaskColour = 0xC0C0C0;
// An index into m_sharedTools. The next two index m_toolImages, which is loaded with a count of 5,
// so 4 is its last picture.
constexpr int kToolOpen = 6;
constexpr int kShowImage = 3;
constexpr int kSnapImage = 4;
// Also shown for a path that does not fit its field, with the path as the message's argument.
constexpr UINT kFileNotFound = 20062;
constexpr UINT kChooseType = 20064;
// The sound and image fields hold 259 bytes and a terminator.
constexpr std::size_t kPathField = 259;

// A null item counts as unchecked, so callers can pass currentItem() of a list that has no current
// row.
bool Checked(const QListWidgetItem* item) { return item && item->checkState() == Qt::Checked; }

// Changing the check makes the list emit itemChanged, so callers set m_filling first to keep the
// handlers out.
void SetChecked(QListWidgetItem* item, bool checked) {
    if (item) item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Items are checked and enabled by the bar; the user checks them.
void SetItemEnabled(QListWidgetItem* item, bool enable) {
    if (!item) return;
    // Only the enabled bit changes; the selectable and checkable flags given at creation survive.
    // setFlags also raises itemChanged, so m_filling has to be set here too.
    Qt::ItemFlags flags = item->flags();
    if (enable) flags |= Qt::ItemIsEnabled;
    else flags &= ~Qt::ItemIsEnabled;
    item->setFlags(flags);
}

// Allows 40 pixels beside the widest text and caps the result at 200: a widest text of 100 gives
// 140, one of 180 gives 200. An empty list gets 40.
void FitExtent(QListWidget* list) {
    int widest = 0;
    for (int i = 0; i < list->count(); ++i)
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->item(i)->text()));
    list->setMinimumWidth(std::min(widest + 40, 200));
}

} // namespace

// The controls are built before Create takes the content widget. The bar stays inert for handlers
// that check m_initialised until InitPanel has run.
CDlgPanel::CDlgPanel(CFrameWnd* owner) : CDialogBar(owner) {
    auto* content = new QWidget;
    BuildControls(content);
    Create(content, kBarRollover, kBarRollover);
    setWindowTitle(QStringLiteral("JavaScript"));
    InstallContextHelp(content, kBarRollover);
}

CDlgPanel::~CDlgPanel() = default;

// Reaches controls by the number given in WithId, which is the way to labels such as 8313 and 8316
// that have no member pointer.
QWidget* CDlgPanel::Control(int id) const { return FindControl(widget(), id); }

// Lays out the column and then connects the signals, so nothing done while building reaches a
// handler. The ids given here are the ones OnButton, Control and eventFilter go by, so a number
// changed here must change there too.
void CDlgPanel::BuildControls(QWidget* content) {
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    // A narrow column: the bar floats at the screen's right side.
    auto* scope = new QVBoxLayout;
    // Both radio buttons have the same parent, so Qt unchecks one when the other is checked.
    m_single = WithId(new QRadioButton(QStringLiteral("单一单元格(&S)"), content), 8340);
    m_multiple = WithId(new QRadioButton(QStringLiteral("多个单元格(&M)"), content), 8341);
    scope->addWidget(m_single);
    scope->addWidget(m_multiple);
    layout->addLayout(scope);

    auto* cellRow = new QHBoxLayout;
    m_cellCombo = new CAutoWidthCombo(content, 8307);
    m_position = WithId(new QLabel(content), 1303);
    m_size = WithId(new QLabel(content), 1354);
    layout->addWidget(m_cellCombo);
    cellRow->addWidget(m_position);
    cellRow->addWidget(m_size);
    cellRow->addStretch();
    layout->addLayout(cellRow);

    auto* lists = new QGridLayout;
    auto* eventLabel = WithId(new QLabel(QStringLiteral("事件(&E):"), content), 8312);
    m_eventList = WithId(new QListWidget(content), 8300);
    auto* targetLabel = WithId(new QLabel(QStringLiteral("翻转单元格(&R):"), content), 8313);
    m_targetList = WithId(new QListWidget(content), 8302);
    eventLabel->setBuddy(m_eventList);
    targetLabel->setBuddy(m_targetList);
    m_eventList->setMaximumHeight(76);
    m_targetList->setMaximumHeight(96);
    lists->addWidget(eventLabel, 0, 0);
    lists->addWidget(m_eventList, 1, 0);
    lists->addWidget(targetLabel, 2, 0);
    lists->addWidget(m_targetList, 3, 0);
    layout->addLayout(lists);

    auto* image = new QGridLayout;
    auto* imageLabel = WithId(new QLabel(QStringLiteral("图像文件(&I):"), content), 8315);
    m_imagePath = WithId(new QLineEdit(content), 8301);
    // The path is set only by code, after a file prompt or from the document, so typed text can
    // never get past the checks in OnImageChosen.
    m_imagePath->setReadOnly(true);
    imageLabel->setBuddy(m_imagePath);
    m_imageBrowse = new CIconButton(content, 8321);
    m_sizeReadOut = WithId(new QLabel(QStringLiteral("N/A"), content), 1367);
    m_snapButton = new CIconButton(content, 1370);
    m_showButton = new CIconButton(content, 8323);
    auto* showLabel = WithId(new QLabel(QStringLiteral("显示翻转(&H)"), content), 8316);
    // A label cannot take the focus itself. Its mnemonic moves the focus to this edit, and
    // eventFilter recognises id 1233 and treats the arrival as a press of the show button.
    auto* hidden = WithId(new QLineEdit(content), 1233);
    hidden->setFixedSize(6, 12);
    showLabel->setBuddy(hidden);
    image->addWidget(imageLabel, 0, 0, 1, 3);
    image->addWidget(m_imagePath, 1, 0, 1, 2);
    image->addWidget(m_imageBrowse, 1, 2);
    image->addWidget(m_sizeReadOut, 2, 0);
    image->addWidget(m_snapButton, 2, 1);
    auto* show = new QHBoxLayout;
    show->addWidget(m_showButton);
    show->addWidget(showLabel);
    show->addWidget(hidden);
    image->addLayout(show, 3, 0, 1, 3);
    layout->addLayout(image);

    auto* sound = new QGridLayout;
    m_soundCheck = WithId(new QCheckBox(QStringLiteral("启用音频(&A):"), content), 8342);
    m_soundPath = WithId(new QLineEdit(content), 8303);
    m_soundPath->setReadOnly(true);
    m_soundBrowse = new CIconButton(content, 8322);
    sound->addWidget(m_soundCheck, 0, 0, 1, 2);
    sound->addWidget(m_soundPath, 1, 0);
    sound->addWidget(m_soundBrowse, 1, 1);
    layout->addLayout(sound);
    layout->addStretch();
    content->setMaximumWidth(280);
    // The hidden edit only receives the label's mnemonic.
    hidden->setStyleSheet(QStringLiteral("border: none; background: transparent;"));

    // The clicked signal comes from user clicks and not from setChecked, so ApplyScope can set
    // these buttons without running OnScopeChosen.
    connect(m_single, &QRadioButton::clicked, this, [this] { OnScopeChosen(kRolloverScopeCells); });
    connect(m_multiple, &QRadioButton::clicked, this, [this] { OnScopeChosen(kRolloverScopeAll); });
    // Unlike clicked, currentIndexChanged is also emitted when code changes the index, hence the
    // m_filling test.
    connect(m_cellCombo, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!m_filling) OnCellChosen();
    });
    connect(m_eventList, &QListWidget::currentRowChanged, this, [this](int) {
        if (!m_filling) OnEventChosen();
    });
    // The user's checks of an event item (the bar's own checks are made
    // while filling).
    connect(m_eventList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_filling) return;
        // A check box can be clicked in a row that is not current, but the handlers read the
        // current row, so the item is made current first. The blocker keeps currentRowChanged from
        // running OnEventChosen a second time.
        if (item != m_eventList->currentItem()) {
            const QSignalBlocker block(m_eventList);
            m_eventList->setCurrentItem(item);
            OnEventChosen();
        }
        // After the branch above this returns at once, because OnEventChosen has already stored
        // the new check in m_lastSeenCheck. It does its work when the clicked row was current
        // already.
        OnEventCheckChanged();
    });
    connect(m_targetList, &QListWidget::currentRowChanged, this, [this](int) {
        if (!m_filling) OnRolloverCellChosen();
    });
    connect(m_targetList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_filling) return;
        // The row is made current with signals blocked, so OnRolloverCellChosen runs once, for the
        // row whose check changed.
        if (item != m_targetList->currentItem()) {
            const QSignalBlocker block(m_targetList);
            m_targetList->setCurrentItem(item);
        }
        OnRolloverCellChosen();
    });
    connect(m_soundCheck, &QCheckBox::clicked, this, [this] {
        // Lets the next focus on the hidden edit toggle the rollover display; see eventFilter.
        m_mnemonicArmed = true;
        OnSoundEnabled();
    });
    // Icon buttons post their clicks to their parent.
    content->installEventFilter(this);
    // These are watched for FocusIn: the paths may open their prompts, the hidden edit stands in
    // for the show button, and the combo and target list arm it.
    for (QObject* watched : {static_cast<QObject*>(m_imagePath), static_cast<QObject*>(m_soundPath),
                             static_cast<QObject*>(hidden), static_cast<QObject*>(m_cellCombo),
                             static_cast<QObject*>(m_targetList)})
        watched->installEventFilter(this);
}

// Looked up anew on each call instead of being kept, so the bar follows a change of active
// document. Callers must handle null.
CQSlicerDoc* CDlgPanel::Doc() const { return CQSlicerDoc::GetActive(); }

// Not a plain query: it marks the document's preview stale even when the answer is false. It needs
// a finished InitPanel, a document and a view.
bool CDlgPanel::Ready() const {
    CQSlicerDoc* doc = Doc();
    if (doc) doc->SetPreviewStale();
    return m_initialised && doc && qlm::DocHost().HasView();
}

// Reads the check of the selected row, not the document's flag, and is false when no row is
// selected.
bool CDlgPanel::CurrentEventChecked() const { return Checked(m_eventList->currentItem()); }

// Set-up ----------------------------------------------------------------------------------

void CDlgPanel::ApplyScope(int scope) {
    // A code that is neither scope falls back to the preferences, where only the low byte of
    // rolloverMode counts: 0x0100 has low byte 0 and gives all cells, 0x0001 gives single cells.
    if (scope != kRolloverScopeCells && scope != kRolloverScopeAll)
        scope = (PreferSettings.rolloverMode & 0xFF) == 0 ? kRolloverScopeAll : kRolloverScopeCells;
    m_single->setChecked(scope == kRolloverScopeCells);
    m_multiple->setChecked(scope == kRolloverScopeAll);
    for (int id : {8315, 8321, 8301}) EnableControl(Control(id), true);
    if (CQSlicerDoc* doc = Doc()) doc->SetMultiCellRollover(scope == kRolloverScopeAll);
    // Stores the resolved scope, so the next InitPanel reads back a valid code.
    qlm::SetRolloverScopeCode(scope);
}

// Resets the controls, fills the event list and loads the button pictures. If a picture list fails
// to load it returns FALSE with m_initialised still FALSE, so Ready keeps the cell and target
// handlers from acting. The navigator may be null; OnCellChosen tests for it.
BOOL CDlgPanel::InitPanel(CCellNavigator* navigator) {
    m_initialised = FALSE;
    m_navigator = navigator;
    m_filling = true;
    m_soundCheck->setChecked(false);
    EnableControl(m_soundPath, false);
    EnableControl(m_soundBrowse, false);
    ApplyScope(qlm::RolloverScopeCode());
    {
        const QSignalBlocker block(m_eventList);
        m_eventList->clear();
        // One text holds the event names, separated by '@'. A missing name still gives a row, with
        // empty text, so the row number always equals the event number.
        const std::string events = TextOr(8303, "");
        for (int i = 0; i < kRolloverEventCount; ++i) {
            const std::string name = GetListItem(events, i, '@').value_or(std::string());
            auto* item = new QListWidgetItem(ToQ(qlm::CutToGb18030Bytes(name, 64)), m_eventList);
            // ItemIsEnabled is left out, so an event cannot be checked until SetItemEnabled adds
            // the flag.
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    }
    m_filling = false;
    if (!LoadImageListFromBitmap(&m_toolImages, 199, 5, kMaskColour) ||
        !LoadImageListFromBitmap(&m_sharedTools, kSharedImageListSources[kToolImages].bitmapId,
                                 kSharedImageListSources[kToolImages].count, kMaskColour))
        return FALSE;
    m_imageBrowse->SetImage(&m_sharedTools, kToolOpen, TRUE);
    m_soundBrowse->SetImage(&m_sharedTools, kToolOpen, TRUE);
    m_showButton->SetImage(&m_toolImages, kShowImage, TRUE);
    m_snapButton->SetImage(&m_toolImages, kSnapImage, TRUE);
    m_imageBrowse->setToolTip(ToQ(qlm::LoadString(8324)));
    m_soundBrowse->setToolTip(ToQ(qlm::LoadString(8325)));
    m_showButton->setToolTip(ToQ(qlm::LoadString(8323)));
    m_snapButton->setToolTip(ToQ(qlm::LoadString(8328)));
    m_imagePath->setToolTip(ToQ(qlm::LoadString(8326)));
    m_soundPath->setToolTip(ToQ(qlm::LoadString(8327)));
    m_initialised = TRUE;
    // With m_keepEventState set, this one call leaves the chosen event and its cells alone; the
    // flag is cleared below, so the next call resets them again.
    if (!m_keepEventState) {
        int event = 0;
        GetRolloverEvent(&event);
        // A stored event outside the list falls back to the first one.
        if (event < 0 || event >= kRolloverEventCount) event = 0;
        qlm::SetCurrentRolloverEvent(event);
        // EnableCurrentState takes no event number, so the current event is set before it. Without
        // a document the flag is set directly for that event.
        if (CQSlicerDoc* doc = Doc()) doc->EnableCurrentState(1);
        else qlm::SetRolloverEventEnabled(event, 1);
        m_filling = true;
        m_eventList->setCurrentRow(event);
        SetItemEnabled(m_eventList->item(event), true);
        SetChecked(m_eventList->item(event), true);
        m_filling = false;
        // Matches the check just made, so OnEventCheckChanged reacts only to a later change.
        m_lastSeenCheck = 1;
        // Zero rows empties the cell lists and leaves the controls and event items disabled until
        // cells are supplied.
        FillCellList(0, {}, 0);
    }
    m_keepEventState = false;
    FitExtent(m_eventList);
    FitExtent(m_targetList);
    return TRUE;
}

// Rebuilds the cell combo and the target list in step, row by row, so an index in either is the
// cell number. With columnsPerRow {2, 3}, the first cell of the second row has index 2. Returns
// the number of cells listed.
int CDlgPanel::FillCellList(int rowCount, const std::vector<int>& columnsPerRow, int current) {
    CQSlicerDoc* doc = Doc();
    m_filling = true;
    m_cellCombo->clear();
    m_targetList->clear();
    SetPathText(m_imagePath, {}, 8326);
    SetPathText(m_soundPath, {}, 8327);
    EnableControl(m_snapButton, false);
    m_sizeReadOut->setText(QStringLiteral("N/A"));
    // With no cells there is nothing an event could apply to, so the event items are disabled as
    // well; DisableAll does not touch them.
    if (rowCount <= 0) {
        for (int i = 0; i < m_eventList->count(); ++i) SetItemEnabled(m_eventList->item(i), false);
        m_filling = false;
        DisableAll();
        return 0;
    }
    // Stops at the shorter of rowCount and the vector, so a rowCount of 3 with two column counts
    // lists two rows.
    for (int r = 0; r < rowCount && r < int(columnsPerRow.size()); ++r) {
        for (int c = 0; c < columnsPerRow[std::size_t(r)]; ++c) {
            m_cellCombo->addItem(CellItemText(10012, "Row", 10013, "Column", r, c));
            auto* item = new QListWidgetItem(CellItemText(61270, "R", 61271, "C", r, c), m_targetList);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    }
    // A current cell outside the new list becomes the first cell.
    if (current < 0 || current >= m_cellCombo->count()) current = 0;
    m_cellCombo->setCurrentIndex(current);
    m_cellCombo->setEnabled(true);
    if (CurrentEventChecked() && doc) {
        EnableControl(Control(8313), true);
        CheckTargetsFromCell(doc->GetCurrentCell(), true);
        // A negative index means no target is chosen yet; the first row is shown then.
        const int target = doc->GetRolloverCellIndex();
        m_targetList->setCurrentRow(target < 0 ? 0 : target);
    } else {
        EnableControl(Control(8313), false);
    }
    m_filling = false;
    FitExtent(m_targetList);
    return m_cellCombo->count();
}

// Shows the cell's stored target flags for the document's current event. Without a document or
// cell the rows end up unchecked.
void CDlgPanel::CheckTargetsFromCell(int cell, bool enable) {
    CQSlicerDoc* doc = Doc();
    const CCell* c = doc ? doc->GetCell(cell) : nullptr;
    // The earlier value is put back at the end instead of false, because FillCellList calls this
    // while it is still filling.
    const bool filling = m_filling;
    m_filling = true;
    for (int i = 0; i < m_targetList->count(); ++i) {
        const int flag = c ? c->Java().Entry(doc->GetRolloverState()).GetTargetFlag(i) : 0;
        SetChecked(m_targetList->item(i), flag != 0);
        SetItemEnabled(m_targetList->item(i), enable);
    }
    m_filling = filling;
}

// Snapping needs more than the other image controls: single cell mode and a path in the field. The
// path text must therefore be up to date before this is called.
void CDlgPanel::EnableImageFileControls(bool enable) {
    EnableControl(Control(8315), enable);
    EnableControl(m_imageBrowse, enable);
    EnableControl(m_imagePath, enable);
    CQSlicerDoc* doc = Doc();
    // Having no document counts as single cell mode here.
    const bool single = !doc || doc->IsSingleCellRollover();
    EnableControl(m_snapButton, enable && single && !m_imagePath->text().isEmpty());
}

// Sets the controls that depend on the event being checked. The sound path and its button also
// need the sound box checked, so enabling the event alone does not open them.
void CDlgPanel::EventControls(BOOL enable) {
    for (int id : {8342, 8312, 8313, 8315, 8316, 8307}) EnableControl(Control(id), enable != 0);
    const bool sound = enable && m_soundCheck->isChecked();
    EnableControl(m_soundPath, sound);
    EnableControl(m_soundBrowse, sound);
    CQSlicerDoc* doc = Doc();
    // In all-cells mode the image path and its button are left as they are; OnRolloverCellChosen
    // sets them from the target's check.
    if (!doc || doc->IsSingleCellRollover()) EnableImageFileControls(enable != 0);
    UpdateShowButton();
}

// Switches the items of both lists and then the controls. m_filling is saved and restored because
// changing item flags raises itemChanged.
void CDlgPanel::EnableEvents(BOOL enable) {
    const bool filling = m_filling;
    m_filling = true;
    for (int i = 0; i < m_eventList->count(); ++i) SetItemEnabled(m_eventList->item(i), enable);
    for (int i = 0; i < m_targetList->count(); ++i) SetItemEnabled(m_targetList->item(i), enable);
    m_filling = filling;
    EventControls(enable);
}

// The event list and the scope buttons are not among these ids, so the user can still check an
// event to bring the controls back.
void CDlgPanel::DisableAll() {
    for (int id : {8342, 8312, 8313, 8315, 8316, 8307, 8321, 8322, 8323, 8301, 1370, 8303})
        EnableControl(Control(id), false);
}

// The tip repeats the full path, which may be wider than the field. An empty path gets the string
// emptyTip instead.
void CDlgPanel::SetPathText(QLineEdit* edit, const std::string& path, UINT emptyTip) {
    edit->setText(ToQ(path));
    edit->setToolTip(path.empty() ? ToQ(qlm::LoadString(emptyTip)) : ToQ(path));
}

// Loads the sound path and box from the current cell's entry for the current event. Without a cell
// or event the controls keep what they show.
void CDlgPanel::SoundControls() {
    CQSlicerDoc* doc = Doc();
    const CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    const int event = doc ? doc->GetRolloverState() : -1;
    if (!cell || event < 0) return;
    const CRolloverState& entry = cell->Java().Entry(event);
    SetPathText(m_soundPath, entry.GetSoundPath(), 8327);
    {
        const QSignalBlocker block(m_soundCheck);
        m_soundCheck->setChecked(entry.m_soundFlag != 0);
    }
    // Both the event and its sound must be on. The check box's own enabled state is left to the
    // callers.
    const bool on = doc->IsStateEnabled(event) && entry.m_soundFlag;
    EnableControl(m_soundPath, on);
    EnableControl(m_soundBrowse, on);
}

// Shows the rollover image's size, for example "(120, 40)", or "N/A" when the event is unchecked
// or no image is found.
void CDlgPanel::RefreshSizeReadOut() {
    CQSlicerDoc* doc = Doc();
    QString text = QStringLiteral("N/A");
    const CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    if (cell && CurrentEventChecked()) {
        const int event = doc->GetRolloverState();
        const CRolloverState& entry = cell->Java().Entry(event);
        SIZE size{0, 0};
        bool known = false;
        // In all-cells mode one image serves the event, so its full size is shown, provided the
        // current cell has its own image from it.
        if (!doc->IsSingleCellRollover()) {
            if (entry.GetOwnImage())
                if (const CQAikImage* image = doc->GetRolloverOutputImage(event)) {
                    size = SIZE{image->Width(), image->Height()};
                    known = true;
                }
        } else {
            const int target = m_targetList->currentRow();
            // A null current item is unchecked, so a row of -1 never reaches GetTargetImage.
            if (Checked(m_targetList->currentItem()))
                if (const CCellImageSource* image = entry.GetTargetImage(target)) {
                    image->GetImageSize(&size);
                    known = true;
                }
        }
        if (known)
            text = ToQ(qlm::FormatTemplate("(%d, %d)",
                                         qlm::MakeFmtArgs(int(size.cx), int(size.cy))));
    }
    m_sizeReadOut->setText(text);
}

// Brings the bar in line with a cell. It does not set the document's current cell, and the refresh
// calls read the cell from there, so index must already be the current one.
void CDlgPanel::SelectCell(int index) {
    CQSlicerDoc* doc = Doc();
    m_filling = true;
    m_cellCombo->setCurrentIndex(index);
    m_filling = false;
    if (!doc) return;
    // Comes first because the snap button below depends on the path text this writes.
    RefreshRolloverImage();
    SoundControls();
    CCell* cell = doc->GetCell(index);
    if (!cell) return;
    CheckTargetsFromCell(index, CurrentEventChecked());
    CRolloverState& entry = cell->Java().Entry(doc->GetRolloverState());
    // -1 stands for no target chosen yet, and the cell then becomes its own target: choosing cell
    // 3 for the first time selects target row 3.
    if (entry.m_chosenTarget == -1) entry.m_chosenTarget = index;
    m_filling = true;
    m_targetList->setCurrentRow(entry.m_chosenTarget);
    m_filling = false;
    const bool event = CurrentEventChecked();
    const bool single = doc->IsSingleCellRollover() != 0;
    if (Checked(m_targetList->currentItem())) {
        EnableControl(m_imageBrowse, event);
        EnableControl(m_imagePath, event);
        EnableControl(m_snapButton, event && single && !m_imagePath->text().isEmpty());
    } else {
        // The sound controls in this list are set again just below from the event's check, so for
        // them this is not final.
        for (int id : {8321, 8301, 8342, 8303, 8322, 1370}) EnableControl(Control(id), false);
    }
    EnableControl(m_soundCheck, event);
    const bool sound = event && m_soundCheck->isChecked();
    EnableControl(m_soundPath, sound);
    EnableControl(m_soundBrowse, sound);
    // The width is right minus left: edges at 10 and 110 give 100.
    const RECT r = cell->GetRect();
    ShowImageRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Selects a target and sets its check from the document. m_filling keeps OnRolloverCellChosen from
// writing the old check back in between.
void CDlgPanel::SelectRolloverCell(int index) {
    CQSlicerDoc* doc = Doc();
    m_filling = true;
    m_targetList->setCurrentRow(index);
    const CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    const bool checked =
        cell && cell->Java().Entry(doc->GetRolloverState()).GetTargetFlag(index) != 0;
    SetChecked(m_targetList->item(index), checked);
    m_filling = false;
    // True only with a document, which is why the snap line below can use doc without a test of
    // its own.
    const bool on = checked && doc && doc->IsStateEnabled(doc->GetRolloverState());
    EnableControl(m_imageBrowse, on);
    EnableControl(m_imagePath, on);
    EnableControl(m_snapButton, on && doc->IsSingleCellRollover() && !m_imagePath->text().isEmpty());
}

// Reloads the bar from the stored event flags and the current event, then shows the current cell's
// image for that event.
void CDlgPanel::ShowEventData() {
    CQSlicerDoc* doc = Doc();
    m_filling = true;
    for (int i = 0; i < m_eventList->count(); ++i) {
        const int enabled = qlm::RolloverEventEnabled(i) ? 1 : 0;
        // Written back so that the stored flag is exactly 0 or 1.
        qlm::SetRolloverEventEnabled(i, enabled);
        SetChecked(m_eventList->item(i), enabled != 0);
    }
    const int event = qlm::CurrentRolloverEvent();
    m_eventList->setCurrentRow(event);
    m_filling = false;
    // Called directly, since m_filling suppressed the call that setCurrentRow would have caused.
    OnEventChosen();
    const CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    if (!doc || !cell || event < 0) return;
    const CRolloverState& entry = cell->Java().Entry(event);
    if (doc->IsSingleCellRollover()) {
        const CCellImageSource* picture = entry.GetTargetImage(0);
        SetPathText(m_imagePath, picture ? picture->GetPath() : std::string(), 8326);
        EnableControl(m_snapButton, !m_imagePath->text().isEmpty());
        if (picture) doc->SetShowRollover(1);
        RefreshSizeReadOut();
    } else {
        if (entry.GetOwnImage()) {
            SetPathText(m_imagePath, entry.GetStateImagePath(), 8326);
            doc->SetShowRollover(1);
        } else {
            SetPathText(m_imagePath, {}, 8326);
            // No image exists for this cell, so the stored paths go too; otherwise a path would
            // name an image that is not loaded.
            ClearStateImagePath(event);
        }
        RefreshSizeReadOut();
        EnableControl(m_snapButton, false);
    }
}

// The state image belongs to the event as a whole, so its path is cleared in every cell and not
// just the current one.
void CDlgPanel::ClearStateImagePath(int event) {
    CQSlicerDoc* doc = Doc();
    if (!doc || event < 0) return;
    for (int i = 0; i < doc->GetCellCount(); ++i)
        doc->GetCell(i)->Java().Entry(event).SetStateImagePath(std::string());
}

// Sets the path field and the snap button from the document. In all-cells mode it can also change
// the document, by dropping a leftover state image.
void CDlgPanel::RefreshRolloverImage() {
    CQSlicerDoc* doc = Doc();
    if (!doc) return;
    std::string path;
    if (doc->IsSingleCellRollover()) {
        doc->GetRolloverImagePath(&path);
        SetPathText(m_imagePath, path, 8326);
        RefreshSizeReadOut();
        EnableControl(m_snapButton, doc->IsStateEnabled(doc->GetRolloverState()) &&
                                 doc->HasRolloverTargets() && !path.empty());
        return;
    }
    doc->GetStateImagePath(&path);
    const int event = doc->GetRolloverState();
    const CCell* cell = doc->GetCell(doc->GetCurrentCell());
    // A path without an own image for the current cell is a leftover. The stored paths, the state
    // image and its display cache are dropped together so that they keep agreeing, and the field
    // then shows empty.
    if (cell && event >= 0 && !cell->Java().Entry(event).GetOwnImage() && !path.empty()) {
        ClearStateImagePath(event);
        doc->RolloverStateImage(event).Clear();
        doc->RolloverDisplayCache(event).Reset();
        path.clear();
    }
    SetPathText(m_imagePath, path, 8326);
    EnableControl(m_snapButton, false);
}

// The show button needs a checked event, an image path and at least one target, so this is called
// after any of them may have changed.
void CDlgPanel::UpdateShowButton() {
    CQSlicerDoc* doc = Doc();
    const bool on = doc && CurrentEventChecked() && !doc->IsRolloverPathEmpty() &&
                    doc->HasRolloverTargets();
    EnableControl(m_showButton, on);
    EnableControl(Control(8316), on);
    if (doc) {
        // The pressed look follows the document even while the button is disabled.
        m_showButton->SetCheck(doc->IsShowRollover() ? 1 : 0, TRUE);
        doc->SetPreviewStale();
    }
}

// Size and position differ in form: a 120 by 40 cell at 10, 20 shows "(120x40)" and "(10,20)".
void CDlgPanel::ShowImageRect(int x, int y, int cx, int cy) {
    m_size->setText(ToQ(qlm::FormatTemplate("(%dx%d)", qlm::MakeFmtArgs(cx, cy))));
    m_position->setText(ToQ(qlm::FormatTemplate("(%d,%d)", qlm::MakeFmtArgs(x, y))));
}

// Works in the direction opposite to CheckTargetsFromCell: the selected row's check is stored in
// the cell's entry, then the controls are refreshed from it.
void CDlgPanel::SyncRolloverTargets() {
    CQSlicerDoc* doc = Doc();
    CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    const int event = doc ? doc->GetRolloverState() : -1;
    if (!cell || event < 0 || m_targetList->count() == 0) return;
    int row = m_targetList->currentRow();
    // With no row selected the first target is used; the list is known to be non-empty here.
    if (row < 0) row = 0;
    CRolloverState& entry = cell->Java().Entry(event);
    const bool checked = Checked(m_targetList->item(row));
    entry.SetTargetFlag(row, checked ? 1 : 0);
    for (int id : {8321, 8301, 1370, 8342}) EnableControl(Control(id), checked);
    if (!doc->IsSingleCellRollover()) {
        bool missing = false;
        // The image must cover the whole table. One cell without its own image is enough to drop
        // it: with 4 cells and 3 images, the 3 are removed as well, along with the paths, the
        // state image and the cache.
        for (int i = 0; i < doc->GetCellCount(); ++i)
            if (!doc->GetCell(i)->Java().Entry(event).GetOwnImage()) missing = true;
        if (missing) {
            ClearStateImagePath(event);
            for (int i = 0; i < doc->GetCellCount(); ++i)
                doc->GetCell(i)->Java().Entry(event).SetOwnImage(nullptr);
            doc->RolloverStateImage(event).Clear();
            doc->RolloverDisplayCache(event).Reset();
        }
    }
    RefreshRolloverImage();
    SoundControls();
    UpdateShowButton();
}

// Handlers ---------------------------------------------------------------------------------

void CDlgPanel::OnCellChosen() {
    // Ready also marks the preview stale, so this applies even when the handler stops here.
    if (!Ready()) return;
    CQSlicerDoc* doc = Doc();
    IDocHost& host = qlm::DocHost();
    const int selection = m_cellCombo->currentIndex();
    if (selection < 0) return;
    // The invert calls take no cell number, so they have to come before SetCurrentCell changes
    // which cell is current.
    if (doc->HasRolloverTargets()) host.InvertRolloverMarks();
    host.InvertCellFrame();
    doc->SetCurrentCell(selection);
    if (doc->GetRolloverCellIndex() < 0) doc->SetRolloverCellIndex(0);
    SelectRolloverCell(doc->GetRolloverCellIndex());
    if (m_navigator) m_navigator->SelectCell(selection);
    // Only single cell mode with the display on, a target and a path has an image to bring up for
    // the newly chosen cell.
    if (doc->IsShowRollover() && doc->HasRolloverTargets() && !doc->IsRolloverPathEmpty() &&
        doc->IsSingleCellRollover())
        doc->OnRolloverCellChosen();
    RefreshRolloverImage();
    SoundControls();
    host.RefreshView(FALSE);
    host.UpdateRolloverBar(1, 1);
    host.UpdatePropertyBar();
}

// Makes the selected row the current event. Besides the row signal, ShowEventData and the
// itemChanged handler call it directly.
void CDlgPanel::OnEventChosen() {
    CQSlicerDoc* doc = Doc();
    const int selection = m_eventList->currentRow();
    const bool checked = CurrentEventChecked();
    if (Ready() && selection >= 0) {
        IDocHost& host = qlm::DocHost();
        if (doc->HasRolloverTargets()) host.InvertRolloverMarks();
        host.InvertCellFrame();
        // The state is switched before EnableCurrentState, which works on the current one; in the
        // other order the previous event would get this row's check.
        doc->SetRolloverState(selection);
        doc->EnableCurrentState(checked ? 1 : 0);
        EnableControl(Control(8313), checked);
        CheckTargetsFromCell(doc->GetCurrentCell(), checked);
        if (doc->GetRolloverCellIndex() < 0) doc->SetRolloverCellIndex(0);
        // Without m_filling the row change would run OnRolloverCellChosen too early; it is called
        // at the end instead.
        m_filling = true;
        m_targetList->setCurrentRow(doc->GetRolloverCellIndex());
        m_filling = false;
        if (checked) EventControls(TRUE);
        else DisableAll();
        RefreshRolloverImage();
        SoundControls();
        UpdateShowButton();
        // Pairs with the call made before the event was switched.
        host.InvertCellFrame();
        host.RefreshView(FALSE);
    }
    if (doc) {
        doc->SetPreviewStale();
        qlm::DocHost().UpdatePropertyBar();
    }
    // Recorded even when the bar is not ready, so OnEventCheckChanged compares against the row now
    // selected.
    m_lastSeenCheck = checked ? 1 : 0;
    // Completes a checked event: the target's check is stored and the image controls are set from
    // it.
    if (checked && m_initialised && doc) OnRolloverCellChosen();
}

// Handles a change of the current row's check. itemChanged can also be raised for other changes of
// an item, so nothing happens unless the check differs from the last one seen: from 1 to 0 goes
// through, a second signal with 0 returns.
void CDlgPanel::OnEventCheckChanged() {
    CQSlicerDoc* doc = Doc();
    const int check = CurrentEventChecked() ? 1 : 0;
    if (check == m_lastSeenCheck || !m_initialised || !doc) return;
    if (check) EventControls(TRUE);
    else DisableAll();
    doc->SetRolloverState(m_eventList->currentRow());
    doc->EnableCurrentState(check);
    EnableControl(Control(8313), check != 0);
    CheckTargetsFromCell(doc->GetCurrentCell(), check != 0);
    RefreshRolloverImage();
    SoundControls();
    UpdateShowButton();
    // The refresh calls above set some of the same controls themselves, so an unchecked event has
    // them disabled once more at the end.
    if (!check) DisableAll();
    qlm::DocHost().RefreshView(FALSE);
    qlm::DocHost().UpdatePropertyBar();
    doc->SetPreviewStale();
    m_lastSeenCheck = check;
}

// Stores the selected target's check in the current cell's entry and makes that target current. It
// runs for a new row as well as for a changed check, so the list must show the document's flags
// before it is called.
void CDlgPanel::OnRolloverCellChosen() {
    if (!Ready()) return;
    CQSlicerDoc* doc = Doc();
    IDocHost& host = qlm::DocHost();
    const int row = m_targetList->currentRow();
    CCell* cell = doc->GetCell(doc->GetCurrentCell());
    if (row < 0 || !cell) return;
    CRolloverState& entry = cell->Java().Entry(doc->GetRolloverState());
    const bool checked = Checked(m_targetList->item(row));
    const bool event = CurrentEventChecked();
    entry.SetTargetFlag(row, checked ? 1 : 0);
    if (checked) {
        EnableControl(m_imageBrowse, event);
        EnableControl(m_imagePath, event);
    } else {
        for (int id : {8321, 8301, 1370}) EnableControl(Control(id), false);
    }
    // The sound is kept per cell and event, not per target, so the target's check does not matter
    // here.
    EnableControl(m_soundCheck, event);
    EnableControl(m_soundPath, event && m_soundCheck->isChecked());
    EnableControl(m_soundBrowse, event && m_soundCheck->isChecked());
    if (doc->HasRolloverTargets()) host.InvertRolloverMarks();
    host.InvertCellFrame();
    doc->SetRolloverCellIndex(row);
    RefreshRolloverImage();
    UpdateShowButton();
    host.InvertCellFrame();
    if (doc->HasRolloverTargets()) host.InvertRolloverMarks();
    host.RefreshView(FALSE);
    host.UpdatePropertyBar();
}

void CDlgPanel::OnScopeChosen(int scope) {
    CQSlicerDoc* doc = Doc();
    if (!doc) return;
    // The mode is set first because EnableImageFileControls, UpdateShowButton and SelectCell below
    // ask the document for it.
    doc->SetMultiCellRollover(scope == kRolloverScopeAll);
    qlm::SetRolloverScopeCode(scope);
    if (scope == kRolloverScopeAll) EnableControl(m_snapButton, false);
    if (CurrentEventChecked()) {
        EnableImageFileControls(true);
        if (scope == kRolloverScopeAll) EnableControl(m_snapButton, false);
        if (doc->IsShowRollover()) qlm::DocHost().RefreshView(FALSE);
        UpdateShowButton();
    } else {
        DisableAll();
    }
    qlm::DocHost().UpdatePropertyBar();
    doc->SetPreviewStale();
    // Runs last to reload the path and the controls for the current cell under the new mode.
    SelectCell(doc->GetCurrentCell());
}

// Asks for a rollover image, checks the name and loads it. The path field changes only after a
// successful load, so a cancelled prompt or a failed load leaves the old path showing.
void CDlgPanel::OnImageChosen() {
    CQSlicerDoc* doc = Doc();
    if (!m_initialised || !doc) return;
    IDocHost& host = qlm::DocHost();
    const HWND main = host.MainWindow();
    const bool single = doc->IsSingleCellRollover() != 0;
    // The two modes remember their last folders separately.
    const int kind = single ? 17 : 16;
    ChangeToLastFolder(kind);
    m_promptOpen = true;
    const std::string path = PromptImageFileName(main, 0, 8324, FALSE, single);
    m_promptOpen = false;
    if (path.empty()) return;
    std::string name, folder;
    qfdSplitPathname(path, &name, &folder);
    // Only the name part is tested, so a dot in a folder does not count: "button" is refused,
    // "button.gif" goes on.
    if (name.find('.') == std::string::npos) {
        if (single) ShowMessageBox(main, kChooseType, 0, MB_OK, 10000, 400, 10, FALSE);
        else ShowMessageBox(main, 4005, 0, MB_OK, 10000, 400, 20, FALSE);
        return;
    }
    // The limit is in GB18030 bytes, not characters: 130 Chinese characters of two bytes each make
    // 260 and are one byte too many.
    if (qlm::Gb18030Length(path) > kPathField) {
        ShowMessageBox(main, kFileNotFound, 0, MB_OK, 10000, 400, 30, FALSE, path.c_str());
        return;
    }
    // Reached only after the name checks, so a refused file does not change the remembered folder.
    RememberLastFolder(kind);
    bool loaded = false;
    if (single) {
        loaded = doc->SetRolloverImageFile(path.c_str()) != 0;
    } else {
        // LoadStateImage takes no path, so the new one is stored in the cells before loading. The
        // old path is kept to put back if the load fails.
        std::string old;
        doc->GetStateImagePath(&old);
        for (int i = 0; i < doc->GetCellCount(); ++i) doc->SetRolloverImagePath(i, path);
        loaded = doc->LoadStateImage() != 0;
        if (!loaded)
            for (int i = 0; i < doc->GetCellCount(); ++i) doc->SetRolloverImagePath(i, old);
    }
    if (loaded) {
        SetPathText(m_imagePath, path, 8326);
        RefreshSizeReadOut();
        EnableControl(m_snapButton, single);
        UpdateShowButton();
        // Choosing an image also turns the rollover display on, and the button is pressed to
        // match.
        doc->SetShowRollover(1);
        m_showButton->SetCheck(1, TRUE);
        if (Checked(m_targetList->currentItem())) host.RefreshView(FALSE);
        host.UpdatePropertyBar();
        doc->RefreshRolloverImages();
    }
    doc->SetPreviewStale();
}

// Asks for a sound for the current cell and the selected event. The path is stored in the entry
// first and shown only once SetSoundPath has accepted it.
void CDlgPanel::OnSoundChosen() {
    CQSlicerDoc* doc = Doc();
    if (!m_initialised || !doc) return;
    CCell* cell = doc->GetCell(doc->GetCurrentCell());
    const int event = m_eventList->currentRow();
    if (!cell || event < 0) return;
    const HWND main = qlm::DocHost().MainWindow();
    ChangeToLastFolder(18);
    m_promptOpen = true;
    const std::string path = PromptImageFileName(main, 10126, 8325, FALSE, FALSE);
    m_promptOpen = false;
    if (path.empty()) return;
    std::string name, folder;
    qfdSplitPathname(path, &name, &folder);
    if (name.find('.') == std::string::npos) {
        ShowMessageBox(main, kChooseType, 0, MB_OK, 10000, 410, 10, FALSE);
        return;
    }
    RememberLastFolder(18);
    // A path longer than its field would name another file once cut.
    if (!cell->Java().Entry(event).SetSoundPath(path)) {
        ShowMessageBox(main, kFileNotFound, 0, MB_OK, 10000, 410, 20, FALSE, path.c_str());
        return;
    }
    SetPathText(m_soundPath, path, 8327);
    qlm::DocHost().UpdatePropertyBar();
    doc->SetPreviewStale();
}

// Only the flag changes; the stored path stays, so turning the sound on again brings the same file
// back.
void CDlgPanel::OnSoundEnabled() {
    CQSlicerDoc* doc = Doc();
    const bool on = m_soundCheck->isChecked();
    EnableControl(m_soundPath, on);
    EnableControl(m_soundBrowse, on);
    if (!doc) return;
    CCell* cell = doc->GetCell(doc->GetCurrentCell());
    const int event = m_eventList->currentRow();
    if (cell && event >= 0) cell->Java().Entry(event).m_soundFlag = on ? 1 : 0;
    qlm::DocHost().UpdatePropertyBar();
    doc->SetPreviewStale();
}

void CDlgPanel::OnShowRollover() {
    CQSlicerDoc* doc = Doc();
    if (!doc) return;
    doc->SetShowRollover(doc->IsShowRollover() ? 0 : 1);
    // The button is set from the document's flag after the toggle, so the two cannot drift apart.
    m_showButton->SetCheck(doc->IsShowRollover() ? 1 : 0, TRUE);
    qlm::DocHost().RefreshView(FALSE);
}

void CDlgPanel::OnSnap() {
    CQSlicerDoc* doc = Doc();
    if (!doc) return;
    doc->SnapCellToRolloverImage();
    doc->RefreshRolloverImages();
}

// Reached through eventFilter with the id of the icon button that was clicked; other ids are
// ignored.
void CDlgPanel::OnButton(UINT id) {
    switch (id) {
    case 8321:
        OnImageChosen();
        break;
    case 8322:
        OnSoundChosen();
        break;
    case 8323:
        OnShowRollover();
        break;
    case 1370:
        OnSnap();
        break;
    default:
        break;
    }
}

bool CDlgPanel::eventFilter(QObject* watched, QEvent* event) {
    // Commands are consumed whatever their code, though only a click does anything.
    if (const qlm::CommandEvent* command = qlm::AsCommand(event)) {
        if (command->Code() == qlm::BN_CLICKED) OnButton(command->Id());
        return true;
    }
    if (event->type() == QEvent::FocusIn && IsUserFocus(static_cast<QFocusEvent*>(event))) {
        // Arms the show mnemonic, as a click on the sound box does.
        if (watched == m_cellCombo || watched == m_targetList) m_mnemonicArmed = true;
        // Focus entering an empty path asks for a file, once: the focus
        // coming back from the prompt does not ask again.
        if (!m_promptOpen && watched == m_imagePath && m_imagePath->text().isEmpty() &&
            m_imageBrowse->IsOwnEnabled())
            OnImageChosen();
        if (!m_promptOpen && watched == m_soundPath && m_soundPath->text().isEmpty() &&
            m_soundBrowse->IsOwnEnabled())
            OnSoundChosen();
        // The focus is passed on to the event list whether or not the display was toggled, so the
        // hidden edit never keeps it.
        if (qlm::GetDlgCtrlID(static_cast<QWidget*>(watched)) == 1233) {
            // One arming allows one toggle: a second arrival does nothing until the cell combo,
            // the target list or the sound box has been used again.
            if (m_mnemonicArmed && m_showButton->IsOwnEnabled()) {
                OnShowRollover();
                m_mnemonicArmed = false;
            }
            m_eventList->setFocus();
        }
    }
    return CDialogBar::eventFilter(watched, event);
}

// The bar's visibility is remembered in the interface flags (bit 2) while the
// main window is shown in the JavaScript mode.
void CDlgPanel::RememberVisibility() {
    CFrameWnd* frame = GetOwnerFrame();
    CQSlicerDoc* doc = Doc();
    // A hidden or minimised main window, or another mode, says nothing about whether the user
    // wants the bar, so the stored flag is left alone.
    if (!frame || !frame->isVisible() || frame->isMinimized() || !doc ||
        doc->GetWorkMode() != kWorkModeJavaScript)
        return;
    // A reference into the settings, so the change below takes effect there without a separate
    // store.
    DWORD& flags = *GetUiSettingsFlags();
    if (isVisible()) flags |= kUiRolloverBar;
    else flags &= ~kUiRolloverBar;
}

void CDlgPanel::showEvent(QShowEvent* event) {
    CDialogBar::showEvent(event);
    // Spontaneous events come from the window system and not from a show call in the program, so
    // they do not count as a choice to remember.
    if (!event->spontaneous()) RememberVisibility();
}

void CDlgPanel::hideEvent(QHideEvent* event) {
    CDialogBar::hideEvent(event);
    // Runs after the base class, and hiding by the window system is left out as in showEvent.
    if (!event->spontaneous()) RememberVisibility();
}
