// Small helpers the bars of the panels share: texts of the string table,
// cell item texts, control ids and enabling of icon buttons.
#pragma once

#include "wintypes.h"

#include <QString>

#include <string>

class QWidget;

namespace qlm::panels {

QString ToQ(const std::string& text);
// The string of the id, or the fallback when the table has none.
std::string TextOr(UINT id, const char* fallback);
// "%s%d%s%s%d" of the row word, row + 1, string 10039, the column word and
// column + 1 ("Row_1 x Col_1").
QString CellItemText(UINT rowId, const char* rowWord, UINT columnId, const char* columnWord,
                     int row, int column);
// An icon button through its own state, any other control itself.
void EnableControl(QWidget* control, bool enable);
// The descendant of the bar's content with the control id, or null.
QWidget* FindControl(const QWidget* content, int id);

template <typename T> T* WithId(T* control, int id);

} // namespace qlm::panels

#include "control_command.h"

template <typename T> T* qlm::panels::WithId(T* control, int id) {
    qlm::SetDlgCtrlID(control, id);
    return control;
}
