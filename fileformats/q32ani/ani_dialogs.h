// Animated cursors: the property sheet and the icon chooser (Qt dialogs).
#pragma once

#include "ani.h"

#include <QtWidgets/QDialog>

#include <string>
#include <vector>

class QLabel;
class QScrollBar;
class QTabWidget;

namespace ani {

// The texts of page 1 (file information) by control id, 121 to 131.
struct GeneralTexts {
    std::string type, width, height, resolution, imageSize, path, format, compression, preview,
        fileSize, readable;
};
// Locale settings: metric measurement and the thousands separator.
GeneralTexts MakeGeneralTexts(const BYTE* fileData, bool metric, const std::string& thousand);

// The sheet "Properties": page 1 "General", page 2 (title, author) and the
// caller's pages. Labels and edits are named "ctl121" ... for hosts.
class PropertySheet : public QDialog {
public:
    PropertySheet(QWidget* parent, HGLOBAL fileData, int pageCount, const FioPropertyPage* pages);
    QTabWidget* Tabs() const { return m_tabs; }

private:
    QTabWidget* m_tabs;
};

class IconRow;

// Dialog 210 "Select Icon".
class IconChooser : public QDialog {
public:
    IconChooser(QWidget* parent, AniIconChooserRecord* record);
    // The row of icons (box 211) and the scroll bar (213).
    QWidget* Box() const;
    QScrollBar* ScrollBar() const { return m_scroll; }
    int Current() const;
    void done(int result) override;

private:
    AniIconChooserRecord* m_record;
    IconRow* m_row;
    QScrollBar* m_scroll;
};

} // namespace ani
