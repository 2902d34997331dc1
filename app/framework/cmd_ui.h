// The state a command's update handler gives it: enabled, checked (0, 1 or
// 2 for indeterminate), a radio mark and, when set, a new text. Menus and
// toolbars apply it; a headless caller (the undo texts, tests) just reads it.
#pragma once

#include "wintypes.h"

#include <string>

class CCmdUI {
public:
    explicit CCmdUI(UINT id, int index = 0) : m_id(id), m_index(index) {}

    UINT GetId() const { return m_id; }
    // The position among repeated items (the recent files), from 0.
    int GetIndex() const { return m_index; }

    void Enable(BOOL on = TRUE) {
        m_enabled = on != 0;
        m_enableChanged = true;
    }
    void SetCheck(int check = 1) { m_check = check; }
    void SetRadio(BOOL on = TRUE) {
        m_radio = true;
        m_check = on ? 1 : 0;
    }
    void SetText(const std::string& text) {
        m_text = text;
        m_textSet = true;
    }

    bool IsEnabled() const { return m_enabled; }
    bool EnableChanged() const { return m_enableChanged; }
    int GetCheck() const { return m_check; }
    bool IsRadio() const { return m_radio; }
    bool TextSet() const { return m_textSet; }
    const std::string& GetText() const { return m_text; }

private:
    UINT m_id;
    int m_index;
    bool m_enabled = false;
    bool m_enableChanged = false;
    int m_check = 0;
    bool m_radio = false;
    bool m_textSet = false;
    std::string m_text;
};
