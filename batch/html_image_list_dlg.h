// Dialog 278: the choice among the images a web page refers to.
#pragma once

#include "wintypes.h"

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QListWidget;

class CHtmlImageListDlg : public QDialog {
public:
    explicit CHtmlImageListDlg(QWidget* parent);
    // Set before DoModal: the page's address or path (for the caption), the
    // number of names and the names, which the caller owns.
    std::string m_page;
    int m_count = 0;
    const std::vector<std::string>* m_names = nullptr;
    // After OK: the positions of the chosen names, ascending.
    std::vector<DWORD> m_chosen;

    // IDOK or IDCANCEL.
    int DoModal();
    void SelectAll();
    void ClearSelection();
    void PressOk();

private:
    void Fill();
    void ApplyButtonRule();
    QListWidget* m_list;
    QLabel* m_total;
};
