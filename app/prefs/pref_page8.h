// The preset manager page of the preferences sheet: the six stored preset
// tables reordered, renamed and pruned, and the default JPEG, GIF and PNG
// presets chosen. It works on the tables as stored and writes them back on
// OK only.
#pragma once

#include "property_sheet.h"

#include <array>
#include <string>

class CIconButton;
class QLineEdit;
class QListWidget;
class QPushButton;
class QLabel;

class CPrefPage8 : public CPropertyPage {
public:
    // Table kinds, in the order of the selector buttons.
    enum Kind { kJpeg, kGif, kPng, kSlicer, kImageMap, kJavaScript, kKindCount };

    CPrefPage8();

    void OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // The selector button of the kind.
    void ShowKind(int kind);
    int CurrentKind() const { return m_kind; }
    QListWidget* List(int kind) const { return m_lists[size_t(kind)]; }
    // The remembered default name of a format (kinds 0 to 2).
    const std::string& DefaultName(int kind) const { return m_defaults[size_t(kind)]; }

    void OnUp();
    void OnDown();
    void OnToTop();
    void OnToBottom();
    void OnDelete();
    void OnRename();
    void OnSetDefault();

    // The store's key of a table kind.
    static const char* TableKey(int kind);

private:
    QListWidget* CurrentList() const { return m_lists[size_t(m_kind)]; }
    bool IsBuiltIn(int id) const;
    void ReadTable(int kind);
    void WriteTable(int kind) const;
    void MoveTo(int to);
    void EnableMoves();
    void EnableEditButtons(bool afterDelete);
    void SetDefaultName(const std::string& name);

    std::array<QListWidget*, kKindCount> m_lists{};
    std::array<CIconButton*, kKindCount> m_selectors{};
    // Up, down, to top, to bottom, rename, delete.
    std::array<CIconButton*, 6> m_edits{};
    QLabel* m_defaultLabel;
    QLineEdit* m_defaultEdit;
    QPushButton* m_setDefault;
    std::array<std::string, 3> m_defaults;
    int m_kind = 0;
    bool m_closing = false;
};
