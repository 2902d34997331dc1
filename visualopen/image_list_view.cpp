/*
 * Lists a folder's files as a six-column table that the owner fills and sorts. FillList builds
 * m_rows and then one tree item per row, each storing its row index. A click on a header only
 * reports a sort key through onSortColumn; the order changes when SortRows is called, which
 * rearranges the items and leaves m_rows alone. The stored index is what links an item to its data
 * after sorting, so both have to be rebuilt together.
 */
#include "image_list_view.h"

#include "codepage.h"
#include "thumbnail_reader.h"

#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>
#include <numeric>

namespace qlm::vo {

namespace {
constexpr int kRowRole = Qt::UserRole; // index into the rows
}

CImageListView::CImageListView(QWidget* parent, bool multiSelect) : QTreeWidget(parent) {
    setObjectName("ImageList");
    setRootIsDecorated(false);
    // Lets Qt measure a single row for all of them, so every row has to keep the same height.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection
                                 : QAbstractItemView::SingleSelection);
    // The order of the columns is tied to the sort keys: column 0 reports 1511 and column 5
    // reports 1516.
    setHeaderLabels({"Name", "Type", "Size", "Modified", "Dimension", "Data Type"});
    const int widths[] = {96, 64, 96, 128, 96, 64};
    for (int i = 0; i < 6; ++i) setColumnWidth(i, widths[i]);
    headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    header()->setSectionsMovable(true);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Sections report their logical index, so a column keeps its key after the user has
        // dragged it elsewhere.
        if (onSortColumn) onSortColumn(UINT(1511 + column));
    });
}

// Returns the number of rows. A name has to match the search pattern and have its extension in
// filterText as well; a file whose size and time cannot be read is left out.
int CImageListView::FillList(const std::string& folder, const std::string& searchPattern,
                             const std::string& filterText) {
    clear();
    m_rows.clear();
    std::string plain = folder;
    while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
    const std::string prefix = plain == "/" ? plain : plain + "/";
    const std::size_t folderLength = Gb18030Length(plain);
    for (const std::string& name : SearchFolder(plain, searchPattern)) {
        if (folderLength + Gb18030Length(name) > kMaxFolderAndName) continue;
        if (!ExtensionInPattern(name, filterText)) continue;
        CImageInfo row;
        row.name = name;
        if (!ReadFileStamp(prefix + name, &row)) continue;
        InfoText info;
        // When this fails the row is still listed, with "0x0" and an empty data type.
        if (MakeInfoText(prefix + name, &info)) {
            row.typeText = info.typeText;
            row.width = info.width;
            row.height = info.height;
        }
        m_rows.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const CImageInfo& row = m_rows[i];
        auto* item = new QTreeWidgetItem(this);
        item->setText(0, QString::fromStdString(row.name));
        item->setText(1, QString::fromStdString(TypeText(row.name)));
        item->setText(2, QString::fromStdString(SizeText(row.size)));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(3, QString::fromStdString(ModifiedText(row.lastWritten)));
        item->setText(4, QString::fromStdString(DimensionText(row.width, row.height)));
        item->setText(5, QString::fromStdString(row.typeText));
        // Rows are added in m_rows order, so the index equals the position until the first sort.
        item->setData(0, kRowRole, int(i));
    }
    // Set for an empty folder too.
    m_filled = true;
    return int(m_rows.size());
}

void CImageListView::SortRows(UINT sortKey, UINT order) {
    std::vector<int> indexes;
    // Starts from the order on screen, so equal rows keep it: sorting by name and then by type
    // leaves the names ordered within each type.
    for (int i = 0; i < topLevelItemCount(); ++i)
        indexes.push_back(topLevelItem(i)->data(0, kRowRole).toInt());
    SortIndexes(&indexes, m_rows, sortKey, order);
    // Read before the items are taken out, because a removed item loses its selection.
    const std::vector<std::string> selected = SelectedNames();
    std::vector<QTreeWidgetItem*> items;
    while (topLevelItemCount() > 0) items.push_back(takeTopLevelItem(0));
    // Taken items belong to this function until they are added again. With indexes 2, 0, 1 the
    // item of row 2 goes in first; the reference lets its slot be set to null, so later passes
    // skip it.
    for (int index : indexes)
        for (QTreeWidgetItem*& item : items)
            if (item && item->data(0, kRowRole).toInt() == index) {
                addTopLevelItem(item);
                item = nullptr;
                break;
            }
    SelectNames(selected);
}

std::vector<std::string> CImageListView::SelectedNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected()) names.push_back(topLevelItem(i)->text(0).toStdString());
    return names;
}

void CImageListView::SelectNames(const std::vector<std::string>& names) {
    // Selecting by code must not look like a choice by the user, so the widget's own signals are
    // held back until return.
    const QSignalBlocker block(this);
    clearSelection();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (std::find(names.begin(), names.end(), item->text(0).toStdString()) != names.end()) {
            item->setSelected(true);
            if (selectionMode() == QAbstractItemView::SingleSelection) break;
        }
    }
}

// Indexed by column, with the place on screen as value: moving column 5 to the front gives 1, 2,
// 3, 4, 5, 0.
std::array<int, 6> CImageListView::ColumnOrder() const {
    std::array<int, 6> order{};
    for (int i = 0; i < 6; ++i) order[std::size_t(i)] = header()->visualIndex(i);
    return order;
}

// Fills the places from left to right. With each place from 0 to 5 given once, the column moved
// always comes from the right of those already set, so they are not disturbed; going in column
// order could shift them again.
void CImageListView::SetColumnOrder(const std::array<int, 6>& order) {
    for (int visual = 0; visual < 6; ++visual)
        for (int column = 0; column < 6; ++column)
            if (order[std::size_t(column)] == visual)
                header()->moveSection(header()->visualIndex(column), visual);
}

void CImageListView::keyPressEvent(QKeyEvent* event) {
    // Ctrl+A selects every row only where several may be chosen.
    if (event->matches(QKeySequence::SelectAll) && selectionMode() == QAbstractItemView::SingleSelection)
        return;
    QTreeWidget::keyPressEvent(event);
}

} // namespace qlm::vo
