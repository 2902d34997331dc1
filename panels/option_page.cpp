/*
 * Carries edits made in a format page's controls into its option block and on to the pane. Combo
 * and button commands pass through Dispatch to the page's OnCommand, while typed numbers wait on a
 * one-shot timer until CommitEdit checks and stores them. Both paths end in ApplyBlock, which
 * redraws the controls from the block, finds the matching preset and hands the result to the pane.
 * The m_notify switch ties this together: it is 0 while code fills the controls, so that
 * programmatic changes are not taken for user input. The JPEG page ignores its controls until
 * SetOptions has shown a block for the first time.
 */
#include "option_page.h"

#include "afx_prompts.h"
#include "cell_opti.h"
#include "commit_timer.h"
#include "control_command.h"
#include "dlg_optimizer.h"
#include "files.h"
#include "format.h"
#include "icon_button.h"
#include "image_list.h"
#include "message.h"
#include "panel_controls.h"
#include "preset_manager.h"
#include "q32comm_controls.h"
#include "spin_button_ctrl.h"
#include "ui_settings.h"
#include "widget_services.h"
#include "window_service.h"
#include "window_utils.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <optional>

using qlm::panels::FindControl;
using qlm::panels::TextOr;
using qlm::panels::ToQ;
using qlm::panels::WithId;

namespace {

constexpr COLORREF kMaskColour = RGB(192, 192, 192);
constexpr UINT kMsgNumberRange = 20012;

// The tool pictures (bitmap 151) every page's icon buttons draw from.
CImageList& ToolPictures() {
    // One list serves every caller and is loaded on first use; as long as it is not created, each
    // call tries the load again.
    static CImageList list;
    if (!list.IsCreated())
        LoadImageListFromBitmap(&list, kSharedImageListSources[kToolImages].bitmapId,
                                kSharedImageListSources[kToolImages].count, kMaskColour);
    return list;
}

} // namespace

// COptionCombo ------------------------------------------------------------------------------

COptionCombo::COptionCombo(QWidget* parent, int id) : CAutoWidthCombo(parent, id) {}

int COptionCombo::AddString(const std::string& text) {
    addItem(ToQ(text));
    return count() - 1;
}

int COptionCombo::InsertString(int index, const std::string& text) {
    insertItem(index, ToQ(text));
    return index;
}

// An index outside the list gives an empty string, as itemText does.
std::string COptionCombo::GetLBText(int index) const { return itemText(index).toStdString(); }

// An item without data, or an index outside the list, reads as 0, the same value the pages use for
// "no preset".
int COptionCombo::GetItemData(int index) const {
    const QVariant data = itemData(index);
    return data.isValid() ? data.toInt() : 0;
}

// The page window's events: commands of its controls, clicks on the page
// itself (passed to the bar) and the edits losing the focus.
class COptionPageEvents final : public QObject {
public:
    COptionPageEvents(QObject* parent, COptionPage* page) : QObject(parent), m_page(page) {}

protected:
    // Returning true ends the event here, false lets the watched widget handle it as usual. The
    // filter sits on the page window and on its line edits.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (const qlm::CommandEvent* command = qlm::AsCommand(event)) {
            m_page->Dispatch(int(command->Id()), int(command->Code()));
            return true;
        }
        // The event must go on to the edit after the commit, because QLineEdit does its own work
        // when it loses the focus.
        if (event->type() == QEvent::FocusOut && qobject_cast<QLineEdit*>(watched)) {
            m_page->OnEditFocusOut(qlm::GetDlgCtrlID(widget));
            return false;
        }
        // The comparison with the page window leaves clicks inside the edits alone, since those
        // pass through this same filter.
        if ((event->type() == QEvent::MouseButtonPress ||
             event->type() == QEvent::MouseButtonDblClick) &&
            widget == m_page->GetWindow()) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            QWidget* bar = m_page->m_clickTarget;
            if (mouse->button() == Qt::LeftButton && bar) {
                // The position goes through global coordinates because the bar and the page have
                // different origins. The event can live on the stack because sendEvent delivers it
                // before returning.
                const QPointF at = bar->mapFromGlobal(mouse->globalPosition());
                QMouseEvent forwarded(event->type(), at, mouse->globalPosition(), mouse->button(),
                                      mouse->buttons(), mouse->modifiers());
                QCoreApplication::sendEvent(bar, &forwarded);
                return true;
            }
        }
        return false;
    }

private:
    COptionPage* m_page;
};

// COptionPage -------------------------------------------------------------------------------

COptionPage::COptionPage(UINT dialogId, DWORD advancedBit)
    : CDlgProp(dialogId, nullptr), m_advancedBit(advancedBit),
      m_timer(std::make_unique<qlm::COneShotTimer>([this] { CommitEdit(false); })) {}

// Defined here, where the timer's type is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
COptionPage::~COptionPage() = default;

QWidget* COptionPage::Control(int id) const {
    return GetWindow() ? FindControl(GetWindow(), id) : nullptr;
}

// The base class does not know which of the three ids its page uses, so it tries each; the JPEG
// page's is 9077.
COptionCombo* COptionPage::PresetCombo() const {
    for (int id : {9077, 9078, 9079})
        if (auto* combo = dynamic_cast<COptionCombo*>(Control(id))) return combo;
    return nullptr;
}

// For kind 1 the refill comes first, because UpdatePage then selects a row in the new list. Other
// kinds, and kind 2 with null, change nothing.
void COptionPage::OnSettingsChanged(int kind, void* settings) {
    if (kind == 1) {
        RefillPresets();
        UpdatePage();
    } else if (kind == 2 && settings) {
        ShowSettings(static_cast<const CCellOpti*>(settings));
    }
}

QLabel* COptionPage::AddLabel(QGridLayout* grid, int row, int column, int id, const char* text) {
    auto* label = WithId(new QLabel(QString::fromUtf8(text)), id);
    grid->addWidget(label, row, column);
    return label;
}

COptionCombo* COptionPage::AddCombo(QGridLayout* grid, int row, int column, int labelId,
                                    const char* label, int id, int span) {
    QLabel* caption = label ? AddLabel(grid, row, column, labelId, label) : nullptr;
    auto* combo = new COptionCombo(nullptr, id);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (caption) caption->setBuddy(combo);
    // A caption takes the given column and pushes the combo one to the right: column 3 with a
    // label puts the combo in column 4. Without a label the combo takes the column itself.
    grid->addWidget(combo, row, column + (label ? 1 : 0), 1, span);
    QObject::connect(combo, &QComboBox::activated, combo, [this, id] {
        if (m_notify) Dispatch(id, 0);
    });
    return combo;
}

QLineEdit* COptionPage::AddNumber(QGridLayout* grid, int row, int column, const NumberIds& ids,
                                  const char* label, int lower, int upper) {
    QLabel* caption = AddLabel(grid, row, column, ids.label, label);
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* edit = WithId(new QLineEdit(box), ids.edit);
    // Three characters still allow 999, so the limit on length does not replace the range check in
    // CommitEdit.
    edit->setMaxLength(3);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8);
    edit->setMaximumWidth(edit->minimumWidth() + 8);
    caption->setBuddy(edit);
    auto* spin = new CSpinButtonCtrl(box, ids.spin);
    spin->setFixedHeight(edit->sizeHint().height());
    spin->SetBuddy(edit);
    spin->SetRange32(lower, upper);
    line->addWidget(edit);
    line->addWidget(spin);
    line->addWidget(new qlm::QN32SliderBtn(box, ids.slider));
    line->addStretch(1);
    grid->addWidget(box, row, column + 1);
    // SpinOf and SetNumber find the spin through this entry; without it SetNumber would do nothing
    // for the edit.
    m_spinOf[ids.edit] = ids.spin;
    const int id = ids.edit;
    // textChanged also fires for setText from code, so the m_notify test is what keeps SetSpin and
    // SetEditText from starting a commit. OnEditText runs at every keystroke, the commit only
    // after the wait.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this, id](const QString& text) {
        if (!m_notify) return;
        OnEditText(id, text);
        OnEditChanged(id);
    });
    return edit;
}

CIconButton* COptionPage::AddIconButton(QWidget* parent, int id, int image, const char* tip) {
    auto* button = new CIconButton(parent, id);
    button->SetImage(&ToolPictures(), image, TRUE);
    button->setToolTip(QString::fromUtf8(tip));
    return button;
}

QPushButton* COptionPage::AddButton(QWidget* parent, int id, const char* text) {
    auto* button = WithId(new QPushButton(QString::fromUtf8(text), parent), id);
    // Keeps Enter in a number edit from pressing this button when the page sits in a dialog.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [this, id] {
        if (m_notify) Dispatch(id, 0);
    });
    return button;
}

// The first missing or empty item ends the list, so "真彩色@灰度@" gives two items. An empty item in
// the middle would cut off the rest.
void COptionPage::FillItems(QComboBox* combo, UINT stringId, const char* fallback) {
    const std::string list = TextOr(stringId, fallback);
    for (int i = 0;; ++i) {
        const std::optional<std::string> item = GetListItem(list, i, '@');
        if (!item || item->empty()) break;
        combo->addItem(ToQ(*item));
    }
}

// The row number equals the soften value: row 0 is none and row 10 is 10. SelectItem and
// CommitCombo rely on this and convert nothing.
void COptionPage::FillSoften(QComboBox* combo) {
    combo->addItem(ToQ(TextOr(10023, "无")));
    for (int i = 1; i <= 10; ++i)
        combo->addItem(ToQ(qlm::FormatTemplate("%2d", qlm::MakeFmtArgs(i))));
}

// Call this last when building the controls: findChildren sees only edits already placed in the
// window, and one added later would not commit on losing the focus. The filter object belongs to
// the window and goes with it.
void COptionPage::BuildCommon(QWidget* window, int presetComboId) {
    auto* events = new COptionPageEvents(window, this);
    window->installEventFilter(events);
    (void)presetComboId;
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) edit->installEventFilter(events);
}

// A value beyond the list clears the selection: 5 in a list of three items selects -1. The old
// m_notify is restored instead of being set to 1, so calls inside SetOptions or InitPage stay
// silent.
void COptionPage::SelectItem(int id, int item) {
    if (auto* combo = qobject_cast<QComboBox*>(Control(id))) {
        const int old = m_notify;
        m_notify = 0;
        combo->setCurrentIndex(item < combo->count() ? item : -1);
        m_notify = old;
    }
}

// Notifications are off because the new text would otherwise restart the commit timer and, on the
// JPEG page, move the linked value.
void COptionPage::SetSpin(int spinId, int value) {
    if (auto* spin = qobject_cast<CSpinButtonCtrl*>(Control(spinId))) {
        const int old = m_notify;
        m_notify = 0;
        spin->SetPos32(value);
        // The spin keeps its position in range; the edit shows the value.
        if (QLineEdit* edit = spin->GetBuddy()) edit->setText(QString::number(value));
        m_notify = old;
    }
}

CSpinButtonCtrl* COptionPage::SpinOf(int editId) const {
    const auto it = m_spinOf.find(editId);
    return it == m_spinOf.end() ? nullptr : qobject_cast<CSpinButtonCtrl*>(Control(it->second));
}

void COptionPage::SetNumber(int editId, int value) {
    if (CSpinButtonCtrl* spin = SpinOf(editId)) SetSpin(qlm::GetDlgCtrlID(spin), value);
}

// Writes the text without going through the spin; CommitEdit and AfterRefusal use it to put stored
// numbers back.
void COptionPage::SetEditText(int editId, int value) {
    if (auto* edit = qobject_cast<QLineEdit*>(Control(editId))) {
        const int old = m_notify;
        m_notify = 0;
        edit->setText(QString::number(value));
        m_notify = old;
    }
}

void COptionPage::SetEditEmpty(int editId) {
    if (auto* edit = qobject_cast<QLineEdit*>(Control(editId))) {
        const int old = m_notify;
        m_notify = 0;
        edit->clear();
        m_notify = old;
    }
}

void COptionPage::SetEnabled(int id, bool enable) {
    qlm::panels::EnableControl(Control(id), enable);
}

void COptionPage::SetPresetHeading(const std::string& summary) {
    if (COptionCombo* combo = PresetCombo()) {
        combo->SetHeaderText(ToQ(summary));
        // The bold heading is shown whole.
        QFont bold = combo->font();
        bold.setBold(true);
        const int wanted = QFontMetrics(bold).horizontalAdvance(ToQ(summary)) + 36;
        // The minimum width only grows, so a shorter summary later does not narrow the combo
        // again.
        if (wanted > combo->minimumWidth()) combo->setMinimumWidth(wanted);
        combo->update();
    }
}

void COptionPage::EnableSave(bool enable) { SetEnabled(9076, enable); }

// Callers must treat a negative result as "no change"; the combo has then already been told to
// show the stored item.
int COptionPage::ComboChoice(int id, int stored) {
    auto* combo = qobject_cast<QComboBox*>(Control(id));
    const int choice = GetComboSelection(combo, TRUE);
    if (choice < 0) SelectItem(id, stored);
    return choice;
}

// The state lives in the global UiFlags under the page's own bit, so it outlasts the page's
// controls. The resize callback runs at the end, when the visibility that decides the needed size
// is settled.
void COptionPage::ApplyAdvanced() {
    const bool advanced = (UiFlags & m_advancedBit) != 0;
    for (int id : AdvancedControls())
        if (QWidget* control = Control(id)) control->setVisible(advanced);
    if (CompressHiddenWhenAdvanced())
        if (QWidget* compress = Control(9115)) compress->setVisible(!advanced);
    // The button names the state it switches to, not the present one: in advanced mode it offers
    // the normal view.
    if (auto* button = qobject_cast<QPushButton*>(Control(9117)))
        button->setText(ToQ(advanced ? TextOr(10155, "常规(&N)") : TextOr(10154, "高级(&N)")));
    if (m_resized) m_resized();
}

void COptionPage::OnAdvancedSwitch() {
    UiFlags ^= m_advancedBit;
    ApplyAdvanced();
}

// The advanced and compress buttons are handled here for all pages and never reach OnCommand.
void COptionPage::Dispatch(int id, int code) {
    (void)code;
    if (!m_notify) return;
    if (id == 9117) return OnAdvancedSwitch();
    if (id == 9115) {
        // On a true result the page reloads, null standing for the pane's current settings.
        if (m_pane && m_pane->CompressToSize()) ShowSettings(nullptr);
        return;
    }
    OnCommand(id);
}

// The digit test refuses signs and spaces, which toLongLong alone would accept, as in "+5" or "
// 5". Empty text is no number either.
bool COptionPage::ReadNumber(const QLineEdit* edit, long long* out) {
    const QString text = edit->text();
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (!c.isDigit()) return false;
    bool ok = false;
    *out = text.toLongLong(&ok);
    return ok;
}

// Each change restarts the wait, so typing 8 and then 5 within the delay commits 85 once. Only one
// edit can be waiting; the latest change decides which.
void COptionPage::OnEditChanged(int editId) {
    m_timer->Stop();
    m_timer->Start(CommitDelay());
    m_waitingEdit = editId;
    m_pending = true;
}

// Leaving the waiting edit commits at once instead of letting the timer run out. An edit without a
// pending change is left alone.
void COptionPage::OnEditFocusOut(int editId) {
    if (m_pending && editId == m_waitingEdit) CommitEdit(true);
}

// The timer calls this with forced false, a lost focus with true; the two differ only for empty
// text.
void COptionPage::CommitEdit(bool forced) {
    m_timer->Stop();
    if (!m_pending) return;
    auto* edit = qobject_cast<QLineEdit*>(Control(m_waitingEdit));
    if (!edit) return;
    // Cleared before anything else can happen: the message box below takes the focus from the
    // edit, and with the flag still set OnEditFocusOut would commit the same text again.
    m_pending = false;
    const int id = m_waitingEdit;
    // An emptied edit gets another wait and keeps the focus while the user may still be typing.
    // Once the focus is lost, the stored number returns.
    if (edit->text().isEmpty()) {
        if (!forced) {
            m_pending = true;
            m_timer->Start(kEmptyDelay);
            edit->setFocus();
        } else {
            SetEditText(id, StoredValue(id));
        }
        return;
    }
    const auto [lower, upper] = EditRange(id);
    long long number = 0;
    // Both bounds are allowed, so on the JPEG page 0 and 100 pass and 101 is refused.
    if (!ReadNumber(edit, &number) || number < lower || number > upper) {
        const MessageCodes codes = RangeMessageCodes();
        ShowMessageBox(qlm::HwndFromWidget(GetWindow()), kMsgNumberRange, 0,
                       MB_OK | MB_ICONWARNING, codes.module, codes.sub, codes.step, FALSE, lower,
                       upper);
        SetEditText(id, StoredValue(id));
        AfterRefusal(id);
        // The message box runs events of its own, so the focus goes back only if the page still
        // has a control with this id.
        if (Control(id)) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    // The same number again does not bother the pane: with 75 stored, typing "075" ends here.
    if (int(number) == StoredValue(id) && !StoresUnchanged()) return;
    // The order matters: AfterStore reads the linked edit's text, which ApplyBlock then overwrites
    // from the block.
    StoreValue(id, int(number));
    AfterStore(id);
    ApplyBlock();
}

// CJpegOptionPage ---------------------------------------------------------------------------

namespace {

constexpr int kJpegType = 9097;
constexpr int kJpegPreset = 9077;
constexpr int kQualityEdit = 9073;
constexpr int kQualitySpin = 9074;
// This edit and its spin show secondQuality; the block's colour field belongs to the type combo.
constexpr int kColourEdit = 9112;
constexpr int kColourSpin = 9113;
constexpr int kLink = 9116;
constexpr int kJpegMode = 9071;
constexpr int kJpegSubsampling = 9072;
constexpr int kJpegSoften = 1340;

// A missing control, or one that is no check box, counts as not linked.
bool Linked(const QWidget* link) {
    auto* box = qobject_cast<const QCheckBox*>(link);
    return box && box->isChecked();
}

} // namespace

CJpegOptionPage::CJpegOptionPage() : COptionPage(303, kUiJpegAdvanced) {}

void CJpegOptionPage::BuildControls(QWidget* window) {
    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    AddCombo(grid, 0, 0, 1400, "类型(&F):", kJpegType);
    auto* presetRow = new QHBoxLayout;
    auto* presetLabel = WithId(new QLabel(QString::fromUtf8("预设(&P):")), 1401);
    // Built by hand instead of with AddCombo, because a choice here goes to OnPresetChosen and not
    // through Dispatch.
    auto* preset = new COptionCombo(nullptr, kJpegPreset);
    presetLabel->setBuddy(preset);
    QObject::connect(preset, &QComboBox::activated, preset, [this] {
        if (m_notify) OnPresetChosen();
    });
    presetRow->addWidget(presetLabel);
    presetRow->addWidget(preset, 1);
    presetRow->addWidget(AddIconButton(window, 9076, ToolImage::kSave, "保存当前设置为预设值"));
    grid->addLayout(presetRow, 0, 2, 1, 3);
    AddNumber(grid, 1, 0, {1402, kQualityEdit, kQualitySpin, 9075}, "品质(&Q):", 0, 100);
    AddNumber(grid, 2, 0, {1403, kColourEdit, kColourSpin, 9096}, "饱和(&R):", 0, 100);
    grid->addWidget(WithId(new QCheckBox(QString::fromUtf8("链接品质(&L)")), kLink), 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddButton(window, 9117, "高级(&N)"));
    buttons->addWidget(AddButton(window, 9115, "按大小压缩(&O)..."));
    buttons->addStretch(1);
    grid->addLayout(buttons, 2, 2);
    AddCombo(grid, 1, 3, 1407, "模式(&M)", kJpegMode);
    AddCombo(grid, 2, 3, 1408, "子样(&U)", kJpegSubsampling);
    AddCombo(grid, 3, 3, 1409, "柔和(&S)", kJpegSoften);
    grid->setColumnStretch(5, 1);
    grid->setRowStretch(4, 1);
    BuildCommon(window, kJpegPreset);
}

// Leaves m_notify at 0, so the page stays silent until SetOptions runs. The values 75 are only
// displayed; m_block does not receive them.
BOOL CJpegOptionPage::InitPage() {
    m_notify = 0;
    if (CPresetManager* presets = GetPresetManager()) presets->FillJpegCombo(PresetCombo(), 0);
    auto* type = qobject_cast<QComboBox*>(Control(kJpegType));
    FillItems(type, 10129, "真彩色@灰度@");
    FillItems(qobject_cast<QComboBox*>(Control(kJpegMode)), 10024, "渐进@标准@标准优化@");
    FillItems(qobject_cast<QComboBox*>(Control(kJpegSubsampling)), 10025, "无@YUV411@YUV422@");
    auto* soften = qobject_cast<QComboBox*>(Control(kJpegSoften));
    FillSoften(soften);
    type->setCurrentIndex(0);
    soften->setCurrentIndex(0);
    SetSpin(kQualitySpin, 75);
    SetSpin(kColourSpin, 75);
    qobject_cast<QCheckBox*>(Control(kLink))->setChecked(true);
    return TRUE;
}

void CJpegOptionPage::UpdatePage() { ShowSettings(nullptr); }

// Without a pane or a current item the page keeps what it shows.
void CJpegOptionPage::ShowSettings(const CCellOpti* settings) {
    if (!settings && Pane()) settings = Pane()->GetCurrentCellOpti();
    if (settings) SetOptions(settings->jpegOptions);
}

void CJpegOptionPage::RefillPresets() {
    if (CPresetManager* presets = GetPresetManager())
        if (PresetCombo()) presets->FillJpegCombo(PresetCombo(), 0);
}

// Preset id 0 means the block matches no preset: saving is then enabled and the heading shows a
// summary of the values. For a known preset the heading is empty and saving is disabled.
void CJpegOptionPage::SetOptions(const JpegOptions& block) {
    m_notify = 0;
    m_block = block;
    CPresetManager* presets = GetPresetManager();
    m_presetId = presets ? presets->FindJpegPreset(m_block) : 0;
    if (COptionCombo* combo = PresetCombo()) {
        combo->setCurrentIndex(presets ? presets->SelectJpegPreset(combo, m_presetId) : -1);
        EnableSave(m_presetId == 0);
        std::string summary;
        if (m_presetId == 0) JpegOptionSummary(&summary, m_block, TRUE);
        SetPresetHeading(summary);
        // Any colour other than 0 selects the second item, while CommitCombo writes 2 for it.
        SelectItem(kJpegType, m_block.colour != 0 ? 1 : 0);
        SelectItem(kJpegSoften, m_block.soften);
        SelectItem(kJpegMode, m_block.mode);
        SelectItem(kJpegSubsampling, m_block.subsampling);
        SetSpin(kQualitySpin, m_block.quality);
        SetSpin(kColourSpin, m_block.secondQuality);
        ApplyAdvanced();
    }
    // Set to 1 whatever it was before; this is where the page begins to answer its controls.
    m_notify = 1;
}

// The captions are listed with their combos so that both are hidden together.
std::vector<int> CJpegOptionPage::AdvancedControls() const {
    return {1407, kJpegMode, 1408, kJpegSubsampling, 1409, kJpegSoften};
}

int CJpegOptionPage::StoredValue(int editId) const {
    return editId == kQualityEdit ? m_block.quality : m_block.secondQuality;
}

// The cast loses nothing for committed numbers, since EditRange has already limited them to 0 to
// 100.
void CJpegOptionPage::StoreValue(int editId, int value) {
    (editId == kQualityEdit ? m_block.quality : m_block.secondQuality) = BYTE(value);
}

void CJpegOptionPage::OnEditText(int editId, const QString& text) {
    if (!Linked(Control(kLink))) return;
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok) return;
    const bool quality = editId == kQualityEdit;
    const int other = quality ? m_block.secondQuality : m_block.quality;
    const int self = quality ? m_block.quality : m_block.secondQuality;
    // Keeps the stored difference between the two values: with quality 75 and second quality 60,
    // typing 80 shows 65. Typing only the 8 first gives -7, shown as 0, but the next keystroke is
    // again computed from the unchanged block, so the clamping does not add up.
    SetSpin(quality ? kColourSpin : kQualitySpin, std::clamp(number + other - self, 0, 100));
}

// The linked value moved with the refused text; it returns as well.
void CJpegOptionPage::AfterRefusal(int editId) {
    if (!Linked(Control(kLink))) return;
    // The preview in OnEditText never touched m_block, so the stored value is still the one from
    // before the typing.
    const int other = editId == kQualityEdit ? kColourEdit : kQualityEdit;
    SetEditText(other, StoredValue(other));
}

// Takes the linked value from its edit, where OnEditText has put it. It cannot be computed here,
// because StoreValue has already replaced the old number the difference was based on. Unreadable
// text leaves the linked field as it was.
void CJpegOptionPage::AfterStore(int editId) {
    if (!Linked(Control(kLink))) return;
    const bool quality = editId == kQualityEdit;
    auto* other = qobject_cast<QLineEdit*>(Control(quality ? kColourEdit : kQualityEdit));
    long long number = 0;
    if (other && ReadNumber(other, &number))
        (quality ? m_block.secondQuality : m_block.quality) =
            BYTE(std::clamp<long long>(number, 0, 100));
}

void CJpegOptionPage::ApplyBlock() {
    CPresetManager* presets = GetPresetManager();
    int id = presets ? presets->FindJpegPreset(m_block) : 0;
    if (COptionCombo* combo = PresetCombo(); combo && presets) {
        m_notify = 0;
        combo->setCurrentIndex(presets->SelectJpegPreset(combo, id));
        // The id is taken from the row really selected, so it agrees with what the combo shows.
        if (id != 0 && combo->currentIndex() >= 0) id = combo->GetItemData(combo->currentIndex());
    }
    SetOptions(m_block);
    // Assigned after SetOptions, which sets m_presetId from its own search.
    m_presetId = id;
    EnableSave(id == 0);
    if (Pane()) Pane()->SetJpegOptions(&m_block, id);
}

void CJpegOptionPage::CommitCombo(int id) {
    const int stored = id == kJpegType   ? (m_block.colour != 0 ? 1 : 0)
                       : id == kJpegMode ? m_block.mode
                       : id == kJpegSubsampling ? m_block.subsampling
                                                : m_block.soften;
    const int choice = ComboChoice(id, stored);
    // Choosing the item already stored stops here, without a call to the pane.
    if (choice < 0 || choice == stored) return;
    if (id == kJpegType) m_block.colour = choice == 1 ? 2 : 0;
    else if (id == kJpegMode) m_block.mode = BYTE(choice);
    else if (id == kJpegSubsampling) m_block.subsampling = BYTE(choice);
    else m_block.soften = BYTE(choice);
    ApplyBlock();
}

bool CJpegOptionPage::OnCommand(int id) {
    switch (id) {
    case kJpegType:
    case kJpegMode:
    case kJpegSubsampling:
    case kJpegSoften:
        CommitCombo(id);
        return true;
    case 9076:
        OnSavePreset();
        return true;
    default:
        return false;
    }
}

void CJpegOptionPage::OnPresetChosen() {
    COptionCombo* combo = PresetCombo();
    CPresetManager* presets = GetPresetManager();
    if (!combo || !presets) return;
    const int selected = combo->currentIndex();
    const int chosen = selected >= 0 ? combo->GetItemData(selected) : 0;
    // Choosing the preset already in use does nothing; no selection counts as id 0.
    if (chosen == m_presetId) return;
    m_presetId = chosen;
    JpegOptions found{};
    const BOOL ok = presets->GetSelectedJpeg(combo, &found) != 0;
    EnableSave(m_presetId == 0);
    // If the preset cannot be read, the selection is cleared and the block and the pane keep their
    // values.
    if (!ok) {
        m_presetId = 0;
        combo->setCurrentIndex(-1);
        return;
    }
    // Read before SetOptions, which searches by content and may select another preset with equal
    // values; the id the user chose is put back afterwards.
    const int id = combo->GetItemData(combo->currentIndex());
    SelectItem(kJpegSoften, found.soften);
    SetOptions(found);
    m_presetId = id;
    if (Pane()) Pane()->SetJpegOptions(&m_block, id);
}

void CJpegOptionPage::OnSavePreset() {
    COptionCombo* combo = PresetCombo();
    CPresetManager* presets = GetPresetManager();
    if (!combo || !presets) return;
    presets->SaveJpegPreset(qlm::GetMainWindow(), combo, m_block);
    // The combo's selection after the call decides the id, so this needs no result from
    // SaveJpegPreset.
    const int selected = combo->currentIndex();
    m_presetId = selected >= 0 ? combo->GetItemData(selected) : 0;
    // Only the id is handed over, with null in place of a block.
    if (Pane()) Pane()->SetJpegOptions(nullptr, m_presetId);
    EnableSave(m_presetId == 0);
}
