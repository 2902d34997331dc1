/*
 * Drives a dock bar that lists the frames of the document's image and its table cells, and shows
 * either the current cell's properties and external image or, in the optimiser mode, which picture
 * of the cell is being optimised. A choice in a list runs a handler, which changes the document or
 * asks the host for a refresh and then brings the dependent controls into line. In the optimiser
 * mode the choices cascade: cell, image type, rollover event, target cell and finally the frame
 * list. Image type, event, target and optimiser frame are remembered in members, so moving to
 * another cell can keep them. The bar is constructed first and then needs InitBar, because the
 * handlers do nothing before m_initialised is set.
 */
#include "cell_navigator.h"

#include "afx_prompts.h"
#include "auto_width_combo.h"
#include "cell.h"
#include "command_ids.h"
#include "control_command.h"
#include "dlg_panel.h"
#include "format.h"
#include "frame_wnd.h"
#include "icon_button.h"
#include "message.h"
#include "slicer_doc.h"
#include "ui_settings.h"
#include "window_utils.h"
#include "widget_services.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "panel_controls.h"

namespace {

using namespace qlm::panels;

// The first navigator constructed and still alive, or null. It is not owned here; the constructor
// sets it and the destructor clears it.
CCellNavigator* g_navigator = nullptr;

// Grey with three equal components, so the red-blue order of a COLORREF makes no difference. It is
// the mask colour for the three image lists InitBar loads.
constexpr COLORREF kMaskColour = 0xC0C0C0;
constexpr int kToolOpen = 6;
// Position in the tool list loaded from bitmap 199, the last of its five images.
constexpr int kSnapImage = 4;

// The names of the image types and events, told apart by their text.
const QString& TypeName(int type) {
    // Filled at the first call and kept, so the references handed out stay valid and the combo
    // texts are compared with the same strings they were filled from.
    static const QString names[4] = {ToQ(TextOr(61247, "")), ToQ(TextOr(61248, "")),
                                     ToQ(TextOr(61249, "")), ToQ(TextOr(61250, ""))};
    // The index is not checked; callers must pass one of the four type constants.
    return names[type];
}
const QString& EventName(int event) {
    // Loaded once, like the type names. OnEventChosen turns a combo text back into its event
    // number by comparing with these strings, so the four must differ from one another.
    static const QString names[4] = {ToQ(TextOr(61251, "MouseOver")), ToQ(TextOr(61252, "MouseClick")),
                                     ToQ(TextOr(61253, "MouseDown")), ToQ(TextOr(61254, "MouseOut"))};
    return names[event];
}

// An event of the cell offers a rollover image: a target with a picture.
bool EventHasImage(const CQSlicerDoc& doc, const CCell& cell, int event) {
    // A negative first target means that the event has no target cell. In a single-cell rollover
    // the picture belongs to the target, otherwise it is the image held by the entry itself.
    // FillTypeCombo and FillEventCombo share this test, so the rollover type is offered exactly
    // when the event list will have an entry.
    const CRolloverState& entry = cell.Java().Entry(event);
    const int count = doc.GetCellCount();
    if (entry.FindFirstTarget(count) < 0) return false;
    return doc.IsSingleCellRollover() ? entry.GetFirstTarget(count) != nullptr
                                      : entry.GetOwnImage() != nullptr;
}

} // namespace

// Tells focus moved by keyboard or mouse from focus given by the program or the window system. A
// plain setFocus() carries the reason "other" and so counts as not coming from the user. The event
// filter depends on this to keep the load prompt from opening unasked.
bool IsUserFocus(const QFocusEvent* event) {
    // The focus a window gets when it is shown or activated asks for nothing.
    const Qt::FocusReason reason = event->reason();
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason;
}

// Null while no navigator exists, so callers have to test the result.
CCellNavigator* GetCellNavigator() { return g_navigator; }

// The controls are built into a content widget first, which is then wrapped in the scroll area and
// handed to the bar. Button images, tool tips and list contents come later, from InitBar.
CCellNavigator::CCellNavigator(CFrameWnd* owner) : CDialogBar(owner) {
    auto* content = new QWidget;
    BuildControls(content);
    // A short frame scrolls the bar rather than growing to hold it.
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    // The content follows the viewport's size while there is room and scrolls vertically once the
    // viewport is lower than the content's minimum height.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(120);
    Create(scroll, kBarNavigator, kBarNavigator);
    setWindowTitle(ToQ(qlm::LoadString(10010)));
    InstallContextHelp(content, kBarNavigator);
    // A second navigator does not replace the registered one.
    if (!g_navigator) g_navigator = this;
}

CCellNavigator::~CCellNavigator() {
    // A navigator that was never registered must not clear the pointer to the one that is.
    if (g_navigator == this) g_navigator = nullptr;
}

// Needed for the controls no member points to, such as the event label 1340, the image group 1345
// and the hidden edit 1233.
QWidget* CCellNavigator::Control(int id) const { return FindControl(widget(), id); }

// Creates the controls of both modes in one column. Which of them are seen is decided later by
// ShowModeSets, from the two lists filled near the end.
void CCellNavigator::BuildControls(QWidget* content) {
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* frames = new QHBoxLayout;
    m_frameCombo = new CAutoWidthCombo(content, 8000);
    // The ids given to the icon buttons are the ones OnButton switches on, here and for 1306 and
    // 1307 below.
    m_previousFrame = new CIconButton(content, 8003);
    m_nextFrame = new CIconButton(content, 8002);
    frames->addWidget(m_frameCombo, 1);
    frames->addWidget(m_previousFrame);
    frames->addWidget(m_nextFrame);
    layout->addLayout(frames);

    m_cellList = WithId(new QListWidget(content), 1285);
    m_cellList->setMinimumHeight(90);
    layout->addWidget(m_cellList, 1);

    // The slicing set: the cell's properties and its external image.
    auto* cellGroup = WithId(new QGroupBox(QStringLiteral("单元格属性"), content), 1362);
    auto* grid = new QGridLayout(cellGroup);
    auto* nameLabel = WithId(new QLabel(QStringLiteral("名称(&N):"), cellGroup), 1360);
    m_nameEdit = WithId(new QLineEdit(cellGroup), 1361);
    nameLabel->setBuddy(m_nameEdit);
    auto* sizeWord = WithId(new QLabel(QStringLiteral("大小:"), cellGroup), 1355);
    m_sizeLabel = WithId(new QLabel(cellGroup), 1354);
    auto* positionWord = WithId(new QLabel(QStringLiteral("位置:"), cellGroup), 1356);
    m_positionLabel = WithId(new QLabel(cellGroup), 1303);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(m_nameEdit, 0, 1);
    grid->addWidget(sizeWord, 1, 0);
    grid->addWidget(m_sizeLabel, 1, 1);
    grid->addWidget(positionWord, 2, 0);
    grid->addWidget(m_positionLabel, 2, 1);
    layout->addWidget(cellGroup);

    auto* imageGroup = WithId(new QGroupBox(QStringLiteral("单元格图像(&I)"), content), 1345);
    auto* imageGrid = new QGridLayout(imageGroup);
    m_pathEdit = WithId(new QLineEdit(imageGroup), 32941);
    // Read-only, but it still takes focus: entering it while it is empty starts loading an image,
    // see eventFilter.
    m_pathEdit->setReadOnly(true);
    // This edit stays hidden for good. It belongs to the slicing set, but ShowModeSets skips its
    // id, while EnableCellControls still enables and disables it by id.
    auto* hidden = WithId(new QLineEdit(imageGroup), 1233);
    hidden->setFixedSize(6, 6);
    hidden->hide();
    m_loadButton = new CIconButton(imageGroup, 1306);
    m_snapButton = new CIconButton(imageGroup, 1307);
    m_imageSizeLabel = WithId(new QLabel(QStringLiteral("N/A"), imageGroup), 1359);
    imageGrid->addWidget(m_pathEdit, 0, 0, 1, 3);
    imageGrid->addWidget(m_loadButton, 1, 0);
    imageGrid->addWidget(m_snapButton, 1, 1);
    imageGrid->addWidget(m_imageSizeLabel, 1, 2);
    layout->addWidget(imageGroup);

    // The optimiser set: which image of the cell is optimised.
    auto* typeLabel = WithId(new QLabel(QStringLiteral("图像类型(&T):"), content), 1339);
    m_typeCombo = new CAutoWidthCombo(content, 1286);
    auto* eventLabel = WithId(new QLabel(QStringLiteral("事件(&E):"), content), 1340);
    m_eventCombo = new CAutoWidthCombo(content, 1287);
    m_targetList = WithId(new QListWidget(content), 1288);
    m_targetList->setMinimumHeight(60);
    typeLabel->setBuddy(m_typeCombo);
    eventLabel->setBuddy(m_eventCombo);
    for (QWidget* w : {static_cast<QWidget*>(typeLabel), static_cast<QWidget*>(m_typeCombo),
                       static_cast<QWidget*>(eventLabel), static_cast<QWidget*>(m_eventCombo),
                       static_cast<QWidget*>(m_targetList)})
        layout->addWidget(w);
    layout->addStretch();

    // Labels and group boxes are listed along with their controls, so that switching the mode
    // leaves no stray captions behind. A control added to one of the sets must be entered here as
    // well, or it will show in both modes.
    m_slicingSet = {m_pathEdit, imageGroup,     hidden,       m_loadButton,   m_snapButton,
                    m_imageSizeLabel, cellGroup, nameLabel,   m_nameEdit,     sizeWord,
                    positionWord, m_sizeLabel,  m_positionLabel};
    m_optimiserSet = {m_typeCombo, typeLabel, m_eventCombo, eventLabel, m_targetList};
    // The bar starts out with the slicing set showing.
    for (QWidget* w : m_optimiserSet) w->hide();

    // The activated signal comes from a user's choice and not from setCurrentIndex. Code that
    // changes a combo box therefore calls the handler itself when it wants the effect.
    connect(m_frameCombo, &QComboBox::activated, this, [this](int index) { OnFrameChosen(index); });
    // Unlike activated, currentRowChanged is also sent when the program moves the row. That is why
    // the code filling the lists blocks their signals, while SelectCell relies on the signal.
    connect(m_cellList, &QListWidget::currentRowChanged, this, [this](int) { OnCellChosen(); });
    connect(m_typeCombo, &QComboBox::activated, this, [this](int) { OnTypeChosen(); });
    connect(m_eventCombo, &QComboBox::activated, this, [this](int) { OnEventChosen(); });
    // The row is -1 when the list loses its current item, which is no choice of a target.
    connect(m_targetList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) OnTargetChosen();
    });
    // Icon buttons post their clicks to their parents.
    content->installEventFilter(this);
    // The load and snap buttons are children of the image group, the frame buttons children of the
    // content widget, so both parents have to be watched.
    imageGroup->installEventFilter(this);
    // Return and loss of focus both end the editing, so the handler can run without a change; it
    // compares the text with the cell's name first.
    connect(m_nameEdit, &QLineEdit::editingFinished, this, [this] { OnNameEditDone(); });
    m_pathEdit->installEventFilter(this);
}

// Set-up and refresh -----------------------------------------------------------------------

BOOL CCellNavigator::InitBar(CDlgPanel* rolloverBar) {
    m_rolloverBar = rolloverBar;
    // Keeps the handlers idle while the bar is being set up again, and after a failure to load the
    // frame button images.
    m_initialised = FALSE;
    if (!LoadImageListFromBitmap(&m_frameButtonImages, 148, 2, kMaskColour)) return FALSE;
    m_previousFrame->SetImage(&m_frameButtonImages, 0, TRUE);
    m_nextFrame->SetImage(&m_frameButtonImages, 1, TRUE);
    m_previousFrame->setToolTip(ToQ(qlm::LoadString(8003)));
    m_nextFrame->setToolTip(ToQ(qlm::LoadString(8002)));
    // Set before the lists are emptied. With a frame count of zero FillFrameList returns before it
    // reaches OnFrameChosen, so the document is not touched here.
    m_initialised = TRUE;
    FillFrameList(0, 0);
    FillCellList(0, {}, 0);
    EnableControl(Control(1340), false);
    EnableControl(m_eventCombo, false);
    ResetTargetList();
    if (!LoadImageListFromBitmap(&m_toolImages, 199, 5, kMaskColour) ||
        !LoadImageListFromBitmap(&m_sharedTools, kSharedImageListSources[kToolImages].bitmapId,
                                 kSharedImageListSources[kToolImages].count, kMaskColour))
        return FALSE;
    m_loadButton->SetImage(&m_sharedTools, kToolOpen, TRUE);
    m_snapButton->SetImage(&m_toolImages, kSnapImage, TRUE);
    // Both buttons wait for a cell: FillCellList and EnableCellControls enable loading, and
    // ShowLoadedImage enables snapping once there is an external image.
    m_loadButton->Enable(FALSE);
    m_snapButton->Enable(FALSE);
    m_loadButton->setToolTip(ToQ(qlm::LoadString(61304)));
    m_snapButton->setToolTip(ToQ(qlm::LoadString(61305)));
    m_nameEdit->setEnabled(m_cellCount > 0);
    return TRUE;
}

// Refills the frame combo, selects a frame and passes the choice on through OnFrameChosen; the
// frame selected is returned. An index out of range becomes 0, so 3 frames with current 5 select
// the first. With no frames the combo is disabled, the remembered optimiser frame becomes -1 and
// the result is 0.
int CCellNavigator::FillFrameList(int frameCount, int current) {
    const QSignalBlocker block(m_frameCombo);
    m_frameCombo->clear();
    m_frameCount = 0;
    if (frameCount <= 0) {
        m_frameCombo->setEnabled(false);
        SelectFrame(-1);
        m_optimizerFrame = -1;
        return 0;
    }
    m_frameCombo->setEnabled(true);
    AddFrameItems(frameCount);
    if (current < 0 || current >= frameCount) current = 0;
    SelectFrame(current);
    m_optimizerFrame = current;
    // Has to follow AddFrameItems, because OnFrameChosen checks the index against the number of
    // items in the combo.
    OnFrameChosen(current);
    return current;
}

// "Frame1", "Frame2", ... into the frame combo.
void CCellNavigator::AddFrameItems(int frameCount) {
    // The names count from 1 while the indices count from 0, so index 0 shows number 1. Items are
    // appended, so the callers clear the combo first.
    const std::string word = TextOr(10011, "Frame");
    for (int i = 1; i <= frameCount; ++i)
        m_frameCombo->addItem(ToQ(qlm::FormatTemplate("%s%d", qlm::MakeFmtArgs(word.c_str(), i))));
    m_frameCount = m_frameCombo->count();
}

// Moves the combo and the arrow buttons without telling the document; OnFrameChosen does that. An
// index of -1 removes the selection and disables the controls.
void CCellNavigator::SelectFrame(int index) {
    {
        const QSignalBlocker block(m_frameCombo);
        m_frameCombo->setCurrentIndex(index);
    }
    EnableFrameButtons(index >= 0);
}

// The arrows stop at the ends. With 3 frames, index 0 allows only next, index 1 both and index 2
// only previous.
void CCellNavigator::EnableFrameButtons(BOOL enable) {
    m_frameCombo->setEnabled(enable != 0);
    const int selection = m_frameCombo->currentIndex();
    m_previousFrame->Enable(enable && selection > 0);
    m_nextFrame->Enable(enable && selection >= 0 && selection < m_frameCombo->count() - 1);
}

// The two sets are never shown together. Visibility alone changes here; what is enabled is left to
// the other methods.
void CCellNavigator::ShowModeSets(BOOL optimiser) {
    for (QWidget* w : m_optimiserSet) w->setVisible(optimiser != 0);
    for (QWidget* w : m_slicingSet)
        if (qlm::GetDlgCtrlID(w) != 1233) w->setVisible(optimiser == 0);
}

// Lists the cells row by row, so that the list row equals the cell index OnCellChosen passes to
// the document. With columns {2, 3} there are five items, and item 3 is the second cell of the
// second row. If rowCount exceeds the size of the vector, the rows without a column count are left
// out. The number of items is returned.
int CCellNavigator::FillCellList(int rowCount, const std::vector<int>& columnsPerRow,
                                 int current) {
    CQSlicerDoc* doc = Doc();
    const int mode = doc ? doc->GetWorkMode() : kWorkModeNoImage;
    {
        // Without the blocker, clearing the list and setting its row would run OnCellChosen and
        // change the document's current cell during a mere refill.
        const QSignalBlocker block(m_cellList);
        m_cellList->clear();
        if (rowCount <= 0) {
            m_cellList->setEnabled(false);
        } else {
            for (int r = 0; r < rowCount && r < int(columnsPerRow.size()); ++r)
                for (int c = 0; c < columnsPerRow[std::size_t(r)]; ++c)
                    m_cellList->addItem(CellItemText(10012, "Row_", 10013, "Column_", r, c));
            if (current < 0 || current >= m_cellList->count()) current = 0;
            m_cellList->setCurrentRow(current);
            m_cellList->setEnabled(true);
        }
    }
    // The handler was blocked, so the remembered row is brought up to date by hand; it is -1 for
    // an empty list.
    m_selectedCell = m_cellList->currentRow();
    ShowModeSets(mode == kWorkModeOptimizer);
    m_cellCount = m_cellList->count();
    // The details below describe the document's current cell, not the row just selected. The
    // caller has to pass a row that agrees with it.
    CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    if (doc && mode != kWorkModeOptimizer) {
        m_loadButton->Enable(m_cellCount > 0 && mode != kWorkModeImageMap);
        ShowLoadedImage(cell);
        // Without a cell the size reads 0x0 and the position 0,0.
        const RECT r = cell ? cell->GetRect() : RECT{};
        ShowCellRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    ShowCellName(m_cellCount > 0 ? cell : nullptr);
    return m_cellCount;
}

// Edit 1361: the cell's output name; empty and disabled for no cell or a
// cell of kind 2, read-only in the image-map mode.
void CCellNavigator::ShowCellName(CCell* cell) {
    CQSlicerDoc* doc = Doc();
    if (!cell || cell->GetKind() == kCellNoImage) {
        m_nameEdit->clear();
        m_nameEdit->setEnabled(false);
        return;
    }
    std::string name;
    cell->GetFileName(&name, FALSE);
    m_nameEdit->setText(ToQ(name));
    m_nameEdit->setEnabled(!doc || doc->GetWorkMode() != kWorkModeImageMap);
}

// Shows path and size of the cell's picture when the cell is of the external kind and has a
// source; otherwise the path is emptied and the size reads N/A. The snap button follows the same
// condition, as OnSnap needs that picture's size, and is also off in the image-map mode.
void CCellNavigator::ShowLoadedImage(CCell* cell) {
    CQSlicerDoc* doc = Doc();
    const int mode = doc ? doc->GetWorkMode() : kWorkModeNoImage;
    const CCellImageSource* external =
        cell && cell->GetKind() == kCellExternalImage ? cell->GetExternalSource() : nullptr;
    if (external) {
        m_snapButton->Enable(mode != kWorkModeImageMap);
        m_pathEdit->setText(ToQ(external->GetPath()));
        SIZE size{0, 0};
        external->GetImageSize(&size);
        m_imageSizeLabel->setText(
            ToQ(qlm::FormatTemplate("%dx%d", qlm::MakeFmtArgs(int(size.cx), int(size.cy)))));
    } else {
        m_snapButton->Enable(FALSE);
        m_pathEdit->clear();
        m_imageSizeLabel->setText(QStringLiteral("N/A"));
    }
}

// Sets what can be used in the present work mode. The image-map mode locks the cell list and the
// image controls, the optimiser mode leaves the cell list usable, and the other modes enable the
// image controls too when there are cells.
void CCellNavigator::EnableCellControls(BOOL hasCells) {
    CQSlicerDoc* doc = Doc();
    const int mode = doc ? doc->GetWorkMode() : kWorkModeNoImage;
    CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    const bool external = cell && cell->GetKind() == kCellExternalImage;
    QWidget* loadSet[] = {m_pathEdit, Control(1345), Control(1233), m_loadButton};
    if (doc && mode == kWorkModeImageMap) {
        m_cellList->setEnabled(false);
        for (QWidget* w : loadSet) EnableControl(w, false);
        m_snapButton->Enable(FALSE);
    } else {
        m_cellList->setEnabled(hasCells != 0);
        if (mode != kWorkModeOptimizer) {
            for (QWidget* w : loadSet) EnableControl(w, hasCells != 0);
            m_snapButton->Enable(external);
            if (external && cell->GetExternalSource())
                m_pathEdit->setText(ToQ(cell->GetExternalSource()->GetPath()));
        }
    }
    const bool optimiser = doc && mode == kWorkModeOptimizer;
    ShowModeSets(optimiser);
    if (optimiser) {
        // The event controls have a meaning for the rollover type alone. With another type the
        // target list goes back to its disabled placeholder.
        const bool rollover = m_imageType == kSourceRollover;
        EnableControl(Control(1340), rollover);
        EnableControl(m_eventCombo, rollover);
        if (rollover) m_targetList->setEnabled(m_targetList->count() > 0);
        else ResetTargetList();
    }
}

// Selects a cell on behalf of the program. On an initialised bar OnCellChosen has made the cell
// the document's current one by the time the name is read below.
void CCellNavigator::SelectCell(int index) {
    m_cellList->setCurrentRow(index);
    // The same row chosen again still runs the handler.
    if (m_cellList->currentRow() == index && m_selectedCell == index) OnCellChosen();
    if (CQSlicerDoc* doc = Doc()) {
        if (CCell* cell = doc->GetCell(doc->GetCurrentCell())) {
            std::string name;
            cell->GetFileName(&name, FALSE);
            m_nameEdit->setText(ToQ(name));
        }
    }
    EnableCellControls(TRUE);
}

// Size and position are shown as, for example, 120x80 and 10,20.
void CCellNavigator::ShowCellRect(int x, int y, int cx, int cy) {
    m_sizeLabel->setText(ToQ(qlm::FormatTemplate("%dx%d", qlm::MakeFmtArgs(cx, cy))));
    m_positionLabel->setText(ToQ(qlm::FormatTemplate("%d,%d", qlm::MakeFmtArgs(x, y))));
}

// Brings the optimiser back to the cell's own image. Entry 0 is that type, since FillTypeCombo
// adds it first, and the handler is called directly because setCurrentIndex does not send
// activated.
void CCellNavigator::ResetImageType() {
    CQSlicerDoc* doc = Doc();
    if (!doc || doc->GetWorkMode() != kWorkModeOptimizer || m_imageType == kSourceCellImage) return;
    m_typeCombo->setCurrentIndex(0);
    OnTypeChosen();
}

// Leaves a single placeholder row. It carries no cell index as item data, and OnTargetChosen
// recognises it by that.
void CCellNavigator::ResetTargetList() {
    const QSignalBlocker block(m_targetList);
    m_targetList->clear();
    m_targetList->addItem(ToQ(qlm::LoadString(61298)));
    m_targetList->setEnabled(false);
}

// Handlers ----------------------------------------------------------------------------------

void CCellNavigator::OnFrameChosen(int index) {
    CQSlicerDoc* doc = Doc();
    // The arrow buttons pass the current index minus or plus one unchecked. At the first frame
    // that gives -1, at the last the item count, and both are dropped here.
    if (!m_initialised || !doc || index < 0 || index >= m_frameCombo->count()) return;
    if (doc->GetWorkMode() == kWorkModeOptimizer) {
        // The optimiser keeps a frame of its own, since the picture it works on may have a
        // different number of frames from the document.
        m_optimizerFrame = index;
        qlm::DocHost().OptimizerRefresh(TRUE);
    } else {
        doc->SelectFrame(index);
    }
    // Needed when the choice came from an arrow button: the combo has not moved yet, and the
    // arrows depend on the new position.
    SelectFrame(index);
}

// Rebuilds the list of pictures the cell offers and keeps the selected type by its text if it is
// still there, else selects the first. The cell's own image is offered even without a cell.
void CCellNavigator::FillTypeCombo(CCell* cell) {
    CQSlicerDoc* doc = Doc();
    const QString previous = m_typeCombo->currentText();
    const QSignalBlocker block(m_typeCombo);
    m_typeCombo->clear();
    m_typeCombo->addItem(TypeName(kSourceCellImage));
    if (!cell || !doc) return;
    const CCellImageSource* background = cell->GetBackgroundSource();
    // A background counts only when it is switched on and comes from a file.
    if (background && background->m_enabled && background->m_isFile)
        m_typeCombo->addItem(TypeName(kSourceCellBackground));
    if (doc->TableBackground().m_enabled && doc->TableBackground().m_isFile)
        m_typeCombo->addItem(TypeName(kSourceTableBackground));
    // One rollover entry is enough however many events have a picture; FillEventCombo lists the
    // events one by one.
    for (int event = 0; event < kRolloverEventCount; ++event) {
        if (EventHasImage(*doc, *cell, event)) {
            m_typeCombo->addItem(TypeName(kSourceRollover));
            break;
        }
    }
    const int at = m_typeCombo->findText(previous);
    m_typeCombo->setCurrentIndex(at >= 0 ? at : 0);
}

void CCellNavigator::OnCellChosen() {
    CQSlicerDoc* doc = Doc();
    const int selected = m_cellList->currentRow();
    // Recorded before the checks, so the remembered row follows the list even when there is no
    // document or the bar is not initialised.
    m_selectedCell = selected;
    if (!m_initialised || !doc || selected < 0) return;
    IDocHost& host = qlm::DocHost();
    const int mode = doc->GetWorkMode();
    const bool optimiser = mode == kWorkModeOptimizer;

    // 1. The optimiser set starts empty.
    {
        const QSignalBlocker block(m_eventCombo);
        m_eventCombo->clear();
    }
    ResetTargetList();
    EnableControl(m_eventCombo, false);
    EnableControl(Control(1340), false);
    ShowModeSets(optimiser);
    m_pathEdit->clear();

    // 2. The chosen cell's image and name.
    CCell* cell = doc->GetCell(selected);
    ShowLoadedImage(cell);
    ShowCellName(cell);

    // 3. The image types the cell offers, the previous one kept when offered.
    const QString previousType = TypeName(m_imageType);
    m_typeCombo->setCurrentIndex(-1);
    {
        // FillTypeCombo takes the type to keep from the combo's text, so the name of the
        // remembered type is placed there before the call.
        const QSignalBlocker block(m_typeCombo);
        m_typeCombo->clear();
        m_typeCombo->addItem(previousType);
        m_typeCombo->setCurrentIndex(0);
    }
    FillTypeCombo(cell);

    if (optimiser) {
        // 4. The optimiser follows the cell.
        const int at = m_typeCombo->findText(previousType);
        m_typeCombo->setCurrentIndex(at >= 0 ? at : 0);
        const int type = at >= 0 ? m_imageType : kSourceCellImage;
        // True unless the cell image was selected and stays so. If the remembered type is still
        // offered, the first test catches a background or a rollover; if it is not offered, the
        // type falls back to the cell image and the second test sees the change.
        if (type != kSourceCellImage || type != m_imageType) {
            m_refreshPending = FALSE;
            // Has to come before OnTypeChosen, which reads the document's current cell to find the
            // picture and its frames.
            doc->SetCurrentCell(selected);
            OnTypeChosen();
        } else {
            // A pending refresh is used up once, so later cell changes do not repeat it.
            if (m_refreshPending) {
                m_refreshPending = FALSE;
                host.OptimizerRefresh(TRUE);
            }
            const CCellImageSource* external =
                cell && cell->GetKind() == kCellExternalImage ? cell->GetExternalSource() : nullptr;
            // An external image brings its own frame count; other cells have the document's. The
            // combo is left alone when the count is the same.
            const int frames =
                external ? external->SourceImage().GetFrameCount() : doc->GetFrameCount();
            if (frames != m_frameCombo->count()) RebuildFrames(frames);
            doc->SetCurrentCell(selected);
        }
    } else {
        // 5. Other modes: the cell becomes current and the frames move.
        m_typeCombo->setCurrentIndex(0);
        m_imageType = kSourceCellImage;
        m_optimizerMode = 0;
        // Evaluated afresh at each call, because the current cell changes between the two uses:
        // the first asks about the old cell, the second about the new one.
        auto hasTargets = [doc] {
            const CCell* current = doc->GetCell(doc->GetCurrentCell());
            return current && current->Java().Entry(doc->GetRolloverState()).FindFirstTarget(
                                  doc->GetCellCount()) >= 0;
        };
        const bool script = mode == kWorkModeJavaScript;
        // The inverting calls come in pairs around SetCurrentCell. The first of each pair removes
        // the overlay at the old cell and the second draws it at the new one, so moving
        // SetCurrentCell out of the middle would leave marks on the picture. The second pass runs
        // in reverse order.
        if (script && hasTargets()) host.InvertRolloverMarks();
        host.InvertCellFrame();
        doc->SetCurrentCell(selected);
        // In the JavaScript mode the bar follows the rollover cell named by the document, in the
        // other modes the row chosen here.
        if (m_rolloverBar) {
            if (script) m_rolloverBar->SelectRolloverCell(doc->GetRolloverCellIndex());
            else m_rolloverBar->SelectCell(selected);
        }
        // The overlays are drawn again at the new cell.
        host.InvertCellFrame();
        if (script && hasTargets()) host.InvertRolloverMarks();
        if (CCell* current = doc->GetCell(doc->GetCurrentCell())) {
            std::string name;
            current->GetFileName(&name, FALSE);
            if (current->GetKind() != kCellNoImage) m_nameEdit->setText(ToQ(name));
            const RECT r = current->GetRect();
            ShowCellRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
    }
    // 6.
    host.UpdateRolloverBar(1, 1);
    host.UpdatePropertyBar();
}

// Adapts the frame combo to another picture. A remembered frame that still exists is kept without
// running OnFrameChosen, so frame 1 stays selected when the count becomes 3. Frame 4 would not
// exist then, and FillFrameList starts again at 0 and does run the handler. A count of 0 ends with
// the combo disabled.
void CCellNavigator::RebuildFrames(int frameCount) {
    const int keep = m_optimizerFrame;
    if (keep >= 0 && keep < frameCount) {
        {
            const QSignalBlocker block(m_frameCombo);
            m_frameCombo->clear();
            AddFrameItems(frameCount);
        }
        SelectFrame(keep);
        return;
    }
    FillFrameList(frameCount, 0);
}

// Turns the selected text into m_imageType, fits the frame list to that picture and refreshes the
// optimiser. For a rollover the frames are not known yet; they follow once an event and a target
// are chosen.
void CCellNavigator::OnTypeChosen() {
    CQSlicerDoc* doc = Doc();
    if (!m_initialised || !doc) return;
    IDocHost& host = qlm::DocHost();
    const bool optimiser = doc->GetWorkMode() == kWorkModeOptimizer;
    {
        const QSignalBlocker block(m_eventCombo);
        m_eventCombo->clear();
    }
    ResetTargetList();
    EnableControl(Control(1340), false);
    EnableControl(m_eventCombo, false);
    const QString text = m_typeCombo->currentText();
    CCell* cell = doc->GetCell(doc->GetCurrentCell());
    // An empty text, as with no selection, is treated as the cell's own image.
    if (text == TypeName(kSourceCellImage) || text.isEmpty()) {
        m_imageType = kSourceCellImage;
        if (optimiser) host.OptimizerRefresh(TRUE);
        const CCellImageSource* external =
            cell && cell->GetKind() == kCellExternalImage ? cell->GetExternalSource() : nullptr;
        RebuildFrames(optimiser && external ? external->SourceImage().GetFrameCount()
                                            : doc->GetFrameCount());
        if (optimiser) host.OptimizerRefresh(TRUE);
    } else if (text == TypeName(kSourceCellBackground)) {
        m_imageType = kSourceCellBackground;
        const CCellImageSource* background = cell ? cell->GetBackgroundSource() : nullptr;
        // With no background the count is 0, which empties and disables the frame combo.
        RebuildFrames(background ? background->SourceImage().GetFrameCount() : 0);
        if (optimiser) host.OptimizerRefresh(TRUE);
    } else if (text == TypeName(kSourceTableBackground)) {
        m_imageType = kSourceTableBackground;
        RebuildFrames(doc->TableBackground().SourceImage().GetFrameCount());
        if (optimiser) host.OptimizerRefresh(TRUE);
    } else {
        m_imageType = kSourceRollover;
        EnableControl(Control(1340), true);
        EnableControl(m_eventCombo, true);
        m_targetList->setEnabled(true);
        // FillEventCombo blocks the combo's signals and merely selects an event, so OnEventChosen
        // has to be called to fill the target list from it.
        FillEventCombo();
        OnEventChosen();
    }
}

// Lists the events that have both a target and a picture. The remembered event stays selected if
// the cell offers it, else the first one is taken.
void CCellNavigator::FillEventCombo() {
    CQSlicerDoc* doc = Doc();
    const CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    const QSignalBlocker block(m_eventCombo);
    m_eventCombo->clear();
    if (!cell) return;
    for (int event = 0; event < kRolloverEventCount; ++event)
        if (EventHasImage(*doc, *cell, event)) m_eventCombo->addItem(EventName(event));
    const int at = m_eventCombo->findText(EventName(m_rolloverEvent));
    m_eventCombo->setCurrentIndex(at >= 0 ? at : 0);
}

void CCellNavigator::OnEventChosen() {
    CQSlicerDoc* doc = Doc();
    if (!m_initialised || !doc) return;
    const QString text = m_eventCombo->currentText();
    // A text that matches no event, such as that of an empty combo, leaves the remembered event as
    // it was.
    for (int event = 0; event < kRolloverEventCount; ++event)
        if (text == EventName(event)) m_rolloverEvent = event;
    const CCell* cell = doc->GetCell(doc->GetCurrentCell());
    // Keeps the list from calling OnTargetChosen while it is filled; the handler is called once
    // below, after the first row is selected.
    const QSignalBlocker block(m_targetList);
    m_targetList->clear();
    if (cell) {
        const CRolloverState& entry = cell->Java().Entry(m_rolloverEvent);
        const bool single = doc->IsSingleCellRollover() != 0;
        for (int i = 0; i < doc->GetCellCount(); ++i) {
            // Rows and cell indices part ways here. If cells 1, 4 and 6 are targets and just 4 and
            // 6 have a picture, rows 0 and 1 stand for cells 4 and 6, so the index is stored with
            // the item.
            if (!entry.GetTargetFlag(i)) continue;
            // For a single-cell rollover the chosen cell's entry holds a picture for each target.
            // Otherwise the target cell's own entry for the same event is asked.
            const bool image = single ? entry.GetTargetImage(i) != nullptr
                                      : doc->GetCell(i)->Java().Entry(m_rolloverEvent).GetOwnImage() !=
                                            nullptr;
            if (!image) continue;
            int row = 0, column = 0;
            doc->GetCellRowColumn(i, &row, &column);
            auto* item = new QListWidgetItem(CellItemText(61270, "R", 61271, "C", row, column));
            item->setData(Qt::UserRole, i);
            m_targetList->addItem(item);
        }
    }
    if (m_targetList->count() > 0) {
        m_targetList->setEnabled(true);
        m_targetList->setCurrentRow(0);
        OnTargetChosen();
    } else {
        ResetTargetList();
    }
}

void CCellNavigator::OnTargetChosen() {
    CQSlicerDoc* doc = Doc();
    QListWidgetItem* item = m_targetList->currentItem();
    // The placeholder row has no item data and is turned away here.
    if (!m_initialised || !doc || !item || !item->data(Qt::UserRole).isValid()) return;
    m_rolloverTarget = item->data(Qt::UserRole).toInt();
    int frames = 0;
    if (doc->IsSingleCellRollover()) {
        const CCell* cell = doc->GetCell(doc->GetCurrentCell());
        const CCellImageSource* source =
            cell ? cell->Java().Entry(m_rolloverEvent).GetTargetImage(m_rolloverTarget) : nullptr;
        frames = source ? source->SourceImage().GetFrameCount() : 0;
    } else {
        // Outside the single-cell rollover the frames come from the document's image for the
        // event, whichever target is selected.
        frames = doc->RolloverStateImage(m_rolloverEvent).GetFrameCount();
    }
    // The frames are fitted first, so that the refresh finds a frame number valid for this
    // picture.
    RebuildFrames(frames);
    qlm::DocHost().OptimizerRefresh(TRUE);
}

// Reached through eventFilter with the id of the clicked icon button; other ids are ignored.
void CCellNavigator::OnButton(UINT id) {
    switch (id) {
    case 8003:
        OnFrameChosen(m_frameCombo->currentIndex() - 1);
        break;
    case 8002:
        OnFrameChosen(m_frameCombo->currentIndex() + 1);
        break;
    case 1306:
        OnLoadImage();
        break;
    case 1307:
        OnSnap();
        break;
    default:
        break;
    }
}

void CCellNavigator::OnLoadImage() {
    CQSlicerDoc* doc = Doc();
    if (!m_initialised || !doc || !doc->GetCell(doc->GetCurrentCell())) return;
    // Held while the document loads the image, because closing a prompt can give the focus back to
    // the empty path edit, and the event filter would then load again.
    m_promptOpen = true;
    // The document names the cell after the file and takes its settings.
    doc->OnLoadImage();
    m_promptOpen = false;
    // Reads name, path and size back from the document, whether or not an image was loaded.
    SelectCell(doc->GetCurrentCell());
}

// Passes the external picture's own size to the document for the current cell. Cells of another
// kind or without a source are left alone.
void CCellNavigator::OnSnap() {
    CQSlicerDoc* doc = Doc();
    if (!m_initialised || !doc) return;
    const int index = doc->GetCurrentCell();
    const CCell* cell = doc->GetCell(index);
    if (!cell || cell->GetKind() != kCellExternalImage || !cell->GetExternalSource()) return;
    SIZE size{0, 0};
    cell->GetExternalSource()->GetImageSize(&size);
    doc->SnapCellToSize(index, size.cx, size.cy);
}

void CCellNavigator::OnNameEditDone() {
    CQSlicerDoc* doc = Doc();
    if (!m_initialised || !doc) return;
    const int index = doc->GetCurrentCell();
    CCell* cell = doc->GetCell(index);
    if (!cell || cell->GetKind() == kCellNoImage) return;
    const std::string text = m_nameEdit->text().toStdString();
    std::string old;
    cell->GetFileName(&old, FALSE);
    // Ends the frequent case of an edit left without a change, so no rename is tried and the
    // property bar is not updated.
    if (text == old) return;
    if (!text.empty()) {
        // RenameCell returns 0 for success, otherwise the id of the message to show.
        if (const UINT refused = doc->RenameCell(index, text)) {
            ShowMessageBox(qlm::DocHost().MainWindow(), refused, 0, MB_OK | MB_ICONWARNING, 9999,
                           1361, 10, FALSE);
        } else {
            qlm::DocHost().UpdatePropertyBar();
        }
    }
    // An empty or refused name leaves the old one.
    cell->GetFileName(&old, FALSE);
    // The edit takes the name from the cell again after each attempt. Typing nothing over "menu"
    // brings "menu" back, and after a successful rename the edit shows the name as the cell now
    // gives it.
    m_nameEdit->setText(ToQ(old));
}

bool CCellNavigator::eventFilter(QObject* watched, QEvent* event) {
    // Commands the buttons post to the watched parents end here: a click goes to OnButton, and a
    // command with another code is swallowed as well.
    if (const qlm::CommandEvent* command = qlm::AsCommand(event)) {
        if (command->Code() == qlm::BN_CLICKED) OnButton(command->Id());
        return true;
    }
    // Focus entering the empty path edit loads an image, once: the focus
    // coming back from the prompt does not ask again.
    if (watched == m_pathEdit && event->type() == QEvent::FocusIn &&
        IsUserFocus(static_cast<QFocusEvent*>(event)) && m_pathEdit->text().isEmpty() &&
        m_loadButton->IsOwnEnabled() && !m_promptOpen)
        OnLoadImage();
    return CDialogBar::eventFilter(watched, event);
}

// The bar's visibility is remembered in the interface flags while the main
// window is shown: bit 1 in the JavaScript mode, bit 0 in the others.
void CCellNavigator::RememberVisibility() {
    CFrameWnd* frame = GetOwnerFrame();
    CQSlicerDoc* doc = Doc();
    // In these states the bar's visibility says nothing about the user's wish: a hidden or
    // minimised frame hides its bars too. Without an image or in the preview mode the stored
    // choice is likewise left untouched.
    if (!frame || !frame->isVisible() || frame->isMinimized() || !doc || !doc->HasImage() ||
        doc->GetWorkMode() == kWorkModePreview)
        return;
    const DWORD bit = doc->GetWorkMode() == kWorkModeJavaScript ? kUiNavigatorBarScript
                                                                : kUiNavigatorBar;
    // A reference to the shared flags, so the change takes effect in place and the other bits are
    // kept.
    DWORD& flags = *GetUiSettingsFlags();
    // A docked bar is judged relative to the frame, a floating one, being a window of its own, by
    // its actual visibility.
    if (isVisibleTo(frame) || (isFloating() && isVisible())) flags |= bit;
    else flags &= ~bit;
}

void CCellNavigator::showEvent(QShowEvent* event) {
    CDialogBar::showEvent(event);
    // Spontaneous events come from the window system, for example when a window is minimised or
    // restored, and must not change the remembered choice.
    if (!event->spontaneous()) RememberVisibility();
}

void CCellNavigator::hideEvent(QHideEvent* event) {
    CDialogBar::hideEvent(event);
    // The base class has handled the event by now, and the bar already counts as hidden when its
    // state is read.
    if (!event->spontaneous()) RememberVisibility();
}
