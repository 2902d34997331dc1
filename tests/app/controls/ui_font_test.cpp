/*
 * Checks that the user interface font follows the locale environment and the resolution of the
 * device. Each table row sets three locale variables, compares the two language predicates with
 * the row, then has one LOGFONT filled for a 96 and a 120 dpi image. The 1x1 images serve only to
 * carry a resolution.
 */
#include "ui_font.h"

#include "controls_test_support.h"
#include "test_env.h"

#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace {

using qlm::test::App;

// A device of the given resolution.
QImage Device(int dpi) {
    QImage image(1, 1, QImage::Format_RGB32);
    // Qt stores the resolution in dots per metre, so the dpi are divided by 0.0254 and rounded: 96
    // gives 3780, 120 gives 4724.
    image.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    image.setDotsPerMeterX(image.dotsPerMeterY());
    return image;
}

TEST(UiFont, FaceAndSizeFollowTheSystemLanguage) {
    App();
    const std::string gothic = "ＭＳ Ｐゴシック";
    const std::string mingliu = "新細明體";
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        BOOL japanese, chinese;
        std::string face;
        BYTE charSet;
        LONG height96, height120; // 8 points, or 9 for the East Asian faces
    } cases[] = {
        {"", "", "en_US.UTF-8", FALSE, FALSE, "MS Sans Serif", 1, -11, -13},
        {"", "", "", FALSE, FALSE, "MS Sans Serif", 1, -11, -13},
        {"", "", "C", FALSE, FALSE, "MS Sans Serif", 1, -11, -13},
        {"", "", "ja_JP.UTF-8", TRUE, FALSE, gothic, 128, -12, -15},
        {"", "", "zh_TW.Big5", FALSE, TRUE, mingliu, 136, -12, -15},
        {"", "", "zh_CN.UTF-8", FALSE, TRUE, mingliu, 136, -12, -15},
        {"ja_JP.eucJP", "", "en_US.UTF-8", TRUE, FALSE, gothic, 128, -12, -15},
        {"", "zh_HK.UTF-8", "en_GB", FALSE, TRUE, mingliu, 136, -12, -15},
        {"", "en_US.UTF-8", "ja_JP.UTF-8", FALSE, FALSE, "MS Sans Serif", 1, -11, -13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll) + "/" + c.lcCtype + "/" + c.lang);
        qlm::test::ScopedEnv env;
        // The first non-empty value in the order LC_ALL, LC_CTYPE, LANG decides, so LC_CTYPE en_US
        // beats LANG ja_JP.
        env.Set("LC_ALL", c.lcAll);
        env.Set("LC_CTYPE", c.lcCtype);
        env.Set("LANG", c.lang);
        EXPECT_EQ(IsJapaneseSystem(), c.japanese);
        EXPECT_EQ(IsChineseSystem(), c.chinese);
        LOGFONT font;
        // A leftover name shows that the call overwrites the face.
        font.lfFaceName = "stale";
        const QImage at96 = Device(96);
        ASSERT_TRUE(CreateLocalizedUiFont(&at96, &font));
        EXPECT_EQ(font.lfFaceName, c.face);
        EXPECT_EQ(font.lfCharSet, c.charSet);
        // Negative heights are character heights in pixels, points * dpi / 72 rounded: 8 points at
        // 96 dpi is 10.67, so -11; 9 points at 120 dpi is -15.
        EXPECT_EQ(font.lfHeight, c.height96);
        EXPECT_EQ(font.lfWidth, 0);
        EXPECT_EQ(font.lfItalic + font.lfUnderline + font.lfStrikeOut, 0);
        if (c.japanese || c.chinese) {
            EXPECT_EQ(font.lfWeight, FW_NORMAL);
            EXPECT_EQ(font.lfPitchAndFamily, 2 | FF_SWISS);
        }
        const QImage at120 = Device(120);
        ASSERT_TRUE(CreateLocalizedUiFont(&at120, &font));
        EXPECT_EQ(font.lfHeight, c.height120);
        // Qt finds a face for it here, at the character height asked for.
        EXPECT_EQ(QFontInfo(qlm::FontFromLogFont(font)).pixelSize(), -c.height120);
    }
    EXPECT_FALSE(CreateLocalizedUiFont(nullptr, nullptr));
}

} // namespace
