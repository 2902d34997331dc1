/*
 * Gives the panels' bars texts with built-in fallbacks, finds their controls by id and enables
 * them; CellItemText draws on TextOr and ToQ, the other helpers work alone.
 */
#include "panel_controls.h"

#include "afx_prompts.h"
#include "format.h"
#include "icon_button.h"

#include <QWidget>

namespace qlm::panels {

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

std::string TextOr(UINT id, const char* fallback) {
    const std::string text = qlm::LoadString(id);
    return text.empty() ? fallback : text;
}

QString CellItemText(UINT rowId, const char* rowWord, UINT columnId, const char* columnWord,
                     int row, int column) {
    // Indexes count from 0 but are shown from 1: row 0, column 2 appear as 1 and 3.
    return ToQ(qlm::FormatTemplate(
        "%s%d%s%s%d", qlm::MakeFmtArgs(TextOr(rowId, rowWord).c_str(), row + 1,
                                       TextOr(10039, " x ").c_str(),
                                       TextOr(columnId, columnWord).c_str(), column + 1)));
}

void EnableControl(QWidget* control, bool enable) {
    // qobject_cast gives null for a null control, so a missing control passes both branches
    // untouched.
    if (auto* button = qobject_cast<CIconButton*>(control)) button->Enable(enable);
    else if (control) control->setEnabled(enable);
}

QWidget* FindControl(const QWidget* content, int id) {
    for (QWidget* child : content->findChildren<QWidget*>())
        if (qlm::GetDlgCtrlID(child) == id) return child;
    return nullptr;
}

} // namespace qlm::panels
