// The repeat cell properties dialog: copies the link texts and the output
// settings of one cell to other cells, as one undo step; and the slicing-data
// file dialog of the slice-table import and export, whose check box chooses
// the slice lines only.
#pragma once

#include "wintypes.h"

#include <QDialog>

#include <string>

class CQSlicerDoc;
class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QRadioButton;

class CDlgRepeatCellProp : public QDialog {
public:
    static constexpr UINT IDD = 173;
    static constexpr int kSourceId = 540;
    static constexpr int kTargetsId = 570;
    static constexpr int kAllId = 520;
    static constexpr int kSelectedId = 521;
    static constexpr int kUrlId = 530;
    static constexpr int kTargetId = 531;
    static constexpr int kAltId = 532;
    static constexpr int kOptionsId = 533;

    explicit CDlgRepeatCellProp(CQSlicerDoc& doc, QWidget* parent = nullptr);
    // IDCANCEL at once (after message 20041) when the document has no cells.
    int DoModal();
    bool IsReady() const { return m_ready; }
    void accept() override;
    bool IsOkEnabled() const;

private:
    void UpdateOk();

    CQSlicerDoc& m_doc;
    bool m_ready = false;
    QComboBox* m_source = nullptr;
    QListWidget* m_targets = nullptr;
    QRadioButton* m_all = nullptr;
    QCheckBox* m_copy[4] = {};
    QPushButton* m_ok = nullptr;
};

class CDlgSaveSlice {
public:
    static constexpr UINT IDD = 321;
    static constexpr int kLinesOnlyId = 1397;

    // open: TRUE for the import.
    CDlgSaveSlice(BOOL open, HWND parent, std::string fileName = {});
    // IDOK with the chosen path, or IDCANCEL; either way bit 14 of
    // PreferFlags takes the check box's state.
    int DoModal();
    const std::string& GetPathName() const { return m_path; }

private:
    BOOL m_open;
    HWND m_parent;
    std::string m_fileName;
    std::string m_path;
};
