/*
 * Fills the pages' controls from the global preferences, takes the edited values back, and pushes
 * the result into the running program. A page's OnInitDialog loads the controls and its OnOK
 * writes them to PreferSettings, UiSettings, PreferFlags and the default folder strings.
 * ApplyPreferences then reads those globals, not the controls, so it has to come after the pages'
 * OnOK. Text tables take another route: the sheet holds its own copy, which stays apart from the
 * program's tables while pages edit it.
 */
#include "pref_sheet.h"

#include "afx_prompts.h"
#include "control_command.h"
#include "folder_prompt.h"
#include "icon_button.h"
#include "launch_mode.h"
#include "message.h"
#include "prefer_settings.h"
#include "qlmutil.h"
#include "slicer_doc.h"
#include "spin_button_ctrl.h"
#include "ui_settings.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr UINT kStrPrefCaption = 10041;
constexpr UINT kStrModeNames = 10001;
constexpr UINT kStrResizeQualities = 10144;
constexpr UINT kMsgNumberRange = 20012;
// These limits serve the spin range, the focus-loss clamp, the checks and the message alike, so a
// change here reaches them together.
constexpr int kUndoMin = 1;
constexpr int kUndoMax = 50;
constexpr int kUndoDefault = 20;

template <typename T> T* WithId(T* control, int id) {
    qlm::SetDlgCtrlID(control, id);
    return control;
}

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// The items of an "@"-separated string, at most count of them.
void FillCombo(QComboBox* combo, UINT stringId, int count) {
    const std::string text = qlm::LoadString(stringId);
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        const size_t end = text.find('@', start);
        // An item counts only if an '@' closes it: "A@B@" gives A and B, while "A@B" gives just A.
        if (end == std::string::npos)
            break;
        combo->addItem(ToQ(text.substr(start, end - start)));
        start = end + 1;
    }
}

// The whole text as a decimal number.
bool ReadNumber(const QLineEdit* edit, long* out) {
    bool ok = false;
    const long value = edit->text().trimmed().toLong(&ok);
    // On failure the target keeps its old value. OnUndoLevelsKillFocus relies on this: its preset
    // 0 survives unreadable text.
    if (ok)
        *out = value;
    return ok;
}

// Changes the given bit alone; the other switches packed into PreferFlags keep their state.
void SetFlag(DWORD bit, bool on) {
    PreferFlags = on ? (PreferFlags | bit) : (PreferFlags & ~bit);
}

// A selection changed by a key while the list is closed opens the list.
class KeyOpenCombo final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The base class handles the key first, so comparing the index before and after tells
        // whether the key really moved the selection; other keys leave the list closed.
        const int before = currentIndex();
        QComboBox::keyPressEvent(event);
        if (currentIndex() != before && !view()->isVisible())
            showPopup();
    }
};

} // namespace

CPrefSheet::CPrefSheet(QWidget* parent, CQSlicerDoc* document)
    : CPropertySheet(qlm::LoadString(kStrPrefCaption), parent, true), m_document(document) {
    // With no preset manager the copy is taken from a freshly constructed one, so m_textTables
    // goes through the same copy step either way.
    if (const CPresetManager* tables = GetPresetManager())
        m_textTables.CopyTextTables(*tables);
    else
        m_textTables.CopyTextTables(CPresetManager());
    if (auto* buttons = findChild<QDialogButtonBox*>())
        connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { OnHelp(); });
}

CPrefSheet::~CPrefSheet() = default;

// Each target gates its own steps, while the dither and shell menu steps run every time. Browser
// paths need both a document and a preview page that was shown.
void ApplyPreferences(IPreferenceSteps& steps, const PreferenceTargets& targets) {
    steps.SetHiColorDither((PreferFlags & kPreferHiColorDither) ? TRUE : FALSE);
    steps.SetShellMenu((PreferFlags & kPreferShellMenu) ? 1 : 0);
    if (targets.view)
        steps.RedrawView();
    if (targets.document) {
        steps.SetUndoLimit(PreferSettings.undoLevels);
        if (targets.previewShown)
            steps.SetBrowserPaths();
    }
    if (targets.presets) {
        // Saving has to precede reloading: the reload frees the tables and reads them from the
        // store, so edits not yet saved would be lost.
        steps.SaveTextTables();
        steps.ReloadPresets();
    }
    if (targets.workMode != kWorkModePreview) {
        steps.NotifyCurrentPage(1, 0);
        if (targets.workMode == kWorkModeOptimizer && targets.view)
            steps.RefreshOptimizer();
    }
}

// CPrefPage1 ---------------------------------------------------------------------------------

CPrefPage1::CPrefPage1() : CPropertyPage(103, "常规") {
    InstallContextHelp(this, 103);
    auto* form = new QFormLayout(this);
    m_startMode = WithId(new KeyOpenCombo(this), 1084);
    form->addRow(QStringLiteral("默认启动表格"), m_startMode);
    m_undoLevels = WithId(new QLineEdit(this), 1252);
    // Two characters still admit 0 or 75, so the range is tested again on focus loss, on leaving
    // the page and on OK.
    m_undoLevels->setMaxLength(2);
    m_undoLevels->installEventFilter(this);
    m_undoSpin = WithId(new CSpinButtonCtrl(this), 1253);
    m_undoSpin->SetBuddy(m_undoLevels);
    m_undoSpin->SetRange32(kUndoMin, kUndoMax);
    // From a number outside the range a step goes towards the range.
    m_undoSpin->SetDeltaFilter([this](int change) {
        long number = 0;
        if (ReadNumber(m_undoLevels, &number) &&
            ((number < kUndoMin && change > 0) || (number > kUndoMax && change < 0)))
            return -change;
        return change;
    });
    m_undoLevels->setMaximumWidth(m_undoLevels->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
    m_undoSpin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* undoRow = new QHBoxLayout;
    undoRow->setSpacing(0);
    undoRow->addWidget(m_undoLevels);
    undoRow->addWidget(m_undoSpin);
    undoRow->addStretch();
    form->addRow(QStringLiteral("可撤消次数"), undoRow);
    m_resizeQuality = WithId(new QComboBox(this), 9073);
    form->addRow(QStringLiteral("调整大小品质"), m_resizeQuality);
    m_hiColorDither = WithId(new QCheckBox(QStringLiteral("高彩色抖动"), this), 1257);
    form->addRow(m_hiColorDither);
    m_shellMenu =
        WithId(new QCheckBox(QStringLiteral("在文件管理器中启用弹出菜单"), this), 862);
    form->addRow(m_shellMenu);
    m_visualOpen = WithId(
        new QCheckBox(QStringLiteral("添加“可视化打开”按纽至标准工具栏"), this), 1279);
    form->addRow(m_visualOpen);
    m_imageDir = WithId(new QLineEdit(this), 1420);
    // The row is kept as a member because OnInitDialog appends the browse button to it later.
    m_imageRow = new QHBoxLayout;
    m_imageRow->addWidget(m_imageDir);
    form->addRow(QStringLiteral("默认图像文件夹"), m_imageRow);
    m_audioDir = WithId(new QLineEdit(this), 1003);
    m_audioRow = new QHBoxLayout;
    m_audioRow->addWidget(m_audioDir);
    form->addRow(QStringLiteral("默认声音文件夹"), m_audioRow);
}

// Picks the setting that matches the way the program was launched and returns a reference to it,
// so loading and storing the start mode use the same field and the other one stays untouched.
LONG& CPrefPage1::StartModeField() const {
    return LaunchMode == kLaunchPlain ? PreferSettings.plainStartWorkMode
                                      : PreferSettings.hostedStartWorkMode;
}

// Combo items and browse buttons are added without clearing earlier ones, so a second call would
// duplicate them.
void CPrefPage1::OnInitDialog() {
    m_shown = true;
    FillCombo(m_startMode, kStrModeNames, 4);
    LONG& mode = StartModeField();
    // The variable is a reference, so a bad value is replaced in the setting itself: 7 becomes 0
    // after a plain launch and 3 otherwise.
    if (mode < 0 || mode > 3)
        mode = LaunchMode == kLaunchPlain ? 0 : 3;
    m_startMode->setCurrentIndex(mode);

    if (PreferSettings.undoLevels < kUndoMin || PreferSettings.undoLevels > kUndoMax)
        PreferSettings.undoLevels = kUndoDefault;
    m_undoSpin->SetPos32(PreferSettings.undoLevels);

    FillCombo(m_resizeQuality, kStrResizeQualities, 3);
    m_resizeQuality->setCurrentIndex(UiSettings.resampleQuality);
    m_hiColorDither->setChecked(PreferFlags & kPreferHiColorDither);
    // The box shows what QlmContextMenuState() reports, not the kPreferShellMenu bit; OnOK writes
    // that bit from the box.
    m_shellMenu->setChecked(QlmContextMenuState() == 1);
    m_visualOpen->setChecked(PreferFlags & kPreferVisualOpenButton);
    if (LaunchMode != kLaunchPlain) {
        m_visualOpen->setEnabled(false);
        m_visualOpen->setVisible(false);
    }
    m_imageDir->setText(ToQ(PreferDefaultImageDir));
    m_audioDir->setText(ToQ(PreferDefaultAudioDir));

    // The browse buttons beside the two folders.
    const struct {
        int id;
        UINT tip;
        UINT title;
        QLineEdit* edit;
        QHBoxLayout* row;
    } browsers[] = {{1421, 61314, 61316, m_imageDir, m_imageRow},
                    {1422, 61313, 61315, m_audioDir, m_audioRow}};
    for (const auto& b : browsers) {
        b.row->addWidget(MakePrefIconButton(this, b.id, 0, 6, b.tip));
        // The lambda outlives the local array, so it captures copies of the edit pointer and title
        // id instead of the loop's reference.
        QLineEdit* edit = b.edit;
        const UINT title = b.title;
        OnCommand(UINT(b.id), [this, edit, title] { BrowseFolder(edit, title); });
    }
}

void CPrefPage1::BrowseFolder(QLineEdit* edit, UINT titleId) {
    const std::string stored = edit->text().toStdString();
    const std::string start = stored.empty() ? std::string() : qlm::ResolveStoredFolder(stored);
    const std::string chosen =
        BrowseForFolder(qlm::HwndFromWidget(window()), qlm::LoadString(titleId), start);
    // An empty result leaves the folder text as it was.
    if (!chosen.empty())
        edit->setText(ToQ(chosen));
}

// Text that is no number counts as 0 and so becomes 1; 75 becomes 50.
void CPrefPage1::OnUndoLevelsKillFocus() {
    long number = 0;
    ReadNumber(m_undoLevels, &number);
    number = std::clamp<long>(number, kUndoMin, kUndoMax);
    m_undoLevels->setText(QString::number(number));
}

bool CPrefPage1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_undoLevels && event->type() == QEvent::FocusOut)
        OnUndoLevelsKillFocus();
    // The event is passed on, so the edit still does its own focus handling.
    return CPropertyPage::eventFilter(watched, event);
}

BOOL CPrefPage1::OnKillActive() {
    long number = 0;
    // Empty text is refused just like 0 or 51, and the rejected text is selected for retyping.
    if (!ReadNumber(m_undoLevels, &number) || number < kUndoMin || number > kUndoMax) {
        ShowMessageBox(qlm::HwndFromWidget(this), kMsgNumberRange, 0, MB_OK | MB_ICONWARNING, 0,
                       0, 0, FALSE, kUndoMin, kUndoMax);
        m_undoLevels->setFocus();
        m_undoLevels->selectAll();
        return FALSE;
    }
    return TRUE;
}

void CPrefPage1::OnOK() {
    const int mode = m_startMode->currentIndex();
    StartModeField() = (mode < 0 || mode > 3) ? 0 : mode;
    long number = 0;
    // Here an unusable number turns into the default instead of the nearest limit: 75 is stored as
    // 20, not 50.
    if (!ReadNumber(m_undoLevels, &number) || number < kUndoMin || number > kUndoMax)
        number = kUndoDefault;
    PreferSettings.undoLevels = number;
    // An empty selection has index -1, which is stored as 0.
    UiSettings.resampleQuality = std::max(0, m_resizeQuality->currentIndex());
    SetFlag(kPreferHiColorDither, m_hiColorDither->isChecked());
    SetFlag(kPreferShellMenu, m_shellMenu->isChecked());
    // isHidden() is true only after an explicit hide, whereas isVisible() would also be false with
    // another page in front. Where OnInitDialog hid the box, the bit is cleared.
    SetFlag(kPreferVisualOpenButton, !m_visualOpen->isHidden() && m_visualOpen->isChecked());
    PreferDefaultImageDir = m_imageDir->text().toStdString();
    PreferDefaultAudioDir = m_audioDir->text().toStdString();
}

// CPrefPage6 ---------------------------------------------------------------------------------

CPrefPage6::CPrefPage6() : CPropertyPage(201, "JavaScript") {
    InstallContextHelp(this, 201);
    auto* layout = new QVBoxLayout(this);
    m_mode = new QButtonGroup(this);
    m_event = new QButtonGroup(this);
    const struct {
        int id;
        const char* text;
        QButtonGroup* group;
        int value;
    } radios[] = {
        {1249, "单一单元格", m_mode, 1},      {1250, "多个单元格", m_mode, 0},
        {1254, "OnMouse&Over", m_event, 0}, {1255, "On&Click", m_event, 1},
        {1256, "OnMouse&Down", m_event, 2}, {1257, "OnMouseO&ut", m_event, 3},
    };
    for (const auto& r : radios) {
        auto* radio = WithId(new QRadioButton(QString::fromUtf8(r.text), this), r.id);
        // The group id is the value kept in the settings, separate from the control id set above;
        // loading and storing need no translation table because of it.
        r.group->addButton(radio, r.value);
        layout->addWidget(radio);
    }
}

// button() returns null for a value without a radio button; the group then starts with nothing
// checked, and OnOK leaves that setting alone unless the user picks one.
void CPrefPage6::OnInitDialog() {
    if (QAbstractButton* mode = m_mode->button(PreferSettings.rolloverMode & 0xFF))
        mode->setChecked(true);
    if (QAbstractButton* event = m_event->button(PreferSettings.rolloverEvent))
        event->setChecked(true);
}

void CPrefPage6::OnOK() {
    // Only the low byte holds the mode, and the higher bits are carried over: 0x0201 with button 0
    // checked becomes 0x0200.
    if (m_mode->checkedId() >= 0)
        PreferSettings.rolloverMode = LONG((DWORD(PreferSettings.rolloverMode) & ~0xFFu) |
                                           DWORD(m_mode->checkedId()));
    if (m_event->checkedId() >= 0)
        PreferSettings.rolloverEvent = m_event->checkedId();
}
