// The comment dialog (template 269): whether the optimised image keeps a
// comment, and its text, which must stay under 512 bytes.
#pragma once

#include "wintypes.h"

#include <string>

class CDlgComment {
public:
    static constexpr UINT IDD = 269;
    static constexpr int kSaveCheck = 1364;
    static constexpr int kTextEdit = 9122;
    // The text is refused from this many bytes on (counted in GB18030).
    static constexpr std::size_t kMaxBytes = 512;

    explicit CDlgComment(HWND parent) : m_parent(parent) {}

    // IDOK with the members set from the controls; IDCANCEL leaves them.
    // Without the widget prompt service there is nobody to ask: IDCANCEL.
    int DoModal();

    std::string m_text;
    int m_save = 0;

private:
    HWND m_parent;
};
