/*
 * Picks the interface font from the language named in the locale's environment variables and turns
 * a fixed point size into pixels at a device's resolution. The record is reset first and then
 * filled by one of two branches, so a field that a branch does not set keeps its reset value.
 * Language and resolution are looked up afresh on each call; nothing is cached.
 */
#include "ui_font.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>

#include <cstdlib>
#include <string>

namespace {

constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE CHINESEBIG5_CHARSET = 136;
constexpr BYTE VARIABLE_PITCH = 2;

constexpr int kCjkHeightTwips = 180; // 9 points
constexpr int kTwipsPerInch = 1440;
constexpr int kDefaultPointTenths = 80;
constexpr int kPointTenthsPerInch = 720;
constexpr int kFallbackDpi = 96;

// The locale's language code ("ja" of "ja_JP.UTF-8"); "" when none is set.
std::string LocaleLanguage() {
    // An empty variable counts as unset, so the search goes on to the next name; the first one
    // with text decides, even if it is just "C".
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string language(value);
        const std::size_t end = language.find_first_of("_.@");
        if (end != std::string::npos)
            language.resize(end);
        for (char& c : language)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return language;
    }
    return {};
}

int DeviceDpi(const QPaintDevice* device) {
    if (device && device->logicalDpiY() > 0)
        return device->logicalDpiY();
    // The cast fails without an application or with a console one, where there is no screen to
    // ask.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return int(screen->logicalDotsPerInchY() + 0.5);
    return kFallbackDpi;
}

// a * b / c rounded to the nearest integer (all positive).
LONG MulDiv(int a, int b, int c) {
    // The sum is done in 64 bits, and half the divisor is added to round: 80 * 96 / 720 gives
    // (7680 + 360) / 720 = 11.
    return LONG((static_cast<long long>(a) * b + c / 2) / c);
}

} // namespace

BOOL IsJapaneseSystem() {
    return LocaleLanguage() == "ja" ? TRUE : FALSE;
}

BOOL IsChineseSystem() {
    return LocaleLanguage() == "zh" ? TRUE : FALSE;
}

BOOL CreateLocalizedUiFont(const QPaintDevice* device, LOGFONT* font) {
    if (!font)
        return FALSE;
    *font = LOGFONT{};
    const int dpi = DeviceDpi(device);
    const bool japanese = IsJapaneseSystem();
    if (japanese || IsChineseSystem()) {
        // A negative height means character height, not cell height; at 96 dpi this is -12.
        font->lfHeight = -MulDiv(kCjkHeightTwips, dpi, kTwipsPerInch);
        font->lfWeight = FW_NORMAL;
        font->lfCharSet = japanese ? SHIFTJIS_CHARSET : CHINESEBIG5_CHARSET;
        font->lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
        font->lfFaceName = japanese ? "ＭＳ Ｐゴシック" : "新細明體";
        return TRUE;
    }
    font->lfHeight = -MulDiv(kDefaultPointTenths, dpi, kPointTenthsPerInch);
    font->lfCharSet = DEFAULT_CHARSET;
    font->lfFaceName = "MS Sans Serif";
    return TRUE;
}
