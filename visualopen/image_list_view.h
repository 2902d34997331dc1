// The details list of the visual open dialog: name, type, size, date,
// dimension and data type of the listed folder's images, sortable by the
// same keys as the grid, columns movable.
#pragma once

#include "image_folder.h"

#include <QTreeWidget>

#include <functional>

namespace qlm::vo {

class CImageListView final : public QTreeWidget {
public:
    CImageListView(QWidget* parent, bool multiSelect);

    // Fills the rows: the folder's files matching the search pattern whose
    // extension is in the filter text. Returns the number of rows.
    int FillList(const std::string& folder, const std::string& searchPattern,
                 const std::string& filterText);
    bool Filled() const { return m_filled; }
    void SetFilled(bool filled) { m_filled = filled; }
    // Orders the rows by key (1511 to 1516) and order (1521, 1522).
    void SortRows(UINT sortKey, UINT order);
    std::vector<std::string> SelectedNames() const;
    void SelectNames(const std::vector<std::string>& names);
    // The display position of each column, and back.
    std::array<int, 6> ColumnOrder() const;
    void SetColumnOrder(const std::array<int, 6>& order);

    // A column header was clicked: its sort key.
    std::function<void(UINT sortKey)> onSortColumn;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<CImageInfo> m_rows;
    bool m_filled = false;
};

} // namespace qlm::vo
