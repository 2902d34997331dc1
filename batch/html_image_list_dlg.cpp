/*
 * Lets the user pick entries from a caller's list of image names and hands back their positions.
 * The caller sets the page, count and names, then DoModal fills the list and runs the dialog;
 * PressOk collects the chosen rows into m_chosen before accepting. Selection changes go through
 * ApplyButtonRule, which keeps the buttons in step with the list.
 */
#include "html_image_list_dlg.h"

#include "batch_controls.h"
#include "control_command.h"
#include "mask_dialogs.h"
#include "window_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

using qlm::batch::EnableItem;
using qlm::batch::Item;

CHtmlImageListDlg::CHtmlImageListDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("选择文件"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_list = new QListWidget(this);
    qlm::SetDlgCtrlID(m_list, 1012);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setMinimumSize(360, 220);
    left->addWidget(m_list, 1);
    m_total = new QLabel(this);
    qlm::SetDlgCtrlID(m_total, 1003);
    left->addWidget(m_total);
    layout->addLayout(left, 1);
    layout->addLayout(qlm::batch::MakeButtonColumn(
        this, {{IDOK, "确定", [this] { PressOk(); }},
               {IDCANCEL, "取消", nullptr},
               {3, "全选(&S)", [this] { SelectAll(); }},
               {892, "清除(&L)", [this] { ClearSelection(); }}}));
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { ApplyButtonRule(); });
    InstallContextHelp(this, 278);
}

int CHtmlImageListDlg::DoModal() {
    Fill();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CHtmlImageListDlg::Fill() {
    setWindowTitle(QString::fromStdString("Files@" + m_page));
    // The count is clamped to the names really held, and a null m_names gives an empty list: a
    // count of 5 with 3 names shows 3.
    const int count = m_names ? std::clamp(m_count, 0, static_cast<int>(m_names->size())) : 0;
    m_total->setText(QString::number(count));
    m_list->clear();
    for (int i = 0; i < count; ++i) m_list->addItem(QString::fromStdString((*m_names)[i]));
    SetListHorizontalExtent(m_list);
    ApplyButtonRule();
}

// With nothing selected OK and Clear are off; with 4 of 4 rows selected Select All is off.
void CHtmlImageListDlg::ApplyButtonRule() {
    const int selected = static_cast<int>(m_list->selectedItems().size());
    EnableItem(this, IDOK, selected > 0);
    EnableItem(this, 3, selected < m_list->count());
    EnableItem(this, 892, selected > 0);
}

void CHtmlImageListDlg::SelectAll() {
    m_list->selectAll();
    ApplyButtonRule();
    // Focus moves to the opposite button, since the one just used is now disabled.
    Item(this, 892)->setFocus();
}

void CHtmlImageListDlg::ClearSelection() {
    m_list->clearSelection();
    ApplyButtonRule();
    Item(this, 3)->setFocus();
}

void CHtmlImageListDlg::PressOk() {
    if (m_list->selectedItems().isEmpty()) return;
    // Walking the rows in order, rather than the selection, gives ascending positions.
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->isSelected()) m_chosen.push_back(static_cast<DWORD>(i));
    accept();
}
