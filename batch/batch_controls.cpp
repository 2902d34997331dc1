/*
 * Finds controls by numeric id at the moment they are needed, so a helper is given a root widget
 * and an id instead of a stored pointer, and a missing control mostly turns the call into a no-op
 * or false. FormatPresets is the one part with state: Make builds the group and records the root,
 * and Load and Store then move a format and three preset ids between the caller's variables and
 * those controls. Make has to run first, because the other methods use the root and the combo
 * wrappers it sets up. ApplyRule works from the current check states and can be repeated after any
 * change.
 */
#include "batch_controls.h"

#include "control_command.h"
#include "dialog_support.h"
#include "files.h"
#include "folder_prompt.h"
#include "icon_button.h"
#include "message.h"
#include "page_controls.h"
#include "preset_manager.h"
#include "resource_set.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QAbstractButton>
#include <QVBoxLayout>
#include <QPushButton>
#include <QDialog>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QMenu>

#include <cstring>

namespace qlm::batch {

namespace {

constexpr UINT kContextMenus = 184;
constexpr int kBatchSubMenu = 6;
constexpr UINT kCmdPresetName = 32962;
constexpr UINT kCmdPresetSetting = 32963;

} // namespace

// Searches all descendants, not just direct children, and returns the first match, so an id must
// be unique below the root. The root itself is not tested.
QWidget* Item(const QWidget* root, int id) {
    if (!root) return nullptr;
    for (QWidget* child : root->findChildren<QWidget*>())
        if (GetDlgCtrlID(child) == id) return child;
    return nullptr;
}

CIconButton* MakeBrowseButton(QWidget* parent, int id) {
    CIconButton* button = dlg::BrowseButton(parent, id);
    button->Enable(FALSE);
    return button;
}

// An empty edit starts the browser in the process's current directory. On cancel the edit keeps
// its text, so callers can go by the return value alone.
bool BrowseFolderInto(QWidget* owner, UINT titleId, QLineEdit* edit) {
    std::string start = edit->text().toStdString();
    if (start.empty()) start = QDir::currentPath().toStdString();
    const std::string folder = BrowseForFolder(HwndFromWidget(owner), Text(titleId), start);
    if (folder.empty()) return false;
    edit->setText(QString::fromStdString(folder));
    return true;
}

const char* NamingPlaceholder(UINT command) {
    if (command == kCmdPresetName) return "$[Name]";
    if (command == kCmdPresetSetting) return "$[Setting]";
    return nullptr;
}

void ShowNamingMenu(QWidget* owner, QLineEdit* edit) {
    const MenuTemplate* menus = FindMenu(kContextMenus);
    // The submenu is addressed by position, so the template needs at least seven submenus for
    // index 6 to exist; with fewer, no menu appears.
    if (!menus || int(menus->size()) <= kBatchSubMenu) return;
    QMenu menu(owner);
    for (const MenuItemTemplate& item : (*menus)[kBatchSubMenu].items) {
        if (item.IsSeparator()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(item.text));
        const UINT id = item.id;
        // The id is copied into the handler and the edit is the connection's context, so nothing
        // runs for a deleted edit. A command without a placeholder inserts nothing; otherwise the
        // text replaces any selection in the edit.
        QObject::connect(action, &QAction::triggered, edit, [edit, id] {
            if (const char* text = NamingPlaceholder(id)) edit->insert(QString::fromUtf8(text));
        });
    }
    menu.exec(QCursor::pos());
}

void FillListCombo(QComboBox* combo, UINT stringId) {
    combo->clear();
    const std::string list = Text(stringId);
    // The first empty item ends the list just as a missing one does: "A@B@@C" fills the combo with
    // A and B only.
    for (int i = 0;; ++i) {
        const std::optional<std::string> item = GetListItem(list, i, '@');
        if (!item || item->empty()) break;
        combo->addItem(QString::fromStdString(*item));
    }
}

// Turns a null result into "", since building a std::string from a null pointer is undefined.
std::string Text(UINT id) {
    const char* text = LoadOwnString(id);
    return text ? text : "";
}

QVBoxLayout* MakeButtonColumn(QDialog* dialog, const std::vector<ColumnButton>& buttons) {
    auto* column = new QVBoxLayout;
    for (const ColumnButton& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text), dialog);
        qlm::SetDlgCtrlID(button, b.id);
        column->addWidget(button);
        // The dialog is the connection's context, so actions that capture it are disconnected when
        // it is destroyed.
        if (b.action) QObject::connect(button, &QPushButton::clicked, dialog, b.action);
        else QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::reject);
        if (b.id == IDOK) button->setDefault(true);
    }
    column->addStretch(1);
    return column;
}

void EnableItem(const QWidget* root, int id, bool enable) {
    if (QWidget* control = Item(root, id)) EnableControl(control, enable ? TRUE : FALSE, FALSE);
}

bool Checked(const QWidget* root, int id) {
    const auto* button = ItemAs<QAbstractButton>(root, id);
    return button && button->isChecked();
}

// The bit argument may also be a mask of several bits; they are set or cleared together and the
// others stay as they were.
void SetFlag(DWORD& flag, DWORD bit, bool on) {
    if (on) flag |= bit;
    else flag &= ~bit;
}

namespace {
constexpr int kFormatIds[3] = {9051, 9052, 9053};
constexpr int kComboIds[3] = {9077, 9078, 9079};

// The preset lists' extended keyboard interface: a closed list opens on the
// keys that would change its selection.
class ExtendedKeys final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        return panels::OpenPresetListOnKeys(watched, event);
    }
};
} // namespace

// The constructor and destructor are defined here because the header only forward-declares
// ComboPresets, and unique_ptr needs the complete type to delete it.
FormatPresets::FormatPresets() = default;
FormatPresets::~FormatPresets() = default;

QGroupBox* FormatPresets::Make(QWidget* parent, const char* detectText,
                               const std::function<QAbstractButton*(QAbstractButton*, int)>& wire) {
    m_root = parent;
    auto* box = new QGroupBox(QString::fromUtf8("输出格式"), parent);
    auto* grid = new QGridLayout(box);
    auto* group = new QButtonGroup(box);
    const char* names[3] = {"&JPEG", "&GIF", "P&NG"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QString::fromUtf8(names[i]), parent);
        group->addButton(radio);
        // The radio's id is handed to wire and not set here, unlike the combo's below. Load, Store
        // and ApplyRule find the radio only if wire gives it that id.
        grid->addWidget(wire(radio, kFormatIds[i]), i, 0);
        auto* combo = new QComboBox(parent);
        SetDlgCtrlID(combo, kComboIds[i]);
        // The filter is a child of its combo and is deleted with it.
        combo->installEventFilter(new ExtendedKeys(combo));
        m_combos[i] = std::make_unique<panels::ComboPresets>(combo);
        grid->addWidget(combo, i, 1);
    }
    grid->addWidget(wire(new QCheckBox(QString::fromUtf8(detectText), parent), 1325), 3, 0, 1, 2);
    return box;
}

// The ids are pointers to the caller's variables: each resolved id is written back before its
// combo is filled, so selection and variable agree. Without a preset manager only the radio is
// set, and the ids and combos stay untouched.
void FormatPresets::Load(CPresetManager* presets, DWORD format, LONG* ids[3]) {
    if (format > 2) format = 0;
    if (auto* radio = ItemAs<QAbstractButton>(m_root, kFormatIds[format])) radio->setChecked(true);
    if (!presets) return;
    JpegOptions jpeg{};
    GifOptions gif{};
    PngOptions png{};
    *ids[0] = presets->GetJpegOptions(*ids[0], &jpeg);
    *ids[1] = presets->GetGifOptions(*ids[1], &gif);
    *ids[2] = presets->GetPngOptions(*ids[2], &png);
    presets->FillJpegCombo(m_combos[0].get(), *ids[0]);
    presets->FillGifCombo(m_combos[1].get(), *ids[1]);
    presets->FillPngCombo(m_combos[2].get(), *ids[2]);
}

DWORD FormatPresets::Store(CPresetManager* presets, LONG* ids[3]) const {
    if (presets) {
        JpegOptions jpeg{};
        GifOptions gif{};
        PngOptions png{};
        // A zero id means no preset was obtained from the combo; the caller's previous id is then
        // kept. All three ids are stored, whichever format is chosen.
        if (const int id = presets->GetSelectedJpeg(m_combos[0].get(), &jpeg)) *ids[0] = id;
        if (const int id = presets->GetSelectedGif(m_combos[1].get(), &gif)) *ids[1] = id;
        if (const int id = presets->GetSelectedPng(m_combos[2].get(), &png)) *ids[2] = id;
    }
    // The result is the position of the checked radio, 0 to 2 in the order of kFormatIds; with
    // none checked it falls back to 0.
    for (DWORD i = 0; i < 3; ++i)
        if (Checked(m_root, kFormatIds[i])) return i;
    return 0;
}

void FormatPresets::ApplyRule(const QWidget* root) const {
    const bool all = Checked(root, 1325);
    for (int i = 0; i < 3; ++i) EnableItem(root, kComboIds[i], all || Checked(root, kFormatIds[i]));
}

} // namespace qlm::batch
