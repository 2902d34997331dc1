/*
 * Checks two controls by their measurements and by pictures grabbed from them: a combo box whose
 * list may grow wider than itself, and a tab control with its own fonts, sizes and colours.
 * Expected sizes are computed from font metrics or compared with each other, so the tests don't
 * depend on the fonts installed.
 */
#include "auto_width_combo.h"
#include "owner_draw_tab_ctrl.h"

#include "controls_test_support.h"
#include "sys_colors.h"

#include <QAbstractItemView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using qlm::test::App;

TEST(AutoWidthCombo, LongItemWidensTheListNotTheCombo) {
    App();
    struct Case {
        const char* name;
        QStringList items;
        bool widens;
    } cases[] = {
        {"all fit", {"GIF", "PNG"}, false},
        {"one long", {"GIF", QString(60, 'W')}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        auto* combo = new CAutoWidthCombo(&parent, 9077);
        combo->addItems(c.items);
        // With the width fixed, a long item can only widen the list.
        combo->setFixedWidth(120);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        combo->showPopup();
        EXPECT_EQ(combo->width(), 120);
        if (c.widens) {
            EXPECT_EQ(combo->GetDroppedWidth(), combo->NeededDropWidth());
            EXPECT_GT(combo->GetDroppedWidth(), 120);
            // The view may be wider than needed but never narrower, or the long item would be cut.
            EXPECT_GE(combo->view()->width(), combo->NeededDropWidth());
        } else {
            EXPECT_EQ(combo->GetDroppedWidth(), 120);
        }
        combo->hidePopup();
    }
}

TEST(AutoWidthCombo, ScrollBarCountsWhenItemsDoNotFit) {
    App();
    CAutoWidthCombo combo;
    combo.setMaxVisibleItems(3);
    combo.addItems({"a", "b", "c"});
    const int fitting = combo.NeededDropWidth();
    // Three rows are visible, so the fourth item brings the scroll bar. It is one letter like the
    // others, which leaves the bar as the reason for the extra width.
    combo.addItem("d");
    EXPECT_GT(combo.NeededDropWidth(), fitting);
}

TEST(AutoWidthCombo, HeaderIsShownWhileNothingIsSelected) {
    App();
    CAutoWidthCombo combo;
    combo.addItems({"one", "two"});
    // Filling an empty combo selects its first item, and the header is drawn only without a
    // selection.
    combo.setCurrentIndex(-1);
    combo.resize(120, 24);
    const QImage plain = combo.grab().toImage();
    combo.SetHeaderText("Presets");
    EXPECT_NE(combo.grab().toImage(), plain);
    combo.setCurrentIndex(0);
    const QImage selected = combo.grab().toImage();
    combo.SetHeaderText("Other");
    EXPECT_EQ(combo.grab().toImage(), selected);
}

TEST(OwnerDrawTabCtrl, SecondSetFontsKeepsTheFontsButTakesTheSize) {
    App();
    COwnerDrawTabCtrl tabs;
    LOGFONT first;
    first.lfHeight = -12;
    first.lfWeight = FW_BOLD;
    LOGFONT second;
    second.lfHeight = -20;
    EXPECT_TRUE(tabs.SetFonts(10, &first, nullptr));
    // Fonts are taken once: the call returns false and keeps the first height of -12, and the
    // selected font stays null although one is offered now. The size value still changes to 20.
    EXPECT_FALSE(tabs.SetFonts(20, &second, &second));
    EXPECT_EQ(tabs.GetSizeValue(), 20);
    ASSERT_NE(tabs.GetNormalFont(), nullptr);
    EXPECT_EQ(tabs.GetNormalFont()->lfHeight, -12);
    EXPECT_EQ(tabs.GetSelectedFont(), nullptr);
    const QFontMetrics metrics(qlm::FontFromLogFont(first));
    // Integer arithmetic, multiplied before dividing: a font height of 16 gives 80 / 3 = 26.
    EXPECT_EQ(tabs.ItemSize(), QSize(20 * metrics.averageCharWidth(), metrics.height() * 5 / 3));
    tabs.addTab("Slicer");
    tabs.addTab("JavaScript");
    EXPECT_EQ(tabs.tabRect(1).size(), tabs.ItemSize());
}

TEST(OwnerDrawTabCtrl, ColoursFollowTheDesktopScheme) {
    App();
    COwnerDrawTabCtrl tabs;
    EXPECT_EQ(tabs.GetFaceColor(true), qlm::GetSysColor(COLOR_BTNHIGHLIGHT));
    // The normal colour comes first, the selected one second.
    tabs.SetFaceColors(RGB(1, 2, 3), RGB(4, 5, 6));
    tabs.SetTextColors(RGB(7, 8, 9), RGB(10, 11, 12));
    EXPECT_EQ(tabs.GetTextColor(true), RGB(10, 11, 12));
    tabs.resize(300, 30);
    tabs.addTab("Slicer");
    tabs.addTab("Optimizer");
    tabs.setCurrentIndex(0);
    const QImage picture = tabs.grab().toImage();
    const QPoint inSelected = tabs.tabRect(0).topLeft() + QPoint(4, 4);
    EXPECT_EQ(picture.pixelColor(inSelected), QColor(4, 5, 6));

    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow.
    const QPalette saved = QApplication::palette();
    QPalette changed = saved;
    changed.setColor(QPalette::Button, QColor(90, 91, 92));
    QApplication::setPalette(changed);
    qlm::test::Flush();
    // A palette change replaces the colours set by hand above. The selected face is then
    // COLOR_HIGHLIGHT, not the COLOR_BTNHIGHLIGHT of a new control.
    EXPECT_EQ(tabs.GetFaceColor(false), RGB(90, 91, 92));
    EXPECT_EQ(tabs.GetFaceColor(true), qlm::GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(tabs.GetTextColor(true), qlm::GetSysColor(COLOR_HIGHLIGHTTEXT));
    QApplication::setPalette(saved);
}

} // namespace
