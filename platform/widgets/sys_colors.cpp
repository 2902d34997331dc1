/*
 * Translates numbered system colours into roles of the application's palette; GetSysColor goes
 * through SysColor, so both give the same colour for an index.
 */
#include "sys_colors.h"

#include <QApplication>
#include <QPalette>

namespace qlm {

QColor SysColor(int index) {
    // Read anew on each call, so a changed palette shows at the next repaint.
    const QPalette palette = QApplication::palette();
    switch (index) {
    case COLOR_WINDOW:
        return palette.color(QPalette::Base);
    case COLOR_WINDOWFRAME:
        return palette.color(QPalette::Shadow);
    case COLOR_WINDOWTEXT:
        return palette.color(QPalette::WindowText);
    case COLOR_HIGHLIGHT:
        return palette.color(QPalette::Highlight);
    case COLOR_HIGHLIGHTTEXT:
        return palette.color(QPalette::HighlightedText);
    case COLOR_BTNFACE:
        return palette.color(QPalette::Button);
    case COLOR_BTNSHADOW:
        return palette.color(QPalette::Dark);
    case COLOR_GRAYTEXT:
        // Taken from the disabled group, as grey text is the look of a disabled control.
        return palette.color(QPalette::Disabled, QPalette::Text);
    case COLOR_BTNTEXT:
        return palette.color(QPalette::ButtonText);
    case COLOR_BTNHIGHLIGHT:
        return palette.color(QPalette::Light);
    default:
        return Qt::black;
    }
}

COLORREF GetSysColor(int index) {
    const QColor c = SysColor(index);
    // The alpha value is dropped.
    return RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue()));
}

} // namespace qlm
