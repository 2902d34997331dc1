/*
 * Keeps one process-wide table of menus, toolbars, accelerators and document strings by id, and
 * derives labels, shortcuts, prompts and tool tips from their texts. Registration moves data in
 * and a later call for the same id replaces the earlier one; the find functions hand out pointers
 * into the table. Command texts are searched for across the registered menus, and the string table
 * is asked first for prompts and tips. Register a set before looking it up, since a missing id
 * gives null or an empty string.
 */
#include "resource_set.h"

#include "afx_prompts.h"

#include <map>

namespace qlm {

namespace {

struct Resources {
    std::map<UINT, MenuTemplate> menus;
    std::map<UINT, ToolbarTemplate> toolbars;
    std::map<UINT, std::vector<AcceleratorTemplate>> accelerators;
    std::map<UINT, std::string> docStrings;
    CommandIconProvider iconProvider;
};

// The local static is built on the first call, so registering from another file's static
// initialiser works whatever the initialisation order.
Resources& Res() {
    static Resources resources;
    return resources;
}

// The pointer refers to the map's own node: adding other ids leaves it valid, but registering the
// same id again changes what it points at.
template <typename M> const typename M::mapped_type* FindIn(const M& map, UINT id) {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

// Searches depth first in menu order, so an item inside an earlier popup wins over a later
// top-level one. Items without text are passed over.
const MenuItemTemplate* FindItem(const MenuTemplate& menu, UINT id) {
    for (const MenuItemTemplate& item : menu) {
        if (item.id == id && !item.text.empty()) return &item;
        if (item.IsPopup())
            if (const MenuItemTemplate* found = FindItem(item.items, id)) return found;
    }
    return nullptr;
}

} // namespace

void RegisterMenu(UINT id, MenuTemplate menu) { Res().menus[id] = std::move(menu); }
void RegisterToolbar(UINT id, ToolbarTemplate buttons) { Res().toolbars[id] = std::move(buttons); }
void RegisterAccelerators(UINT id, std::vector<AcceleratorTemplate> accelerators) {
    Res().accelerators[id] = std::move(accelerators);
}
void RegisterDocString(UINT id, std::string docString) {
    Res().docStrings[id] = std::move(docString);
}

const MenuTemplate* FindMenu(UINT id) { return FindIn(Res().menus, id); }
const ToolbarTemplate* FindToolbar(UINT id) { return FindIn(Res().toolbars, id); }
const std::vector<AcceleratorTemplate>* FindAccelerators(UINT id) {
    return FindIn(Res().accelerators, id);
}
const std::string* FindDocString(UINT id) { return FindIn(Res().docStrings, id); }

// Index 0 is the first part. For "a\nb\nc" and index 1 the loop leaves start at 2, the next break
// is at 3, and the result is "b".
std::string DocStringPart(const std::string& docString, int index) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = docString.find('\n', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    const size_t end = docString.find('\n', start);
    return docString.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void SetCommandIconProvider(CommandIconProvider provider) {
    Res().iconProvider = std::move(provider);
}

QIcon CommandIcon(UINT id) { return Res().iconProvider ? Res().iconProvider(id) : QIcon(); }

std::string MenuTextLabel(const std::string& text) {
    std::string label = text.substr(0, text.find('\t'));
    // "(&O)" after other text is dropped whole; a lone "&" only loses itself.
    for (size_t pos = label.find("(&"); pos != std::string::npos; pos = label.find("(&", pos)) {
        // The mark must be exactly four bytes, with ")" three after "(". After the erase pos stays
        // put, because the following text has moved there; otherwise it steps on so the loop ends.
        if (pos + 3 < label.size() && label[pos + 3] == ')') label.erase(pos, 4);
        else ++pos;
    }
    std::string out;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '&') {
            // A doubled "&&" stands for one literal "&"; the extra step skips the second.
            if (i + 1 < label.size() && label[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += label[i];
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

QKeySequence ParseAcceleratorKeys(const std::string& keys) {
    std::string k = keys;
    const std::pair<const char*, const char*> names[] = {
        {"Left Arrow", "Left"}, {"Right Arrow", "Right"}, {"Up Arrow", "Up"},
        {"Down Arrow", "Down"}, {"Enter", "Return"},      {"Ins", "Insert"},
        {"Del", "Delete"},
    };
    // A name is replaced just at the end of the text: "Ctrl+Left Arrow" becomes "Ctrl+Left", while
    // "Insert" is not mistaken for "Ins".
    for (const auto& [from, to] : names) {
        const size_t pos = k.find(from);
        if (pos != std::string::npos && (pos + std::string(from).size() == k.size())) {
            k.replace(pos, std::string(from).size(), to);
            break;
        }
    }
    return QKeySequence(QString::fromStdString(k), QKeySequence::PortableText);
}

QKeySequence MenuTextShortcut(const std::string& text) {
    const size_t tab = text.find('\t');
    if (tab == std::string::npos) return {};
    return ParseAcceleratorKeys(text.substr(tab + 1));
}

std::string FindCommandText(UINT id) {
    // The map is ordered, so the menu with the lowest id wins.
    for (const auto& [menuId, menu] : Res().menus) {
        (void)menuId;
        if (const MenuItemTemplate* item = FindItem(menu, id)) return item->text;
    }
    return {};
}

namespace {

// The part of the command's string-table entry ("prompt\ntool tip"), else
// its menu label.
std::string CommandTextPart(UINT id, int part) {
    const std::string entry = LoadString(id);
    size_t start = 0;
    for (int i = 0; i < part && start != std::string::npos; ++i) {
        start = entry.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    // With "Open a file\nOpen" and part 1, start is 12 and the text "Open". Without a further
    // break the length is huge and substr clips it to the end.
    const std::string text = start == std::string::npos
                                 ? std::string()
                                 : entry.substr(start, entry.find('\n', start) - start);
    return text.empty() ? MenuTextLabel(FindCommandText(id)) : text;
}

} // namespace

std::string CommandPrompt(UINT id) { return CommandTextPart(id, 0); }

std::string CommandToolTip(UINT id) { return CommandTextPart(id, 1); }

} // namespace qlm
