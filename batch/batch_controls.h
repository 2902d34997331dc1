// Pieces shared by the batch dialogs: controls found by id, the folder
// browse buttons and browser, the naming menu and '@' list combos.
#pragma once

#include "wintypes.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CIconButton;
class CPresetManager;
class QAbstractButton;
class QComboBox;
class QDialog;
class QGroupBox;
class QLineEdit;
class QVBoxLayout;

namespace qlm::panels {
class ComboPresets;
}

namespace qlm::batch {

// The child with that control id, or null.
QWidget* Item(const QWidget* root, int id);
template <typename T> T* ItemAs(const QWidget* root, int id) {
    return qobject_cast<T*>(Item(root, id));
}

// A browse button: a flat icon button with the tool list's folder picture,
// disabled until enabled.
CIconButton* MakeBrowseButton(QWidget* parent, int id);

// The folder browser titled by the string, starting at the edit's folder;
// a typed name that is not a folder is refused with 20025. The chosen
// folder goes into the edit; false when cancelled.
bool BrowseFolderInto(QWidget* owner, UINT titleId, QLineEdit* edit);

// The naming menu ("Batch" of menu 184) at the pointer: its items insert
// "$[Name]" or "$[Setting]" at the edit's caret.
void ShowNamingMenu(QWidget* owner, QLineEdit* edit);
// The text inserted by a naming menu command, or null.
const char* NamingPlaceholder(UINT command);

// Fills a combo box with the items of an '@' list string.
void FillListCombo(QComboBox* combo, UINT stringId);

// The own string of an id ("" when missing).
std::string Text(UINT id);

// A column of push buttons beside a dialog's list, ending in a stretch: each
// runs its action when clicked, or cancels the dialog without one; OK is the
// default button.
struct ColumnButton {
    int id;
    const char* text;
    std::function<void()> action;
};
QVBoxLayout* MakeButtonColumn(QDialog* dialog, const std::vector<ColumnButton>& buttons);

// Enables a control found by id (EnableControl).
void EnableItem(const QWidget* root, int id, bool enable);

// Whether the button of that id is checked (false when there is none).
bool Checked(const QWidget* root, int id);
void SetFlag(DWORD& flag, DWORD bit, bool on);

// The output format part of the options page and the web-page settings:
// radios 9051-9053, preset combos 9077-9079 and the auto-detect check 1325.
class FormatPresets {
public:
    FormatPresets();
    ~FormatPresets();
    // wire connects each button to its owner.
    QGroupBox* Make(QWidget* parent, const char* detectText,
                    const std::function<QAbstractButton*(QAbstractButton*, int)>& wire);
    // Selects the format (3 reads as 0) and fills the combos with the
    // presets, each id first resolved by the preset manager.
    void Load(CPresetManager* presets, DWORD format, LONG* ids[3]);
    // The chosen format; the ids of the selected presets go into ids.
    DWORD Store(CPresetManager* presets, LONG* ids[3]) const;
    // Only the chosen format's combo is enabled, unless auto-detect is on.
    void ApplyRule(const QWidget* root) const;

private:
    QWidget* m_root = nullptr;
    std::unique_ptr<qlm::panels::ComboPresets> m_combos[3];
};

} // namespace qlm::batch
