// The table-name dialog: names a table made without an image file before
// its page is saved, since the name becomes the page's table key and the
// start of its image names.
#pragma once

#include "wintypes.h"

#include <optional>
#include <string>

class CDlgTableName {
public:
    static constexpr UINT IDD = 317;
    static constexpr int kNameEditId = 1400;

    // name: the text the edit starts with (the document's table key).
    CDlgTableName(HWND parent, std::string name);

    // IDOK with GetName() the accepted name; IDCANCEL. Without the widget
    // prompt service there is nobody to ask: IDCANCEL.
    int DoModal();
    const std::string& GetName() const { return m_name; }

    // The text without leading and trailing blanks when that is a usable
    // name: not empty and none of \ / : * ? " . < > |.
    static std::optional<std::string> CheckName(const std::string& text);

private:
    HWND m_parent;
    std::string m_name;
};
