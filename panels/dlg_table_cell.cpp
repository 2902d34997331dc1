/*
 * Collects table and cell settings in modal dialogs and writes them to members, a background
 * source or the document. The new-table dialog polls its four edits on a timer and also checks
 * them on OK. The two property dialogs derive from a shared background choice: their constructors
 * add rows to its grid, call LoadSource and end with Finish, which installs the layout. The
 * even-slice dialog bounds its counts by the size of the image or the current cell, then changes
 * the document inside an undo record. A refused value returns from accept() early, so the dialog
 * stays open.
 */
#include "dlg_table_cell.h"

#include "afx_prompts.h"
#include "cell.h"
#include "cell_image_source.h"
#include "color_wnd.h"
#include "control_command.h"
#include "dialog_support.h"
#include "dlg_table_name.h"
#include "files.h"
#include "icon_button.h"
#include "image_list.h"
#include "message.h"
#include "num_edit.h"
#include "slicer_doc.h"
#include "spin_button_ctrl.h"
#include "text_edit.h"
#include "ui_settings.h"
#include "wait_cursor.h"
#include "widget_services.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <climits>
#include <cstdlib>

using namespace qlm::dlg;

namespace {

constexpr UINT kMsgWidthRange = 61303;
constexpr UINT kMsgHeightRange = 61302;
constexpr UINT kMsgRowsRange = 61300;
constexpr UINT kMsgColumnsRange = 61299;
constexpr UINT kMsgNoBackgroundFile = 61297;
constexpr UINT kMsgCannotOpenImage = 20004;
constexpr UINT kMsgEvenSliceFailed = 20014;
constexpr UINT kTitleBackgroundFile = 10003;
constexpr int kBackgroundFolderKind = 10;
constexpr int kMaxPathChars = 259;

// The number an edit holds; blank or no number counts as 0, a huge one as
// INT_MAX.
int EditNumber(const QLineEdit* edit) {
    // strtoll stops at the first character that is no digit and saturates on overflow, so "12px"
    // gives 12 and an overlong number still ends up in the INT_MAX branch below.
    const std::string text = edit->text().trimmed().toStdString();
    if (text.empty()) return 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

HWND Owner(QWidget* dialog) { return qlm::HwndFromWidget(dialog); }

} // namespace


// ---------------------------------------------------------------------------
// New table

CDlgNewTable::CDlgNewTable(QWidget* parent) : QDialog(parent) {
    SetUpDialog(this, IDD, "新建表格");
    const int ids[4] = {kWidthId, kHeightId, kRowsId, kColumnsId};
    const char* labels[4] = {"宽度(&W):", "高度(&H):", "行数(&R):", "列数(&C):"};
    const int values[4] = {320, 200, 1, 1};
    auto* grid = new QGridLayout;
    // The index fixes the meaning of m_edits for LiveCheck and accept(): 0 width, 1 height, 2
    // rows, 3 columns.
    for (int i = 0; i < 4; ++i) {
        auto* edit = new QLineEdit(this);
        qlm::SetDlgCtrlID(edit, ids[i]);
        // Digits are all that can be typed, so no minus sign; a blank edit still passes and reads
        // as 0.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        // Nine digits give at most 999999999, which fits an int.
        edit->setMaxLength(9);
        edit->setText(QString::number(values[i]));
        m_edits[i] = edit;
        grid->addWidget(Label(this, labels[i], edit), i, 0);
        grid->addWidget(edit, i, 1);
        grid->addWidget(Label(this, i < 2 ? "像素" : ""), i, 2);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Buttons(this));
    m_timer.setInterval(kLiveCheckMs);
    connect(&m_timer, &QTimer::timeout, this, &CDlgNewTable::LiveCheck);
    m_timer.start();
}

int CDlgNewTable::DoModal() { return RunModal(this); }

// The correction is written after the box closes, so the user sees the refused value behind the
// message. The timer restarts here only if it was running on entry; LiveCheck stops it beforehand
// and restarts it itself.
void CDlgNewTable::Refuse(QLineEdit* edit, int value, UINT textId, int argument) {
    const bool running = m_timer.isActive();
    m_timer.stop();
    // Zero means the text takes no argument, as for width and height. The row and column texts
    // receive the limit, which is at least 1.
    if (argument)
        ShowMessageBox(Owner(this), textId, 0, MB_OK, 0, 0, 0, FALSE, argument);
    else
        ShowMessageBox(Owner(this), textId, 0, MB_OK, 0, 0, 0, FALSE);
    WriteNumber(edit, value);
    if (running) m_timer.start();
}

void CDlgNewTable::LiveCheck() {
    // Stopped for the whole pass, so that Refuse finds it inactive and no tick can arrive between
    // two of the boxes below.
    m_timer.stop();
    int width = EditNumber(m_edits[0]);
    if (width < 16 || width > 3200) {
        // The local value is corrected along with the edit, because the column limit further down
        // is computed from it: a width of 5 becomes 16 and so allows one column.
        width = width < 16 ? 16 : 3200;
        Refuse(m_edits[0], width, kMsgWidthRange);
    }
    int height = EditNumber(m_edits[1]);
    if (height < 16 || height > 3200) {
        height = height < 16 ? 16 : 3200;
        Refuse(m_edits[1], height, kMsgHeightRange);
    }
    // A row needs at least 16 pixels: a height of 200 allows 200 >> 4 = 12 rows, and a 13 in the
    // edit is replaced by 12.
    const int maxRows = height >> 4;
    const int rows = EditNumber(m_edits[2]);
    if (rows > maxRows) Refuse(m_edits[2], maxRows, kMsgRowsRange, maxRows);
    else if (rows <= 0) Refuse(m_edits[2], 1, kMsgRowsRange, maxRows);
    const int maxColumns = width <= 15 ? 1 : width >> 4;
    const int columns = EditNumber(m_edits[3]);
    if (columns > maxColumns) Refuse(m_edits[3], maxColumns, kMsgColumnsRange, maxColumns);
    else if (columns <= 0) Refuse(m_edits[3], 1, kMsgColumnsRange, maxColumns);
    m_timer.start(kLiveCheckMs);
}

// Unlike LiveCheck this stops at the first refusal. The result members are written after the last
// check, so a refused or cancelled dialog leaves them as they were.
void CDlgNewTable::accept() {
    m_timer.stop();
    const int width = EditNumber(m_edits[0]);
    const int height = EditNumber(m_edits[1]);
    const int rows = EditNumber(m_edits[2]);
    const int columns = EditNumber(m_edits[3]);
    if (width <= 15) return Refuse(m_edits[0], 16, kMsgWidthRange);
    if (width > 3200) return Refuse(m_edits[0], 3200, kMsgWidthRange);
    if (height <= 15) return Refuse(m_edits[1], 16, kMsgHeightRange);
    if (height > 3200) return Refuse(m_edits[1], 3200, kMsgHeightRange);
    // The height has passed its check by now, so the limit is at least 1. The shift binds tighter
    // than the comparison: this reads rows > (height >> 4).
    if (rows > height >> 4) return Refuse(m_edits[2], height >> 4, kMsgRowsRange, height >> 4);
    if (rows <= 0) return Refuse(m_edits[2], 1, kMsgRowsRange, height >> 4);
    if (columns > width >> 4)
        return Refuse(m_edits[3], width >> 4, kMsgColumnsRange, width >> 4);
    if (columns <= 0) return Refuse(m_edits[3], 1, kMsgColumnsRange, width >> 4);
    m_width = width;
    m_height = height;
    m_rows = rows;
    m_columns = columns;
    QDialog::accept();
}

// ---------------------------------------------------------------------------
// The background choice

CDlgBackground::CDlgBackground(UINT dialogId, const char* caption, DWORD helpTopic,
                               QWidget* parent)
    : QDialog(parent), m_helpTopic(helpTopic) {
    SetUpDialog(this, dialogId, caption);
    m_radios[0] = Radio(this, kNoneId, "无背景(&N)");
    m_radios[1] = Radio(this, kColorId, "背景颜色(&B)");
    m_radios[2] = Radio(this, kImageId, "用户选定图像(&U):");
    m_well = new CColorWnd(this, kWellId);
    m_path = new CTextEdit(this, kPathId);
    m_path->SetNotify(kMaxPathChars, kBrowseId);
    m_path->setMinimumWidth(220);
    m_browse = BrowseButton(this, kBrowseId);
    // The grid holds rows 0 to 4 here; derived dialogs continue at row 5, and Finish places it in
    // the dialog's layout.
    m_grid = new QGridLayout;
    m_grid->addWidget(Label(this, "背景"), 0, 0, 1, 3);
    m_grid->addWidget(m_radios[0], 1, 0);
    m_grid->addWidget(m_radios[1], 2, 0);
    m_grid->addWidget(m_well, 2, 1, Qt::AlignLeft);
    m_grid->addWidget(m_radios[2], 3, 0);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);
    m_grid->addLayout(pathRow, 4, 0, 1, 3);
    // The three ids are consecutive, so kNoneId + i names the radio. The clicked signal comes from
    // the user and not from setChecked, which lets LoadSource and OnBrowse switch radios without
    // opening the colour dialog.
    for (int i = 0; i < 3; ++i)
        connect(m_radios[i], &QRadioButton::clicked, this,
                [this, i] { OnChoice(kNoneId + i); });
}

// Called once, at the end of a derived constructor: a widget accepts a single layout, and the
// button row has to follow the finished grid.
void CDlgBackground::Finish() {
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_grid);
    layout->addWidget(Buttons(this, kHelpButtonId, m_helpTopic));
}

int CDlgBackground::Choice() const {
    for (int i = 0; i < 3; ++i)
        if (m_radios[i]->isChecked()) return kNoneId + i;
    return kNoneId;
}

std::string CDlgBackground::Path() const { return m_path->text().toStdString(); }

COLORREF CDlgBackground::WellColor() const { return m_well->GetColor(); }

// A null or disabled source shows as none, but its colour and path are still loaded, so that
// switching the choice brings the remembered values back. Since setChecked does not run OnChoice,
// the control states are set by hand here.
void CDlgBackground::LoadSource(const CCellImageSource* source) {
    m_browse->Enable(FALSE);
    m_well->hide();
    int choice = kNoneId;
    if (source && source->m_enabled) choice = source->m_isFile ? kImageId : kColorId;
    m_radios[choice - kNoneId]->setChecked(true);
    m_path->setEnabled(choice == kImageId);
    m_browse->Enable(choice == kImageId);
    m_browse->setVisible(true);
    if (choice == kColorId) {
        m_well->show();
        // The colour is already chosen, so a click on the selected radio must not open the colour
        // dialog. With the other choices the flag keeps its value.
        m_openColor = 0;
    }
    m_well->SetColor(source ? source->GetColor() : CCellImageSource::kWhite, TRUE);
    m_path->SetTextQuiet(source ? FromLocal(source->GetPath()) : QString());
}

// Choosing none or an image arms m_openColor again. The colour dialog therefore opens on the first
// click that moves to colour, and repeated clicks on that radio leave it closed.
void CDlgBackground::OnChoice(int id) {
    switch (id) {
    case kNoneId:
        m_well->hide();
        m_browse->Enable(FALSE);
        m_path->setEnabled(false);
        m_openColor = 1;
        break;
    case kColorId:
        m_well->show();
        m_browse->Enable(FALSE);
        m_path->setEnabled(false);
        if (m_openColor) {
            m_openColor = 0;
            CColorDlg colour(m_well->GetColor(), CC_RGBINIT | CC_FULLOPEN, this);
            // Cancelling keeps the well's old colour, and the choice stays on colour.
            if (colour.DoModal() == IDOK) m_well->SetColor(colour.GetColor(), TRUE);
        }
        break;
    case kImageId:
        m_well->hide();
        m_path->setEnabled(true);
        m_browse->Enable(TRUE);
        m_browse->show();
        m_openColor = 1;
        break;
    }
}

void CDlgBackground::OnBrowse() {
    ChangeToLastFolder(kBackgroundFolderKind);
    const std::string path =
        PromptImageFileName(Owner(this), 0, kTitleBackgroundFile, FALSE, FALSE);
    if (!path.empty()) {
        // The folder is remembered for a chosen file only; a cancelled prompt leaves the path edit
        // untouched.
        m_path->SetTextQuiet(FromLocal(path));
        RememberLastFolder(kBackgroundFolderKind);
    }
    // Two cases fall back to none: a cancelled prompt where m_cancelMeansNone is set, and a path
    // that is still blank. Without the flag, cancelling over an existing path keeps the image
    // choice.
    if ((path.empty() && m_cancelMeansNone) || Trimmed(m_path->text()).empty()) {
        m_radios[0]->setChecked(true);
        m_browse->Enable(FALSE);
        m_path->setEnabled(false);
        m_radios[0]->setFocus();
    }
    m_openColor = 1;
}

// Browse clicks arrive as command events and count while the image radio is checked. Other
// commands end here without effect; events that are no commands go on to QDialog.
void CDlgBackground::customEvent(QEvent* event) {
    const qlm::CommandEvent* command = qlm::AsCommand(event);
    if (!command) return QDialog::customEvent(event);
    if (command->Id() == UINT(kBrowseId) && command->Code() == qlm::BN_CLICKED &&
        Choice() == kImageId)
        OnBrowse();
}

// ---------------------------------------------------------------------------
// Table properties

CDlgTableProperties::CDlgTableProperties(CCellImageSource& source, int width, int height,
                                         QWidget* parent)
    : CDlgBackground(IDD, "表格属性", kHelpTopic, parent), m_source(source) {
    // Width and height are shown as plain labels; accept() writes to the source alone. The source
    // is held by reference and must outlive the dialog.
    auto* w = Label(this, "", nullptr, kWidthId);
    auto* h = Label(this, "", nullptr, kHeightId);
    w->setText(QString::number(width));
    h->setText(QString::number(height));
    Grid()->addWidget(Label(this, "表格宽度:"), 5, 0);
    Grid()->addWidget(w, 5, 1);
    Grid()->addWidget(Label(this, "表格高度:"), 6, 0);
    Grid()->addWidget(h, 6, 1);
    LoadSource(&source);
    Finish();
}

int CDlgTableProperties::DoModal() { return RunModal(this); }

void CDlgTableProperties::accept() {
    const int choice = Choice();
    const std::string path = Path();
    // The trimmed text serves this test alone; the path is compared and loaded exactly as typed.
    const bool blank = Trimmed(FromLocal(path)).empty();
    if (choice == kImageId && blank) {
        ShowMessageBox(Owner(this), kMsgNoBackgroundFile, 0, MB_OK, 0, 0, 0, FALSE);
        return;
    }
    // A new image is read before the table background changes at all.
    const bool load = choice == kImageId && path != m_source.GetPath();
    // With an unchanged path no file is read again, and just the flags and the colour are stored.
    if (load) {
        // The probe is thrown away after the test. It lets a bad file be refused while m_source
        // still has its old flags, colour and image.
        CCellImageSource probe;
        if (!probe.LoadFile(path.c_str())) {
            ShowMessageBox(Owner(this), kMsgCannotOpenImage, 0, MB_OK, 20375, 500, 10, TRUE,
                           path.c_str());
            return;
        }
    }
    m_source.m_enabled = choice != kNoneId ? 1 : 0;
    // Choosing none leaves m_isFile alone, so the source still knows its kind while disabled.
    if (choice != kNoneId) m_source.m_isFile = choice == kImageId ? 1 : 0;
    m_source.SetColor(WellColor());
    if (load) {
        m_source.BackdropHolder().Reset();
        // The file is read a second time, into the real source. Should it have become unreadable
        // since the probe, the source falls back to colour and the dialog stays open.
        if (!m_source.LoadFile(path.c_str())) {
            m_source.m_isFile = 0;
            ShowMessageBox(Owner(this), kMsgCannotOpenImage, 0, MB_OK, 20375, 500, 10, TRUE,
                           path.c_str());
            return;
        }
    }
    QDialog::accept();
}

// ---------------------------------------------------------------------------
// Cell properties

CDlgCellProperties::CDlgCellProperties(CQSlicerDoc& doc, int cell, QWidget* parent)
    : CDlgBackground(IDD, "单元格属性", kHelpTopic, parent), m_doc(doc), m_cell(cell) {
    // Set before any prompt can run: in this dialog a cancelled file prompt switches the choice to
    // none, even when a path is present.
    m_cancelMeansNone = true;
    const CCell* c = doc.GetCell(cell);
    // A missing cell gives an empty rectangle, so both labels show 0; accept() then rejects the
    // dialog.
    const RECT rect = c ? c->GetRect() : RECT{};
    auto number = [this](int id, long value) {
        auto* label = Label(this, "", nullptr, id);
        label->setText(QString::number(value));
        return label;
    };
    Grid()->addWidget(Label(this, "单元格宽度:"), 5, 0);
    Grid()->addWidget(number(kWidthId, rect.right - rect.left), 5, 1);
    Grid()->addWidget(Label(this, "单元格高度:"), 6, 0);
    Grid()->addWidget(number(kHeightId, rect.bottom - rect.top), 6, 1);
    // Rows 7 and 8 exist just for an external image that has its source. Otherwise they stay empty
    // and the name row keeps its fixed position 9.
    if (c && c->GetKind() == kCellExternalImage && c->GetExternalSource()) {
        SIZE size{};
        c->GetExternalSource()->GetImageSize(&size);
        Grid()->addWidget(Label(this, "图像宽度:"), 7, 0);
        Grid()->addWidget(number(kImageWidthId, size.cx), 7, 1);
        Grid()->addWidget(Label(this, "图像高度:"), 8, 0);
        Grid()->addWidget(number(kImageHeightId, size.cy), 8, 1);
    }
    m_name = new CTextEdit(this, kNameId);
    Grid()->addWidget(Label(this, "图像名称(&M):", m_name), 9, 0);
    Grid()->addWidget(m_name, 9, 1, 1, 2);
    LoadSource(c ? c->GetBackgroundSource() : nullptr);
    if (c && c->GetKind() != kCellNoImage) {
        // The default name is merely shown; the cell receives it when OK is pressed. If the
        // default is empty too, the edit is disabled.
        const std::string name = c->GetName().empty() ? DefaultName(doc, cell) : c->GetName();
        m_name->SetTextQuiet(FromLocal(name));
        m_name->setEnabled(!name.empty());
    } else {
        m_name->setEnabled(false);
    }
    Finish();
}

int CDlgCellProperties::DoModal() { return RunModal(this); }

// An external image is named after its own file, other cells after the document's file. The
// directory goes, and so does everything from the first dot: "img/logo.small.png" gives "logo".
std::string CDlgCellProperties::DefaultName(const CQSlicerDoc& doc, int cell) {
    const CCell* c = doc.GetCell(cell);
    if (!c) return {};
    auto fileName = [](const std::string& path) {
        const std::size_t slash = path.find_last_of("/\\");
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // Without a dot, find returns npos and substr keeps the whole name.
        return name.substr(0, name.find('.'));
    };
    if (c->GetKind() == kCellExternalImage)
        return c->GetExternalSource() ? fileName(c->GetExternalSource()->GetPath()) : "";
    std::string name = fileName(doc.GetPathName());
    // Several cells of one document would all start with the same file name, so the cell's size
    // text is appended after a dash.
    if (doc.GetCellCount() > 1) {
        std::string size;
        c->GetSizeText(&size);
        name += "-" + size;
    }
    return name;
}

void CDlgCellProperties::accept() {
    // The dialog keeps the index and not a pointer, so the cell is looked up afresh; if it is
    // gone, nothing can be stored.
    CCell* cell = m_doc.GetCell(m_cell);
    if (!cell) return QDialog::reject();
    const int choice = Choice();
    const std::string path = Path();
    if (choice == kImageId && Trimmed(FromLocal(path)).empty()) {
        ShowMessageBox(Owner(this), kMsgNoBackgroundFile, 0, MB_OK, 0, 0, 0, FALSE);
        return;
    }
    // Everything is checked before the cell changes: the new image is read
    // into a source of its own and the name is tested.
    std::unique_ptr<CCellImageSource> loaded;
    // The image is loaded on each OK with the image choice, even when the path is the one the cell
    // already uses.
    if (choice == kImageId) {
        loaded = std::make_unique<CCellImageSource>();
        if (!loaded->LoadFile(path.c_str())) {
            ShowMessageBox(Owner(this), kMsgCannotOpenImage, 0, MB_OK, 20370, 500, 10, TRUE,
                           path.c_str());
            return;
        }
    }
    std::string name;
    // A cell of the no-image kind has its name edit disabled, so its name is neither tested here
    // nor set below.
    if (cell->GetKind() != kCellNoImage) {
        const std::optional<std::string> checked = CDlgTableName::CheckName(
            m_name->text().toStdString());
        // No value from CheckName is a refusal with a text of its own; otherwise the document
        // judges the name, and 0 means accepted. The checked string is what gets stored, not the
        // raw edit text.
        const UINT refusal = !checked ? 61309 : m_doc.CheckCellName(m_cell, *checked);
        if (refusal) {
            ShowMessageBox(nullptr, refusal, 0, MB_OK, 0, 0, 0, FALSE);
            m_name->setFocus();
            m_name->selectAll();
            return;
        }
        name = *checked;
    }

    if (loaded) {
        loaded->BackdropHolder().Reset();
        loaded->m_enabled = 1;
        loaded->m_isFile = 1;
        // Ownership of the loaded source passes to the cell, and loaded must not be used
        // afterwards.
        cell->SetBackgroundSource(std::move(loaded));
    } else if (choice == kNoneId) {
        // The source is switched off rather than removed, so its colour and path are there when
        // the dialog opens again. A cell without a source stays without one.
        if (CCellImageSource* background = cell->GetBackgroundSource())
            background->m_enabled = 0;
    } else {
        // The colour case creates a source on demand, since a cell may never have had a
        // background.
        if (!cell->GetBackgroundSource())
            cell->SetBackgroundSource(std::make_unique<CCellImageSource>());
        CCellImageSource* background = cell->GetBackgroundSource();
        background->m_enabled = 1;
        background->m_isFile = 0;
        background->SetColor(WellColor());
    }
    if (cell->GetKind() != kCellNoImage) cell->SetName(name);
    QDialog::accept();
}

// ---------------------------------------------------------------------------
// Even slicing

CDlgEvenSlice::CDlgEvenSlice(CQSlicerDoc& doc, QWidget* parent) : QDialog(parent), m_doc(doc) {
    SetUpDialog(this, IDD, "平均切割");
    m_whole = Radio(this, kWholeId, "整个表格(&E)");
    auto* selected = Radio(this, kSelectedId, "选定单元格(&S)");
    m_rows = new CNumEdit(this, kRowsId);
    FitSpin(new CSpinButtonCtrl(this, kRowsSpinId), m_rows);
    m_columns = new CNumEdit(this, kColumnsId);
    FitSpin(new CSpinButtonCtrl(this, kColumnsSpinId), m_columns);
    auto* grid = new QGridLayout;
    grid->addWidget(m_whole, 0, 0, 1, 3);
    grid->addWidget(selected, 1, 0, 1, 3);
    grid->addWidget(Label(this, "行数(&R):", m_rows), 2, 0);
    grid->addWidget(m_rows, 2, 1);
    grid->addWidget(Control(this, kRowsSpinId), 2, 2);
    grid->addWidget(Label(this, "列数(&C):", m_columns), 3, 0);
    grid->addWidget(m_columns, 3, 1);
    grid->addWidget(Control(this, kColumnsSpinId), 3, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Buttons(this));

    // The ranges must exist before the stored counts go in, because both lines below clip to
    // GetMax. With 40 remembered rows and an image 320 pixels high, the edit starts at 320 >> 4 =
    // 20.
    SetRanges(true);
    m_rows->SetValue(std::min<int>(UiSettings.evenSliceRows, m_rows->GetMax()));
    m_columns->SetValue(std::min<int>(UiSettings.evenSliceColumns, m_columns->GetMax()));
    m_whole->setChecked(true);
    connect(m_whole, &QRadioButton::clicked, this, [this] { SetRanges(true); });
    connect(selected, &QRadioButton::clicked, this, [this] { SetRanges(false); });
}

int CDlgEvenSlice::DoModal() { return RunModal(this); }

// Without a current cell the size stays zero and both limits become 1. A height of 100 allows 100
// >> 4 = 6 rows.
void CDlgEvenSlice::SetRanges(bool wholeImage) {
    SIZE size{};
    if (wholeImage) {
        m_doc.GetImageSize(&size);
    } else if (const CCell* cell = m_doc.GetCell(m_doc.GetCurrentCell())) {
        size.cx = cell->GetRect().right - cell->GetRect().left;
        size.cy = cell->GetRect().bottom - cell->GetRect().top;
    }
    const int maxRows = size.cy < 16 ? 1 : int(size.cy >> 4);
    const int maxColumns = size.cx < 16 ? 1 : int(size.cx >> 4);
    // The values stay within the new ranges.
    const int rows = m_rows->GetMax() == INT_MAX ? 1 : EditNumber(m_rows);
    // A maximum of INT_MAX means that no range has been set yet, as on the constructor's call, and
    // the count then starts at 1.
    const int columns = m_columns->GetMax() == INT_MAX ? 1 : EditNumber(m_columns);
    m_rows->SetRange(1, maxRows);
    m_columns->SetRange(1, maxColumns);
    m_rows->SetValue(rows);
    m_columns->SetValue(columns);
}

void CDlgEvenSlice::accept() {
    m_rows->Validate();
    m_columns->Validate();
    // The clamp guarantees a count within the range whatever the edit holds: a blank one reads as
    // 0 and becomes 1.
    const int rows = std::clamp(EditNumber(m_rows), m_rows->GetMin(), m_rows->GetMax());
    const int columns =
        std::clamp(EditNumber(m_columns), m_columns->GetMin(), m_columns->GetMax());
    const bool whole = m_whole->isChecked();
    WaitCursor wait;
    IDocHost& host = qlm::DocHost();
    // Read once, so that the OptimizerRefresh calls before and after the change come as a pair or
    // not at all.
    const bool optimizer = m_doc.GetWorkMode() == kWorkModeOptimizer;
    if (optimizer) host.OptimizerRefresh(FALSE);
    // The undo record has to be taken before the grid changes the cells; when slicing fails it is
    // discarded again.
    m_doc.RecordUndo(kUndoEvenSlice);
    if (m_doc.MakeEvenGrid(rows, columns, whole ? TRUE : FALSE)) {
        // The counts are remembered after a success only, as the starting values of the next
        // dialog.
        UiSettings.evenSliceRows = rows;
        UiSettings.evenSliceColumns = columns;
        host.RefreshView(FALSE);
        host.UpdateCellNavigator(0, 2);
        host.UpdateRolloverBar(2, 1);
        host.UpdatePropertyBar();
    } else {
        m_doc.UndoManager().DiscardLast();
        ShowMessageBox(Owner(this), kMsgEvenSliceFailed, 0, MB_OK, 6002, 200, 10, TRUE);
    }
    if (optimizer) host.OptimizerRefresh(TRUE);
    // The dialog closes after a failed slicing too, once its message has been shown.
    QDialog::accept();
}
