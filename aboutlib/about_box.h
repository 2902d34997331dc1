// The about box behind the library's exports: the product texts of a
// module, the font specifications of the string table, and the dialog.
#pragma once

#include "geometry.h"
#include "logfont.h"
#include "module.h"

#include <QDialog>
#include <QIcon>

#include <memory>
#include <string>

class QLabel;

namespace qlm::about {

// The four texts of a product block, in UTF-8.
struct ProductTexts {
    std::string name;
    std::string secondName;
    std::string version;
    std::string line;
};

// Reads the texts of an 800-byte product block (GB18030, each ending at its
// NUL or its field's end).
ProductTexts ReadProductBlock(const BYTE* block);

// The first line: the template (three %s) with the product name, given the
// maker's name in front when the name's first character is not in it, the
// version and the blank string.
std::string VersionLine(const std::string& format, const ProductTexts& product,
                        const std::string& blank);

// Fills the font record from the string "face, points, pitch and family,
// N or B, character set" for a screen of logPixelsY; 0 when the string is
// missing (the record is then cleared), else 1.
int LoadFontSpec(LOGFONT* font, UINT stringId, int logPixelsY);

// The top-left corner of a box centred on the parent and then moved inside
// the screen.
POINT CenterWindowOnParent(const SIZE& box, const RECT& parent, const RECT& screen);

// The text of the library's string table ("" when missing).
std::string AboutString(UINT id);

// Dialog 10011 filled for the module.
class CAboutDialog final : public QDialog {
public:
    CAboutDialog(HINSTANCE module, QWidget* parent);

    // The labels by control id (201, 205, 207, 208), null for others.
    QLabel* Control(int id) const;
    bool HasIcon() const { return !m_icon.isNull(); }
    QPoint IconPoint() const { return m_iconPoint; }

    void reject() override { accept(); } // every way out ends the box alike

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
    QPoint m_iconPoint;
};

// The icon of the module: the program's window icon for the running
// program; other modules carry none here.
QIcon ModuleIcon(HINSTANCE module);
// The parent widget of a handle (null: the active window).
QWidget* ParentWidget(HWND parent);

} // namespace qlm::about
