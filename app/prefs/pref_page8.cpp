/*
 * Keeps six tables of named presets in list widgets, one list per kind, each row holding the
 * preset's name as text and its id as item data. OnInitDialog makes the icon buttons, reads every
 * table from the registry, turns the stored default ids into names and shows the first kind. The
 * handlers then change only the list of m_kind and the remembered default names. OnOK writes all
 * the lists back and looks up each default name again to store its id, while OnCancel drops the
 * rows unsaved. Editing is open only when LaunchMode is kLaunchPlain.
 */
#include "pref_page8.h"

#include "control_command.h"
#include "files.h"
#include "icon_button.h"
#include "launch_mode.h"
#include "message.h"
#include "option_blocks.h"
#include "pref_sheet.h"
#include "prefer_settings.h"
#include "prompt_service.h"
#include "registry.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <cstring>
#include <vector>

namespace {

constexpr UINT kMsgBuiltInDelete = 61233;
constexpr UINT kMsgBuiltInRename = 61235;
constexpr UINT kMsgNameExists = 61236;
constexpr int kIdRole = Qt::UserRole;

// The selector and list ids are indexed by Kind, so both arrays must keep the enum's order.
constexpr int kSelectorIds[CPrefPage8::kKindCount] = {1068, 1069, 1070, 1206, 1207, 1208};
constexpr int kListIds[CPrefPage8::kKindCount] = {1217, 1218, 1219, 1220, 1221, 1222};
// Indexed by the enum below. m_edits uses the same positions, so ids, enum and button images move
// together.
constexpr int kEditIds[6] = {1193, 1194, 1195, 1196, 1198, 893};
enum { kUp, kDown, kTop, kBottom, kRename, kDelete };
constexpr int kButtonList = 2;

// Both ends belong to the range. The last three kinds have no built-in presets, and {0, -1}
// expresses that: no id is both at least 0 and at most -1.
struct BuiltInRange {
    int first;
    int last;
};
constexpr BuiltInRange kBuiltIns[CPrefPage8::kKindCount] = {
    {kFirstJpegBuiltIn, kLastJpegBuiltIn}, {kFirstGifBuiltIn, kLastGifBuiltIn},
    {kFirstPngBuiltIn, kLastPngBuiltIn},   {0, -1}, {0, -1}, {0, -1}};

// The presets' default ids of the formats.
LONG& DefaultId(int kind) {
    // Valid for kinds 0 to 2 only. A larger kind would yield the PNG setting, so callers check the
    // kind first.
    return kind == 0 ? PreferSettings.defaultJpegPreset
           : kind == 1 ? PreferSettings.defaultGifPreset
                       : PreferSettings.defaultPngPreset;
}

int ItemId(const QListWidgetItem* item) { return item ? item->data(kIdRole).toInt() : 0; }
std::string ItemName(const QListWidgetItem* item) {
    return item ? item->text().toStdString() : std::string();
}

// The new item has no owner until addItem hands it to a list.
QListWidgetItem* MakeItem(const std::string& name, int id) {
    auto* item = new QListWidgetItem(QString::fromStdString(name));
    item->setData(kIdRole, id);
    return item;
}

void FitExtent(QListWidget* list) {
    // The horizontal scroll range follows the widest name.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->doItemsLayout();
}

HWND Owner(QWidget* page) { return qlm::HwndFromWidget(page->window()); }

} // namespace

const char* CPrefPage8::TableKey(int kind) {
    static const char* const kKeys[kKindCount] = {"Jpeg Presets",   "Gif Presets",
                                                  "Png Presets",    "Slicer Presets",
                                                  "ImageMap Presets", "JavaScript Presets"};
    return kKeys[kind];
}

CPrefPage8::CPrefPage8() : CPropertyPage(209, "预设管理器") {
    InstallContextHelp(this, 209);
    auto* grid = new QGridLayout(this);
    // All six lists share one grid cell; ShowKind keeps a single one visible.
    for (int kind = 0; kind < kKindCount; ++kind) {
        m_lists[size_t(kind)] = new QListWidget(this);
        qlm::SetDlgCtrlID(m_lists[size_t(kind)], kListIds[kind]);
        grid->addWidget(m_lists[size_t(kind)], 1, 0, 1, 7);
        QListWidget* list = m_lists[size_t(kind)];
        // Fires on code-driven row changes too, such as setCurrentRow or clear. m_closing keeps
        // the buttons out of it while OnCancel empties the lists.
        connect(list, &QListWidget::currentRowChanged, this, [this] {
            if (LaunchMode == kLaunchPlain && !m_closing)
                EnableMoves();
        });
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnRename(); });
    }
    m_defaultLabel = new QLabel(QStringLiteral("默认预设:"), this);
    qlm::SetDlgCtrlID(m_defaultLabel, 1243);
    m_defaultEdit = new QLineEdit(this);
    qlm::SetDlgCtrlID(m_defaultEdit, 1244);
    m_defaultEdit->setReadOnly(true);
    m_setDefault = new QPushButton(QStringLiteral("设为默认"), this);
    qlm::SetDlgCtrlID(m_setDefault, 1242);
    connect(m_setDefault, &QPushButton::clicked, this, [this] { OnSetDefault(); });
    grid->addWidget(m_defaultLabel, 3, 0);
    grid->addWidget(m_defaultEdit, 3, 1, 1, 4);
    grid->addWidget(m_setDefault, 3, 5, 1, 2);

    OnCommand(kEditIds[kUp], [this] { OnUp(); });
    OnCommand(kEditIds[kDown], [this] { OnDown(); });
    OnCommand(kEditIds[kTop], [this] { OnToTop(); });
    OnCommand(kEditIds[kBottom], [this] { OnToBottom(); });
    OnCommand(kEditIds[kRename], [this] { OnRename(); });
    OnCommand(kEditIds[kDelete], [this] { OnDelete(); });
    for (int kind = 0; kind < kKindCount; ++kind)
        OnCommand(UINT(kSelectorIds[kind]), [this, kind] { ShowKind(kind); });
}

// Judges the id by the ranges of m_kind, so the answer is right only for an id from the current
// table.
bool CPrefPage8::IsBuiltIn(int id) const {
    return id >= kBuiltIns[m_kind].first && id <= kBuiltIns[m_kind].last;
}

void CPrefPage8::OnInitDialog() {
    auto* grid = static_cast<QGridLayout*>(layout());
    for (int kind = 0; kind < kKindCount; ++kind) {
        // The buttons come before the tables because ReadTable selects a row, and that signal runs
        // EnableMoves, which uses m_edits. Selectors take images 0 to 5 and the edit buttons 6 to
        // 11.
        m_selectors[size_t(kind)] =
            MakePrefIconButton(this, kSelectorIds[kind], kButtonList, kind, 61208 + UINT(kind));
        grid->addWidget(m_selectors[size_t(kind)], 0, kind);
    }
    for (int i = 0; i < 6; ++i) {
        m_edits[size_t(i)] = MakePrefIconButton(this, kEditIds[i], kButtonList, 6 + i, 61214 + UINT(i));
        grid->addWidget(m_edits[size_t(i)], 2, i);
    }

    for (int kind = 0; kind < kKindCount; ++kind) {
        ReadTable(kind);
        FitExtent(m_lists[size_t(kind)]);
    }
    // The stored id becomes a name here. An id that is not in the list falls back to the first
    // row, and an empty list gives an empty name.
    for (int kind = 0; kind < 3; ++kind) {
        QListWidget* list = m_lists[size_t(kind)];
        QListWidgetItem* chosen = list->count() ? list->item(0) : nullptr;
        for (int i = 0; i < list->count(); ++i)
            if (ItemId(list->item(i)) == DefaultId(kind)) {
                chosen = list->item(i);
                break;
            }
        m_defaults[size_t(kind)] = ItemName(chosen);
    }
    ShowKind(0);
    // In other launch modes the page can be looked through, with the selectors still working, but
    // not edited. OnRename checks the mode itself because a double click reaches it without a
    // button.
    if (LaunchMode != kLaunchPlain) {
        for (CIconButton* button : m_edits)
            button->Enable(FALSE);
        m_setDefault->setEnabled(false);
    }
}

// Count and MRList must agree: a Count of 3 needs exactly 12 bytes of ids. A wrong type, a
// different length or a Count that is not positive as a signed number leaves the list empty.
void CPrefPage8::ReadTable(int kind) {
    QListWidget* list = m_lists[size_t(kind)];
    HKEY key = OpenProductKey(TableKey(kind), TRUE);
    if (!key)
        return;
    DWORD type = 0;
    DWORD count = 0;
    DWORD size = sizeof(count);
    std::vector<BYTE> ids;
    if (RegQueryValueEx(key, "Count", &type, reinterpret_cast<BYTE*>(&count), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(count) && LONG(count) > 0) {
        ids.resize(size_t(count) * 4);
        DWORD listSize = DWORD(ids.size());
        if (RegQueryValueEx(key, "MRList", &type, ids.data(), &listSize) != ERROR_SUCCESS ||
            type != REG_BINARY || listSize != ids.size())
            ids.clear();
    }
    // IsBuiltIn works on m_kind, so the kind being read stands in for it during the loop.
    const int saved = m_kind;
    m_kind = kind;
    for (size_t at = 0; at + 4 <= ids.size(); at += 4) {
        // Ids are stored low byte first: the bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
        const int id = int(DWORD(ids[at]) | DWORD(ids[at + 1]) << 8 | DWORD(ids[at + 2]) << 16 |
                           DWORD(ids[at + 3]) << 24);
        std::string name;
        // Built-in names come from the program, all others from the value "Name" plus the id. An
        // id without such a value is skipped, and so is also left out when OnOK writes the list.
        if (IsBuiltIn(id)) {
            const char* builtIn = BuiltInPresetName(id);
            name = builtIn ? builtIn : "";
        } else if (!qlm::RegReadString(key, ("Name" + std::to_string(id)).c_str(), &name)) {
            continue;
        }
        list->addItem(MakeItem(name, id));
    }
    // Restored before the row is selected below, since the signal makes EnableMoves read the
    // current list.
    m_kind = saved;
    RegCloseKey(key);
    if (list->count())
        list->setCurrentRow(0);
}

void CPrefPage8::WriteTable(int kind) const {
    const QListWidget* list = m_lists[size_t(kind)];
    // One transaction: the list and the names it holds change together.
    qlm::RegTransaction transaction(HKEY_CURRENT_USER);
    HKEY key = CreateProductKey(TableKey(kind), TRUE);
    if (!key)
        return;
    const int count = list->count();
    // For an empty list only the zero Count is written. ReadTable stops at it and does not look at
    // MRList.
    qlm::RegWriteDword(key, "Count", DWORD(count));
    if (count > 0) {
        std::vector<BYTE> ids;
        for (int i = 0; i < count; ++i) {
            const int id = ItemId(list->item(i));
            // Tested against the ranges of the kind passed in, because OnOK writes every table
            // while m_kind stays on the one shown.
            if (id < kBuiltIns[kind].first || id > kBuiltIns[kind].last) {
                const std::string name = ItemName(list->item(i));
                // The extra byte stores the closing zero that a REG_SZ value carries.
                RegSetValueEx(key, ("Name" + std::to_string(id)).c_str(), REG_SZ,
                              reinterpret_cast<const BYTE*>(name.c_str()), DWORD(name.size() + 1));
            }
            // Low byte first, the order ReadTable expects.
            for (int shift = 0; shift < 32; shift += 8)
                ids.push_back(BYTE(DWORD(id) >> shift));
        }
        RegSetValueEx(key, "MRList", REG_BINARY, ids.data(), DWORD(ids.size()));
    }
    RegCloseKey(key);
    transaction.Commit();
}

void CPrefPage8::ShowKind(int kind) {
    if (kind < 0 || kind >= kKindCount)
        return;
    m_kind = kind;
    for (int k = 0; k < kKindCount; ++k) {
        m_lists[size_t(k)]->setVisible(k == kind);
        // The selectors are null until OnInitDialog has made them.
        if (m_selectors[size_t(k)])
            m_selectors[size_t(k)]->SetCheck(k == kind ? 1 : 0, TRUE);
    }
    const bool format = kind < 3;
    m_defaultLabel->setVisible(format);
    m_defaultEdit->setVisible(format);
    m_setDefault->setVisible(format);
    m_defaultEdit->setText(format ? QString::fromStdString(m_defaults[size_t(kind)]) : QString());
    if (LaunchMode == kLaunchPlain)
        EnableEditButtons(false);
}

// With three rows and the first selected, only down and bottom are enabled. With no selection the
// row is -1 and all four go off.
void CPrefPage8::EnableMoves() {
    const QListWidget* list = CurrentList();
    const int n = list->count();
    const int s = list->currentRow();
    const bool up = n > 1 && s > 0;
    const bool down = n > 1 && s >= 0 && s < n - 1;
    m_edits[kUp]->Enable(up);
    m_edits[kTop]->Enable(up);
    m_edits[kDown]->Enable(down);
    m_edits[kBottom]->Enable(down);
}

void CPrefPage8::EnableEditButtons(bool afterDelete) {
    const int n = CurrentList()->count();
    // The JPEG and PNG lists (and, after a delete, the GIF list) keep their
    // last preset.
    const bool keepLast = m_kind == kJpeg || m_kind == kPng || (afterDelete && m_kind == kGif);
    m_edits[kRename]->Enable(n > 0);
    m_edits[kDelete]->Enable(keepLast ? n > 1 : n > 0);
    EnableMoves();
}

// The target is the row's final position, so no correction is needed for the gap left by takeItem.
// In A, B, C, moving row 0 to 2 leaves B, C and inserts at 2, giving B, C, A. Targets outside the
// list are ignored, which also covers OnUp on the first row.
void CPrefPage8::MoveTo(int to) {
    QListWidget* list = CurrentList();
    const int s = list->currentRow();
    if (s < 0 || to < 0 || to >= list->count() || to == s)
        return;
    QListWidgetItem* item = list->takeItem(s);
    list->insertItem(to, item);
    list->setCurrentRow(to);
    if (LaunchMode == kLaunchPlain)
        EnableMoves();
}

void CPrefPage8::OnUp() { MoveTo(CurrentList()->currentRow() - 1); }
void CPrefPage8::OnDown() {
    const int s = CurrentList()->currentRow();
    if (s >= 0)
        MoveTo(s + 1);
}
void CPrefPage8::OnToTop() { MoveTo(0); }
void CPrefPage8::OnToBottom() {
    if (CurrentList()->currentRow() >= 0)
        MoveTo(CurrentList()->count() - 1);
}

// Changes the shown text and the remembered name together. Kinds without a default have no slot in
// m_defaults.
void CPrefPage8::SetDefaultName(const std::string& name) {
    m_defaultEdit->setText(QString::fromStdString(name));
    if (m_kind < 3)
        m_defaults[size_t(m_kind)] = name;
}

void CPrefPage8::OnDelete() {
    QListWidget* list = CurrentList();
    const int s = list->currentRow();
    if (s < 0)
        return;
    QListWidgetItem* item = list->item(s);
    if (!m_closing) {
        if (m_kind < 3 && IsBuiltIn(ItemId(item))) {
            ShowMessageBox(Owner(this), kMsgBuiltInDelete, 0, MB_OK | MB_ICONWARNING, 0, 0, 0, FALSE);
            return;
        }
        // Deleting the default passes it to the following row, or to the previous one when the
        // last row goes. Of rows 0 to 2, deleting 2 chooses 1; a sole row leaves the name empty.
        // The neighbour is read before the row is taken out.
        if (ItemName(item) == m_defaultEdit->text().toStdString()) {
            std::string next;
            if (m_kind < 3) {
                const int other = s + 1 < list->count() ? s + 1 : s - 1;
                next = other >= 0 ? ItemName(list->item(other)) : std::string();
            }
            SetDefaultName(next);
        }
    }
    // takeItem gives up the list's ownership, so the item is deleted here.
    delete list->takeItem(s);
    if (list->count())
        list->setCurrentRow(std::min(s, list->count() - 1));
    if (!m_closing && LaunchMode == kLaunchPlain)
        EnableEditButtons(true);
}

void CPrefPage8::OnRename() {
    if (LaunchMode != kLaunchPlain)
        return;
    QListWidget* list = CurrentList();
    const int s = list->currentRow();
    if (s < 0)
        return;
    QListWidgetItem* item = list->item(s);
    if (m_kind < 3 && IsBuiltIn(ItemId(item))) {
        ShowMessageBox(Owner(this), kMsgBuiltInRename, 0, MB_OK | MB_ICONWARNING, 0, 0, 0, FALSE);
        return;
    }
    const std::string former = ItemName(item);
    std::string name;
    for (;;) {
        qlm::RenameRequest request;
        request.owner = Owner(this);
        request.former = former;
        if (!qlm::PromptService().RenameDialog(request))
            return;
        name = request.name;
        bool taken = false;
        // Names are compared exactly and the row being renamed is included, so its unchanged name
        // counts as taken too. Cancelling the prompt is the way out without a change.
        for (int i = 0; i < list->count() && !taken; ++i)
            taken = ItemName(list->item(i)) == name;
        if (!taken)
            break;
        ShowMessageBox(Owner(this), kMsgNameExists, 0, MB_OK | MB_ICONWARNING, 0, 0, 0, FALSE);
    }
    item->setText(QString::fromStdString(name));
    list->setCurrentRow(s);
    // Defaults are remembered by name, so the default must follow the rename. The check for an
    // empty name keeps a nameless row from matching an empty default field.
    if (former == m_defaultEdit->text().toStdString() && !former.empty())
        SetDefaultName(name);
    FitExtent(list);
}

// Only the name is remembered here; OnOK turns it into an id.
void CPrefPage8::OnSetDefault() {
    if (m_kind >= 3)
        return;
    const std::string name = ItemName(CurrentList()->currentItem());
    if (!name.empty())
        SetDefaultName(name);
}

void CPrefPage8::OnOK() {
    m_closing = true;
    for (int kind = 0; kind < kKindCount; ++kind) {
        WriteTable(kind);
        if (kind >= 3)
            continue;
        // The first item of the remembered name, compared exactly.
        const QListWidget* list = m_lists[size_t(kind)];
        // If no row has the name, the stored default id stays as it was.
        for (int i = 0; i < list->count(); ++i)
            if (ItemName(list->item(i)) == m_defaults[size_t(kind)]) {
                DefaultId(kind) = ItemId(list->item(i));
                break;
            }
    }
}

void CPrefPage8::OnCancel() {
    // Set before the lists are cleared, since clearing moves the current row and would otherwise
    // run EnableMoves.
    m_closing = true;
    for (QListWidget* list : m_lists)
        list->clear();
}
