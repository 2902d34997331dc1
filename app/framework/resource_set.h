// The program's resources as data: menus, toolbars, accelerators and the
// document string, registered by id like the resources of a module. A frame
// loads the set of one id (128 stand-alone, 129 hosted) and builds its menu
// bar, shortcuts and toolbar from it; context menus and further toolbars are
// looked up by their own ids.
#pragma once

#include "wintypes.h"

#include <QIcon>
#include <QKeySequence>

#include <functional>
#include <string>
#include <vector>

// One menu item: a command (id, text), a separator (id 0, no text) or a
// popup (text and items). Texts mark the mnemonic with "&" and may end in a
// tab and the accelerator's name ("打开(&O)...\tCtrl+O").
struct MenuItemTemplate {
    UINT id = 0;
    std::string text;
    std::vector<MenuItemTemplate> items;

    bool IsSeparator() const { return id == 0 && text.empty(); }
    bool IsPopup() const { return id == 0 && !text.empty(); }
};

// One accelerator: keys in the menus' notation ("Ctrl+Shift+O", "F9",
// "Ctrl+Left Arrow", "Alt+Enter") and the command.
struct AcceleratorTemplate {
    std::string keys;
    UINT id = 0;
};

namespace qlm {

using MenuTemplate = std::vector<MenuItemTemplate>;
// Toolbar buttons in order; 0 is a separator.
using ToolbarTemplate = std::vector<UINT>;

void RegisterMenu(UINT id, MenuTemplate menu);
void RegisterToolbar(UINT id, ToolbarTemplate buttons);
void RegisterAccelerators(UINT id, std::vector<AcceleratorTemplate> accelerators);
void RegisterDocString(UINT id, std::string docString);

// Null when nothing is registered under the id.
const MenuTemplate* FindMenu(UINT id);
const ToolbarTemplate* FindToolbar(UINT id);
const std::vector<AcceleratorTemplate>* FindAccelerators(UINT id);
const std::string* FindDocString(UINT id);

// The n-th "\n"-separated part of a document string ("" when missing).
std::string DocStringPart(const std::string& docString, int index);

// The icon of a command's toolbar button; the program registers its painter.
using CommandIconProvider = std::function<QIcon(UINT id)>;
void SetCommandIconProvider(CommandIconProvider provider);
QIcon CommandIcon(UINT id);

// A menu text without its mnemonic mark and accelerator ("打开(&O)...\tCtrl+O"
// gives "打开..."); Chinese mnemonics "(&O)" go whole.
std::string MenuTextLabel(const std::string& text);
// The accelerator named after the tab of a menu text, or an empty sequence.
QKeySequence MenuTextShortcut(const std::string& text);
// The keys of an accelerator template.
QKeySequence ParseAcceleratorKeys(const std::string& keys);
// The text of the first item with the command in any registered menu, "" if
// none; toolbar tips use it.
std::string FindCommandText(UINT id);
// A command's status-bar prompt and tool tip: the parts of its string-table
// entry before and after "\n"; without an entry (or that part) the label of
// its menu text, "" when no menu has it.
std::string CommandPrompt(UINT id);
std::string CommandToolTip(UINT id);

} // namespace qlm
