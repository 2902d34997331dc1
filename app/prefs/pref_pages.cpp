// Pages 2 to 5 and 7 of the preferences sheet, and the sheet's own services.
#include "pref_sheet.h"

#include "afx_prompts.h"
#include "browsers.h"
#include "color_wnd.h"
#include "command_ids.h"
#include "control_command.h"
#include "files.h"
#include "help_service.h"
#include "icon_button.h"
#include "message.h"
#include "page_controls.h"
#include "prompt_service.h"
#include "resource_set.h"
#include "slicer_doc.h"
#include "spin_button_ctrl.h"
#include "ui_settings.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QApplication>
#include <QButtonGroup>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr UINT kMsgNumberRange = 20012;
constexpr UINT kMsgNoBackImage = 20039;
constexpr UINT kMsgBackImageMissing = 20040;
constexpr UINT kStrBackImageTitle = 10003;
constexpr UINT kStrCharsets = 61307;
constexpr int kBrowseImage = 6;
// Offsets run from -1023 to 1023, used alike by the spin buttons, the check on leaving page 5 and
// the repair of stored values.
constexpr int kOffsetLimit = 1023;
constexpr int kMaxCharsets = 18;

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// Hands the control back, so it can be created, numbered and assigned in one expression.
template <typename T> T* WithId(T* control, int id) {
    qlm::SetDlgCtrlID(control, id);
    return control;
}

// Changes the one bit and leaves all other preference flags alone.
void SetFlag(DWORD bit, bool on) {
    PreferFlags = on ? (PreferFlags | bit) : (PreferFlags & ~bit);
}

// The whole text must be a number: " 12 " gives 12, while "12px" and an empty field fail. On
// failure *out keeps its value, so callers must look at the result.
bool ReadWhole(const QLineEdit* edit, long* out) {
    bool ok = false;
    const long value = edit->text().trimmed().toLong(&ok);
    if (ok)
        *out = value;
    return ok;
}

HWND Owner(QWidget* page) { return qlm::HwndFromWidget(page->window()); }

// The text combos in the order of their fields.
constexpr int kLinkIds[3] = {1078, 1079, 1080};
// The field number 0, 1 or 2 links ids, limits, labels, m_linkFields and the two functions below.
// A change of order has to be made in all of them.
constexpr int kLinkLimits[3] = {512, 128, 256};
const char* const kLinkLabels[3] = {"URL", "目标", "Alt 文字"};

BOOL FillLink(CPresetManager& tables, int field, IPresetCombo* combo, int id) {
    switch (field) {
    case 0: return tables.FillUrlCombo(combo, id);
    case 1: return tables.FillTargetCombo(combo, id);
    default: return tables.FillAltCombo(combo, id);
    }
}

// Returns the id that the tables hold for the combo's text, which OnOK stores in the settings.
int CommitLink(CPresetManager& tables, int field, IPresetCombo* combo) {
    switch (field) {
    case 0: return tables.CommitUrl(combo);
    case 1: return tables.CommitTarget(combo);
    default: return tables.CommitAlt(combo);
    }
}

} // namespace

// Sheet ---------------------------------------------------------------------------------------

int CPrefSheet::PageHelpTopic(UINT templateId) {
    // Keyed by the template ids that the pages pass to their constructors. A new page needs a row
    // here, or its help opens with topic 0.
    static const struct {
        UINT page;
        int topic;
    } kTopics[] = {{103, 11300}, {304, 6030}, {305, 11510}, {308, 6040},
                   {172, 6050},  {201, 6060}, {207, 11520}, {209, 11530}};
    for (const auto& t : kTopics)
        if (t.page == templateId)
            return t.topic;
    return 0;
}

void CPrefSheet::OnHelp() {
    const CPropertyPage* page = GetActivePage();
    if (!page)
        return;
    qlm::WinHelp(qlm::HwndFromWidget(this), HelpFilePath + ">s", HELP_CONTEXT,
                 std::uintptr_t(PageHelpTopic(page->GetTemplateId())));
}

// The lists are loaded on first request and belong to the sheet, so the pointer must not outlive
// it. The flag is set before loading, which means a failed load is not tried again. Callers have
// to accept null, given for an unknown number or a list that was not created.
CImageList* CPrefSheet::SharedImageList(int which) {
    if (!m_imageListsLoaded) {
        m_imageListsLoaded = true;
        LoadSharedImageLists(m_imageLists);
    }
    if (which < 0 || which >= kSharedImageListCount || !m_imageLists[which].IsCreated())
        return nullptr;
    return &m_imageLists[which];
}

// The page must really be a CPropertyPage, as the static_cast does not check it. Without a
// CPrefSheet, or without the image list, the button shows "..." instead of a picture, so it stays
// usable.
CIconButton* MakePrefIconButton(QWidget* page, int id, int list, int image, UINT tipId) {
    auto* button = new CIconButton(page, id);
    auto* sheet = dynamic_cast<CPrefSheet*>(static_cast<CPropertyPage*>(page)->GetSheet());
    CImageList* images = sheet ? sheet->SharedImageList(list) : nullptr;
    if (images)
        button->SetImage(images, image, TRUE);
    else
        button->SetWindowText(QStringLiteral("..."));
    if (const char* tip = qlm::LoadOwnString(tipId))
        button->setToolTip(QString::fromUtf8(tip));
    return button;
}

// Pages 2 and 3 -------------------------------------------------------------------------------

CPrefLinkPage::CPrefLinkPage(UINT templateId, const char* caption, std::vector<Well> wells,
                             std::array<LONG PreferSettingsData::*, 3> linkFields)
    : CPropertyPage(templateId, caption), m_wellInfo(std::move(wells)), m_linkFields(linkFields) {
    // The colour and id fields arrive as member pointers into PreferSettingsData, which lets pages
    // 2 and 3 share all the loading and storing code while each names its own settings.
    InstallContextHelp(this, templateId);
    auto* form = new QFormLayout(this);
    for (const Well& w : m_wellInfo) {
        auto* well = new CColorWnd(this, w.id);
        // The well is its own keyboard stop: reaching it opens its colour.
        well->setFocusPolicy(Qt::TabFocus);
        well->installEventFilter(this);
        // Kept in the order of m_wellInfo, because OnInitDialog and OnOK pair a well with its
        // setting by index.
        m_wells.push_back(well);
        form->addRow(QString::fromUtf8(w.label), well);
    }
    for (int field = 0; field < 3; ++field) {
        auto* combo = WithId(new QComboBox(this), kLinkIds[field]);
        combo->setEditable(true);
        // Pressing Enter must not add the typed text as a list entry; texts enter the tables
        // through CommitLink.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->lineEdit()->setMaxLength(kLinkLimits[field]);
        // An editable combo can receive focus events itself or through its line edit, so both are
        // watched.
        combo->installEventFilter(this);
        combo->lineEdit()->installEventFilter(this);
        m_links[size_t(field)] = combo;
        form->addRow(QString::fromUtf8(kLinkLabels[field]), combo);
    }
}

void CPrefLinkPage::OnInitDialog() {
    for (size_t i = 0; i < m_wells.size(); ++i)
        m_wells[i]->SetColor(COLORREF(PreferSettings.*(m_wellInfo[i].field)), TRUE);
    auto* sheet = dynamic_cast<CPrefSheet*>(GetSheet());
    for (int field = 0; field < 3; ++field) {
        // Wraps the combo in the interface that the preset tables fill and read. Without a
        // CPrefSheet there are no working tables and the combo stays empty.
        qlm::panels::ComboPresets combo(m_links[size_t(field)]);
        if (sheet)
            FillLink(sheet->TextTables(), field, &combo, PreferSettings.*(m_linkFields[size_t(field)]));
    }
}

// Each activation starts afresh, so the first tab into a well goes to the URL combo and opens no
// colour dialog.
BOOL CPrefLinkPage::OnSetActive() {
    m_urlHadFocus = false;
    return TRUE;
}

// Leaving the page commits the text being typed, even if the combo has not yet received its
// focus-out event. The page itself never refuses to be left.
BOOL CPrefLinkPage::OnKillActive() {
    // The combo with the focus keeps its text as leaving it would.
    for (int field = 0; field < 3; ++field)
        if (m_links[size_t(field)]->hasFocus() || m_links[size_t(field)]->lineEdit()->hasFocus())
            OnLinkKillFocus(field);
    return TRUE;
}

// Commits into the sheet's tables, not the program's, and ignores the returned id. OnOK commits
// the texts again to get the ids it stores.
void CPrefLinkPage::OnLinkKillFocus(int field) {
    auto* sheet = dynamic_cast<CPrefSheet*>(GetSheet());
    if (!sheet)
        return;
    qlm::panels::ComboPresets combo(m_links[size_t(field)]);
    CommitLink(sheet->TextTables(), field, &combo);
}

// Until the URL combo has had the focus since activation, a well passes the focus on to it. That
// focus event sets m_urlHadFocus, so the next tab into a well opens its dialog.
void CPrefLinkPage::OnWellFocus(CColorWnd* well) {
    if (m_inDialog)
        return;
    if (!m_urlHadFocus) {
        m_links[0]->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Focus can come back to the well while the dialog is closing; the flag keeps that from
    // opening a second one.
    m_inDialog = true;
    CColorDlg dialog(well->GetColor(), CC_RGBINIT | CC_FULLOPEN, window());
    if (dialog.DoModal() == IDOK)
        well->SetColor(dialog.GetColor(), TRUE);
    m_inDialog = false;
}

bool CPrefLinkPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (watched == m_links[0] || watched == m_links[0]->lineEdit())
            m_urlHadFocus = true;
        // Only the Tab key, forwards or backwards, opens the dialog from here. Focus gained by a
        // mouse click or by code is left alone.
        for (CColorWnd* well : m_wells)
            if (watched == well && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
                OnWellFocus(well);
    } else if (event->type() == QEvent::FocusOut) {
        for (int field = 0; field < 3; ++field) {
            QComboBox* combo = m_links[size_t(field)];
            // Leaving the combo for its own list or edit is not leaving it.
            if ((watched == combo || watched == combo->lineEdit()) &&
                !combo->isAncestorOf(QApplication::focusWidget()) &&
                QApplication::focusWidget() != combo && !combo->view()->isVisible())
                OnLinkKillFocus(field);
        }
    }
    // The filter only observes; the event still goes on to the base class and then to the control.
    return CPropertyPage::eventFilter(watched, event);
}

void CPrefLinkPage::OnOK() {
    // Colours are stored first and do not depend on the preset tables, so they are kept even when
    // the return below skips the texts.
    for (size_t i = 0; i < m_wells.size(); ++i)
        PreferSettings.*(m_wellInfo[i].field) = LONG(m_wells[i]->GetColor());
    // The texts reach the program's tables only now; without them the ids
    // stay as they were.
    CPresetManager* tables = GetPresetManager();
    if (!tables || !tables->IsLoaded())
        return;
    for (int field = 0; field < 3; ++field) {
        qlm::panels::ComboPresets combo(m_links[size_t(field)]);
        // The id comes from the program's own tables, since an id from the sheet's tables need not
        // mean the same text there.
        PreferSettings.*(m_linkFields[size_t(field)]) = CommitLink(*tables, field, &combo);
    }
}

CPrefPage2::CPrefPage2()
    : CPrefLinkPage(304, "图像切割",
                    {{1082, &PreferSettingsData::sliceLineColor, "默认切割线颜色"},
                     {1081, &PreferSettingsData::erasingLineColor, "擦除切割线颜色"},
                     {1083, &PreferSettingsData::refSliceLineColor, "参考切割线颜色"}},
                    {&PreferSettingsData::cellUrlId, &PreferSettingsData::cellTargetId,
                     &PreferSettingsData::cellAltId}) {
    // The one control that page 2 adds to the shared link page. It goes into the form layout that
    // the base constructor has already set.
    m_linesOnly = WithId(new QCheckBox(QStringLiteral("仅引入/导出切割线数据"), this), 1397);
    static_cast<QFormLayout*>(layout())->addRow(m_linesOnly);
}

void CPrefPage2::OnInitDialog() {
    CPrefLinkPage::OnInitDialog();
    m_linesOnly->setChecked(PreferFlags & kPreferSliceLinesOnly);
}

// The base stores colours and texts; only the extra flag is left to do here.
void CPrefPage2::OnOK() {
    CPrefLinkPage::OnOK();
    SetFlag(kPreferSliceLinesOnly, m_linesOnly->isChecked());
}

// Two wells instead of three, and the area's link ids instead of the cell's. All behaviour comes
// from CPrefLinkPage.
CPrefPage3::CPrefPage3()
    : CPrefLinkPage(305, "图像映射",
                    {{1076, &PreferSettingsData::mapAreaColor, "默认热区颜色"},
                     {1077, &PreferSettingsData::refMapAreaColor, "参考热区颜色"}},
                    {&PreferSettingsData::areaUrlId, &PreferSettingsData::areaTargetId,
                     &PreferSettingsData::areaAltId}) {}

// Page 4 --------------------------------------------------------------------------------------

CPrefPage4::CPrefPage4() : CPropertyPage(308, "图像优化") {
    InstallContextHelp(this, 308);
    auto* layout = new QVBoxLayout(this);
    auto* formats = new QHBoxLayout;
    // The format row is added while still empty. OnInitDialog finds it as item 0 of the layout and
    // fills it, so it has to stay first.
    layout->addLayout(formats);
    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(new QLabel(QStringLiteral("计算下载时间时基于"), this));
    m_lineSpeed = WithId(new QComboBox(this), 1074);
    // The position in this list is what lineSpeedIndex stores, so reordering the entries would
    // change the meaning of saved settings.
    for (const char* text : {"14.4Kbps", "28.8Kbps", "33.6Kbps", "   56Kbps", "   64Kbps", " 128Kbps"})
        m_lineSpeed->addItem(QString::fromLatin1(text));
    speedRow->addWidget(m_lineSpeed);
    speedRow->addWidget(new QLabel(QStringLiteral("连接速度"), this));
    speedRow->addStretch();
    layout->addLayout(speedRow);
    m_beep = WithId(new QCheckBox(QStringLiteral("优化完成时蜂鸣提示"), this), 1075);
    m_detect = WithId(
        new QCheckBox(QStringLiteral("自动侦测并优化原始文件类型为 JPEG/GIF/PNG 的文件"), this), 1266);
    m_comments = WithId(new QCheckBox(QStringLiteral("保存注释块"), this), 1364);
    for (QCheckBox* check : {m_beep, m_detect, m_comments})
        layout->addWidget(check);
    layout->addStretch();
}

void CPrefPage4::OnInitDialog() {
    auto* row = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(0)->layout());
    for (int format = 0; format < 3; ++format) {
        // Formats 0 to 2 take the control ids 1068 to 1070, and the same number picks the image
        // and the tip.
        m_formats[size_t(format)] = MakePrefIconButton(this, 1068 + format, 1, format, 9051 + UINT(format));
        row->addWidget(m_formats[size_t(format)]);
        OnCommand(UINT(1068 + format), [this, format] { SelectFormat(format); });
    }
    row->addStretch();
    // An invalid stored format is replaced in the settings at once, not only on OK. The line speed
    // below is treated the same way, falling back to index 3, the 56Kbps entry.
    if (PreferSettings.defaultFormat < 0 || PreferSettings.defaultFormat > 2)
        PreferSettings.defaultFormat = 0;
    SelectFormat(PreferSettings.defaultFormat);
    if (PreferSettings.lineSpeedIndex < 0 || PreferSettings.lineSpeedIndex > 5)
        PreferSettings.lineSpeedIndex = 3;
    m_lineSpeed->setCurrentIndex(PreferSettings.lineSpeedIndex);
    m_beep->setChecked(PreferFlags & kPreferBeepWhenDone);
    m_detect->setChecked(PreferFlags & kPreferDetectSettings);
    m_comments->setChecked(PreferFlags & kPreferSaveComments);
}

// Makes the three icon buttons act as a radio group: the chosen one is checked and the others are
// released. OnOK reads the choice back from the check states.
void CPrefPage4::SelectFormat(int format) {
    for (int i = 0; i < 3; ++i)
        if (m_formats[size_t(i)])
            m_formats[size_t(i)]->SetCheck(i == format ? 1 : 0, TRUE);
}

void CPrefPage4::OnOK() {
    for (int i = 0; i < 3; ++i)
        if (m_formats[size_t(i)]->GetCheck())
            PreferSettings.defaultFormat = i;
    const int speed = m_lineSpeed->currentIndex();
    // Without a selection, index 2 is stored, the 33.6Kbps entry.
    PreferSettings.lineSpeedIndex = speed < 0 ? 2 : speed;
    SetFlag(kPreferBeepWhenDone, m_beep->isChecked());
    SetFlag(kPreferDetectSettings, m_detect->isChecked());
    SetFlag(kPreferSaveComments, m_comments->isChecked());
}

// Page 5 --------------------------------------------------------------------------------------

CPrefPage5::CPrefPage5() : CPropertyPage(172, "页面背景") {
    InstallContextHelp(this, 172);
    auto* grid = new QGridLayout(this);
    const char* kinds[] = {"白色", "黑色", "用户选定颜色"};
    auto* group = new QButtonGroup(this);
    for (int kind = 0; kind < 3; ++kind) {
        // The ids 1088 to 1090 follow the kinds, so 1090 is the user colour radio that
        // OnControlNotify singles out. The group reports the same kind number to OnKind.
        m_kinds[size_t(kind)] = WithId(new QRadioButton(QString::fromUtf8(kinds[kind]), this), 1088 + kind);
        group->addButton(m_kinds[size_t(kind)], kind);
        grid->addWidget(m_kinds[size_t(kind)], kind, 0);
    }
    m_color = new CColorWnd(this, 1092);
    grid->addWidget(m_color, 2, 1);
    connect(group, &QButtonGroup::idClicked, this, [this](int kind) { OnKind(kind); });
    m_useImage = WithId(new QCheckBox(QStringLiteral("用户选定图像"), this), 1091);
    connect(m_useImage, &QCheckBox::clicked, this, [this] { OnImageCheck(); });
    grid->addWidget(m_useImage, 3, 0);
    m_imagePath = WithId(new QLineEdit(this), 1093);
    m_imagePath->setReadOnly(true);
    grid->addWidget(m_imagePath, 4, 0, 1, 3);
    // Stays null until OnInitDialog, where MakePrefIconButton gets its picture from the sheet.
    m_browse = nullptr;
    grid->addWidget(new QLabel(QStringLiteral("偏移"), this), 5, 0);
    m_offsetX = WithId(new QLineEdit(this), 1095);
    m_offsetY = WithId(new QLineEdit(this), 1097);
    m_spinX = WithId(new CSpinButtonCtrl(this), 1096);
    m_spinY = WithId(new CSpinButtonCtrl(this), 1098);
    int column = 1;
    for (auto [edit, spin] : {std::pair{m_offsetX, m_spinX}, std::pair{m_offsetY, m_spinY}}) {
        // Five characters are just enough for the longest valid entry, "-1023".
        edit->setMaxLength(5);
        spin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        spin->SetBuddy(edit);
        spin->SetRange32(-kOffsetLimit, kOffsetLimit);
        grid->addWidget(edit, 5, column++);
        grid->addWidget(spin, 5, column++);
    }
    grid->setRowStretch(6, 1);
}

void CPrefPage5::OnInitDialog() {
    m_browse = MakePrefIconButton(this, 1094, 0, kBrowseImage, 9531);
    static_cast<QGridLayout*>(layout())->addWidget(m_browse, 4, 3);
    OnCommand(1094, [this] { Browse(); });

    int kind = PreferSettings.pageBackgroundKind;
    // Only the local copy is corrected; the stored kind changes when OnOK runs.
    if (kind < 0 || kind > 2)
        kind = 0;
    m_kinds[size_t(kind)]->setChecked(true);
    m_kinds[size_t(kind)]->setFocus();
    m_color->SetColor(COLORREF(PreferSettings.pageBackgroundColor), TRUE);
    // Set directly because checking a radio from code does not send idClicked, so OnKind has not
    // run.
    m_color->setVisible(kind == 2);
    m_color->setEnabled(kind == 2);
    m_useImage->setChecked(PreferFlags & kPreferBackgroundImage);
    // A stored file that no longer exists is not shown. If the image box is checked, the empty
    // path then holds the user on this page until another image is chosen or the box is cleared.
    if (FileExists(PreferBackFile))
        m_imagePath->setText(ToQ(PreferBackFile));
    m_imagePath->setEnabled(m_useImage->isChecked());
    m_browse->Enable(m_useImage->isChecked());
    for (auto [field, spin] : {std::pair{&PreferSettingsData::backgroundOffsetX, m_spinX},
                               std::pair{&PreferSettingsData::backgroundOffsetY, m_spinY}}) {
        // A stored offset outside the limits is reset to 0 in the settings straight away, before
        // the spin button takes it.
        if (PreferSettings.*field < -kOffsetLimit || PreferSettings.*field > kOffsetLimit)
            PreferSettings.*field = 0;
        spin->SetPos32(PreferSettings.*field);
    }
}

// Disarmed on each activation, so a first click on the colour radio shows the well without opening
// the dialog.
BOOL CPrefPage5::OnSetActive() {
    m_armed = false;
    return TRUE;
}

void CPrefPage5::OnControlNotify(UINT id, UINT code, QWidget* control) {
    // Any control used arms the automatic colour dialog of the colour radio.
    if (id != 1090)
        m_armed = true;
    CPropertyPage::OnControlNotify(id, code, control);
}

// Starting unarmed, the first click on the colour radio shows the well and arms the page, and a
// second click opens the dialog. If another control was used before, the first click opens it
// already.
void CPrefPage5::OnKind(int kind) {
    m_color->setVisible(kind == 2);
    m_color->setEnabled(kind == 2);
    if (kind == 2 && m_armed) {
        CColorDlg dialog(m_color->GetColor(), CC_RGBINIT | CC_FULLOPEN, window());
        if (dialog.DoModal() == IDOK)
            m_color->SetColor(dialog.GetColor(), TRUE);
    }
    m_armed = true;
}

void CPrefPage5::OnImageCheck() {
    m_armed = true;
    const bool on = m_useImage->isChecked();
    m_imagePath->setEnabled(on);
    m_browse->Enable(on);
    // Checking the box without a path asks for a file at once. If that is cancelled, the box stays
    // checked with an empty path, which OnKillActive will reject.
    if (on && m_imagePath->text().isEmpty())
        Browse();
}

void CPrefPage5::Browse() {
    m_armed = true;
    const std::string current = m_imagePath->text().toStdString();
    if (!current.empty())
        QDir::setCurrent(QFileInfo(ToQ(current)).absolutePath());
    const std::string chosen = PromptImageFileName(Owner(this), 0, kStrBackImageTitle, FALSE, FALSE);
    // An empty result leaves the former path in place.
    if (!chosen.empty())
        m_imagePath->setText(ToQ(chosen));
}

// Accepts whole numbers within the limits: "-1023" passes, "1024" and "12a" do not. After the
// message the bad entry is selected, ready to be typed over.
bool CPrefPage5::CheckOffset(QLineEdit* edit) {
    long value = 0;
    if (ReadWhole(edit, &value) && value >= -kOffsetLimit && value <= kOffsetLimit)
        return true;
    ShowMessageBox(Owner(this), kMsgNumberRange, 0, MB_OK | MB_ICONWARNING, 0, 0, 0, FALSE,
                   -kOffsetLimit, kOffsetLimit);
    edit->setFocus();
    edit->selectAll();
    return false;
}

// Returning FALSE keeps the page active. Path and offsets matter only with an image in use, so
// everything is skipped while the box is clear.
BOOL CPrefPage5::OnKillActive() {
    if (!m_useImage->isChecked())
        return TRUE;
    const std::string path = m_imagePath->text().toStdString();
    if (path.empty()) {
        ShowMessageBox(Owner(this), kMsgNoBackImage, 0, MB_OK | MB_ICONWARNING, 0, 0, 0, FALSE);
        return FALSE;
    }
    if (!FileExists(path)) {
        ShowMessageBox(Owner(this), kMsgBackImageMissing, 0, MB_OK | MB_ICONWARNING, 0, 0, 0,
                       FALSE, path.c_str());
        return FALSE;
    }
    // The second offset is checked only if the first is good, so the user gets one message at a
    // time.
    return CheckOffset(m_offsetX) && CheckOffset(m_offsetY);
}

void CPrefPage5::OnOK() {
    // The position of the checked radio is the kind. With none checked the search ends at 3, and
    // the test below then leaves the stored kind unchanged.
    const int kind = std::max(0, int(std::find_if(m_kinds.begin(), m_kinds.end(),
                                                  [](QRadioButton* r) { return r->isChecked(); }) -
                                     m_kinds.begin()));
    if (kind <= 2)
        PreferSettings.pageBackgroundKind = kind;
    // The colour is stored only while it is the chosen kind; for white or black the earlier one is
    // kept.
    if (kind == 2)
        PreferSettings.pageBackgroundColor = LONG(m_color->GetColor());
    if (m_useImage->isChecked()) {
        PreferFlags |= kPreferBackgroundImage;
        const std::string path = m_imagePath->text().toStdString();
        // A missing file does not replace the stored one. The flag therefore stays on if the
        // earlier file still exists, and goes off only when neither can be used.
        if (FileExists(path))
            PreferBackFile = path;
        if (PreferBackFile.empty() || !FileExists(PreferBackFile))
            PreferFlags &= ~kPreferBackgroundImage;
    } else {
        PreferFlags &= ~kPreferBackgroundImage;
    }
    long value = 0;
    // Text that is not a number leaves the stored offset as it was.
    if (ReadWhole(m_offsetX, &value))
        PreferSettings.backgroundOffsetX = LONG(value);
    if (ReadWhole(m_offsetY, &value))
        PreferSettings.backgroundOffsetY = LONG(value);
}

// Page 7 --------------------------------------------------------------------------------------

CPrefPage7::CPrefPage7() : CPropertyPage(207, "HTML 预览"), m_detection(PreferSettings.browserDetection) {
    InstallContextHelp(this, 207);
    auto* grid = new QGridLayout(this);
    const char* labels[] = {"Internet Explorer", "Netscape", "自定义浏览器"};
    const int editIds[] = {1001, 1003, 1006};
    for (int i = 0; i < 3; ++i) {
        // Row 2 is left free for the detection check box, so the third browser moves to row 3.
        const int row = i == 2 ? 3 : i;
        grid->addWidget(WithId(new QLabel(this), 1012 + i), row, 0);
        grid->addWidget(new QLabel(QString::fromUtf8(labels[i]), this), row, 1);
        m_edits[i] = WithId(new QLineEdit(this), editIds[i]);
        grid->addWidget(m_edits[i], row, 2);
        m_browse[i] = nullptr;
    }
    // The browsers' pictures are their toolbar buttons'; the custom one
    // gives way to its program's own icon when it has one.
    m_noIcon = nullptr;
    // The picture labels were not kept in members, so they are found by their ids 1012 to 1014.
    // The same offset selects the command whose icon is shown, which needs the three preview
    // commands to be numbered in sequence.
    for (QLabel* label : findChildren<QLabel*>()) {
        const int id = qlm::GetDlgCtrlID(label);
        if (id < 1012 || id > 1014) continue;
        label->setPixmap(qlm::CommandIcon(kCmdPreviewIe + UINT(id - 1012)).pixmap(16, 16));
        if (id == 1014) m_noIcon = label;
    }
    // Shares its cell with m_noIcon; UpdateCustomIcon shows one of the two.
    m_customIcon = new QLabel(this);
    grid->addWidget(m_customIcon, 3, 0);
    m_detect = WithId(new QCheckBox(QStringLiteral("自动侦测 Explorer/Netscape"), this), 1005);
    // Uses clicked because it ignores setChecked. Otherwise the initial check in OnInitDialog
    // would run OnDetect and overwrite the paths just filled in.
    connect(m_detect, &QCheckBox::clicked, this, [this] { OnDetect(); });
    grid->addWidget(m_detect, 2, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("编码"), this), 4, 1);
    m_charset = WithId(new QComboBox(this), 1398);
    grid->addWidget(m_charset, 4, 2);
    m_absolute = WithId(new QCheckBox(QStringLiteral("输出绝对位置至 HTML"), this), 1396);
    m_frameBox = WithId(new QCheckBox(QStringLiteral("全屏预览时显示范围框"), this), 1008);
    grid->addWidget(m_absolute, 5, 1, 1, 2);
    grid->addWidget(m_frameBox, 6, 1, 1, 2);
    grid->setRowStretch(7, 1);
    for (int i = 0; i < 3; ++i)
        connect(m_edits[i], &QLineEdit::textEdited, this, [this] { SyncPaths(); });
}

void CPrefPage7::OnInitDialog() {
    m_shown = true;
    auto* grid = static_cast<QGridLayout*>(layout());
    const int buttonIds[] = {1002, 1004, 1007};
    for (int i = 0; i < 3; ++i) {
        m_browse[i] = MakePrefIconButton(this, buttonIds[i], 0, kBrowseImage, 61205 + UINT(i));
        grid->addWidget(m_browse[i], i == 2 ? 3 : i, 3);
        // Browse counts the browsers from 1, hence i + 1.
        OnCommand(UINT(buttonIds[i]), [this, i] { Browse(i + 1); });
    }

    std::string* paths[] = {&m_iePath, &m_netscapePath, &m_customPath};
    const CQSlicerDoc* doc = nullptr;
    if (auto* sheet = dynamic_cast<CPrefSheet*>(GetSheet()))
        doc = sheet->GetDocument();
    for (int kind = 1; kind <= 3; ++kind) {
        std::string& path = *paths[kind - 1];
        // With detection off the document's own path comes first, and the general lookup only
        // fills a gap. With detection on the document is not asked at all.
        if (m_detection <= 0 && doc)
            path = doc->GetBrowserPath(kind);
        if (m_detection > 0 || path.empty()) {
            if (kind == 3)
                GetCustomBrowserPath(&path);
            else
                GetBrowserPath(&path, kind);
        }
        m_edits[kind - 1]->setText(ToQ(path));
    }
    m_detect->setChecked(m_detection > 0);
    // Detected paths are not picked by hand, so two browse buttons are disabled. The custom
    // browser is not detected and keeps its button.
    for (int i = 0; i < 2; ++i)
        m_browse[i]->Enable(m_detection <= 0);

    const std::string charsets = qlm::LoadString(kStrCharsets);
    // The names come as one string split at '@', so "A@B@C" would give three entries. Reading
    // stops at the first missing or empty item, or after 18. The setting stores the entry's
    // position, so the order in the string matters.
    for (int i = 0; i < kMaxCharsets; ++i) {
        const auto item = GetListItem(charsets, i, '@');
        if (!item || item->empty())
            break;
        m_charset->addItem(ToQ(*item));
    }
    m_charset->setCurrentIndex(PreferSettings.charsetIndex);
    m_absolute->setChecked(PreferFlags & kPreferLayers);
    m_frameBox->setChecked(PreferFlags & kPreferPreviewFrameBox);
    UpdateCustomIcon();
}

// Takes the edits as the current truth and copies all three into the members, whichever of them
// was typed in.
void CPrefPage7::SyncPaths() {
    m_iePath = m_edits[0]->text().toStdString();
    m_netscapePath = m_edits[1]->text().toStdString();
    m_customPath = m_edits[2]->text().toStdString();
    UpdateCustomIcon();
}

// The program's icon is used only if the path names an existing file. In every other case the
// pixmap is null and the general picture takes its place.
void CPrefPage7::UpdateCustomIcon() {
    QIcon icon;
    if (!m_customPath.empty() && QFileInfo(ToQ(m_customPath)).isFile())
        icon = QFileIconProvider().icon(QFileInfo(ToQ(m_customPath)));
    const QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(16, 16);
    m_customIcon->setPixmap(pixmap);
    m_customIcon->setVisible(!pixmap.isNull());
    m_noIcon->setVisible(pixmap.isNull());
}

// The first browser found goes to the first path and the second to the next; one not found clears
// its path. Switching detection off again keeps the detected paths and only enables the browse
// buttons.
void CPrefPage7::OnDetect() {
    const bool on = m_detect->isChecked();
    if (on) {
        const std::vector<std::string> found = qlm::InstalledBrowsers();
        m_iePath = found.size() > 0 ? found[0] : std::string();
        m_netscapePath = found.size() > 1 ? found[1] : std::string();
        m_edits[0]->setText(ToQ(m_iePath));
        m_edits[1]->setText(ToQ(m_netscapePath));
    }
    for (int i = 0; i < 2; ++i)
        m_browse[i]->Enable(!on);
}

void CPrefPage7::Browse(int kind) {
    // A reference, so the assignment below changes the member itself.
    std::string& path = kind == 1 ? m_iePath : kind == 2 ? m_netscapePath : m_customPath;
    qlm::FileDialogRequest request;
    request.owner = Owner(this);
    // Programs have no extension here: every file is listed.
    request.filters = {{"所有文件 (*)", {"*"}}};
    request.fileMustExist = true;
    request.pathMustExist = true;
    // The dialog starts at the present program's folder and name, if there is one.
    if (!path.empty()) {
        const QFileInfo info(ToQ(path));
        request.initialFolder = info.absolutePath().toStdString();
        request.initialName = info.fileName().toStdString();
    }
    const std::string chosen = qlm::PromptService().FileDialog(request);
    if (chosen.empty())
        return;
    path = chosen;
    // setText does not trigger SyncPaths, which is why the member is assigned and the icon updated
    // by hand.
    m_edits[kind - 1]->setText(ToQ(chosen));
    UpdateCustomIcon();
}

void CPrefPage7::OnOK() {
    // Brings the members up to date with the edits before anything is stored.
    SyncPaths();
    PreferSettings.browserDetection = m_detect->isChecked() ? 1 : 0;
    SetFlag(kPreferPreviewFrameBox, m_frameBox->isChecked());
    // With no entry selected the index is -1 and the stored one is kept.
    if (m_charset->currentIndex() >= 0)
        PreferSettings.charsetIndex = m_charset->currentIndex();
    SetFlag(kPreferLayers, m_absolute->isChecked());
    // Refreshed last, after every setting above has its new value.
    if (auto* sheet = dynamic_cast<CPrefSheet*>(GetSheet()))
        if (CQSlicerDoc* doc = sheet->GetDocument())
            doc->RefreshPreview();
}
