/*
 * Translates between LOGFONT records and Qt fonts, one function for each direction. A record is
 * laid over a copy of the application font, so zero height, zero weight or an empty face name
 * changes nothing.
 */
#include "logfont.h"

#include <QApplication>
#include <QFontInfo>

#include <cstdlib>

namespace qlm {

QFont FontFromLogFont(const LOGFONT& lf) {
    QFont font = QApplication::font();
    if (!lf.lfFaceName.empty())
        font.setFamily(QString::fromStdString(lf.lfFaceName));
    switch (lf.lfPitchAndFamily & 0xF0) {
    case FF_ROMAN:
        font.setStyleHint(QFont::Serif);
        break;
    case FF_SWISS:
        font.setStyleHint(QFont::SansSerif);
        break;
    case FF_MODERN:
        font.setStyleHint(QFont::TypeWriter);
        break;
    case FF_SCRIPT:
        font.setStyleHint(QFont::Cursive);
        break;
    case FF_DECORATIVE:
        font.setStyleHint(QFont::Decorative);
        break;
    default:
        break;
    }
    if (lf.lfPitchAndFamily & FIXED_PITCH)
        font.setFixedPitch(true);
    // setPixelSize takes positive sizes only, so a height of -13 becomes 13 pixels.
    if (lf.lfHeight != 0)
        font.setPixelSize(std::abs(int(lf.lfHeight)));
    if (lf.lfWeight > 0)
        font.setWeight(QFont::Weight(lf.lfWeight));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

LOGFONT LogFontFromFont(const QFont& font) {
    LOGFONT lf;
    // QFont::pixelSize() is -1 for a font set in points; QFontInfo gives the size in pixels of the
    // font really used.
    lf.lfHeight = -LONG(QFontInfo(font).pixelSize());
    lf.lfWeight = font.weight();
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    lf.lfFaceName = font.family().toStdString();
    return lf;
}

} // namespace qlm
