/*
 * Checks the About box from the texts it is built of up to the exported calls that show it. The
 * first four tests work on plain values: the version line, the product block, the font specs and
 * the placement on the screen. The last two call App() first, because widgets and pixmaps need a
 * QApplication, and then build the dialog directly and through the exports. These two share the
 * application's window icon, so each one clears it again at its end.
 */
#include "about_box.h"
#include "qlmabout.h"
#include "test_application.h"

#include "q32cfg.h"
#include "widget_services.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace qlm::about;

QApplication& App() {
    return qlm::test::TestApplication();
}

// A white square on blue, drawn in memory so that the test needs no image file. QPixmap needs the
// application object, so App() has to be called before.
QIcon TestIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x1E, 0x5A, 0xB4));
    QPainter p(&pixmap);
    p.fillRect(6, 6, 20, 20, Qt::white);
    return QIcon(pixmap);
}

using qlm::test::OnModal;

TEST(AboutTexts, VersionLineGetsTheMakerInFrontOnlyWhenNeeded) {
    struct Case {
        const char* name;
        const char* second;
        const char* line;
    } cases[] = {
        {"Quenra Lumivo Pro", "Quenra", "Quenra Lumivo Pro, Version 3.0  "},
        {"Lumivo Pro", "Quenra", "Quenra Lumivo Pro, Version 3.0  "},
        {"流光", "Quenra", "Quenra 流光, Version 3.0  "},
        {"", "Quenra", ", Version 3.0  "},
    };
    for (const Case& c : cases) {
        const ProductTexts product{c.name, c.second, "3.0", ""};
        // The two blanks at the end of each expected line are the one in the format and the " "
        // passed for the last %s. A name that already starts with the maker gets no second one,
        // and an empty name gets none at all.
        EXPECT_EQ(VersionLine("%s, Version %s %s", product, " "), c.line) << c.name;
    }
}

TEST(AboutTexts, ProductBlockFromTheConfigurationLibrary) {
    BYTE block[kProductBlockSize];
    // A buffer one byte too small is refused with 0; the exact size is accepted.
    EXPECT_EQ(q32CfgGetProductInfo(nullptr, nullptr, kProductBlockSize - 1, block), 0);
    ASSERT_EQ(q32CfgGetProductInfo(nullptr, nullptr, kProductBlockSize, block), 1);
    const ProductTexts t = ReadProductBlock(block);
    EXPECT_EQ(t.name, "Quenra Lumivo Pro");
    EXPECT_EQ(t.secondName, "Quenra");
    EXPECT_EQ(t.version, "3.0");
    EXPECT_EQ(t.line, "本程序依 GNU 通用公共许可证第 3 版或更高版本发布。");

    // Fields without their NUL end at the next field.
    std::memset(block, 'A', sizeof block);
    // With every byte an 'A' there is no NUL to stop at, so the lengths below are the full widths
    // of the fields.
    const ProductTexts full = ReadProductBlock(block);
    EXPECT_EQ(full.name.size(), 64u);
    EXPECT_EQ(full.version.size(), 32u);
    EXPECT_EQ(full.line.size(), 640u);
}

TEST(AboutTexts, FontSpecsFollowTheScreenResolution) {
    struct Case {
        UINT id;
        int dpi;
        LONG height;
        LONG weight;
    } cases[] = {
        {10203, 96, -10, FW_NORMAL}, {10204, 96, -8, FW_NORMAL}, {10205, 96, -10, FW_BOLD},
        {10203, 72, -8, FW_NORMAL},  {10204, 72, -6, FW_NORMAL}, {10203, 120, -13, FW_NORMAL},
    };
    // The heights fit points * dpi / 72 with the fraction dropped: 8 points give 10.67, so -10, at
    // 96 dpi and 13.33, so -13, at 120. The minus sign asks for character height rather than cell
    // height.
    for (const Case& c : cases) {
        LOGFONT lf;
        ASSERT_EQ(LoadFontSpec(&lf, c.id, c.dpi), 1);
        EXPECT_EQ(lf.lfHeight, c.height) << c.id << " at " << c.dpi;
        EXPECT_EQ(lf.lfWeight, c.weight);
        EXPECT_EQ(lf.lfFaceName, "MS Sans Serif");
        EXPECT_EQ(lf.lfPitchAndFamily, 34);
        EXPECT_EQ(lf.lfCharSet, 0);
    }
    LOGFONT lf;
    // A value other than 0 shows that an unknown id clears the structure's height instead of
    // leaving it as it was.
    lf.lfHeight = 5;
    EXPECT_EQ(LoadFontSpec(&lf, 4242, 96), 0);
    EXPECT_EQ(lf.lfHeight, 0);
}

TEST(AboutPlacement, BoxStaysOnTheScreen) {
    const RECT screen{0, 0, 1024, 768};
    const SIZE box{450, 230};
    struct Case {
        RECT parent;
        POINT at;
    } cases[] = {
        {{0, 0, 1024, 768}, {287, 269}},     // centred
        {{900, 700, 1100, 800}, {574, 538}}, // near the right and bottom edges
        {{-200, -100, 0, 0}, {0, 0}},        // beyond the top-left corner
    };
    // The first box is centred at (1024 - 450) / 2 = 287 and (768 - 230) / 2 = 269. The second
    // would start at 775, 635 and is pulled back to 1024 - 450 = 574 and 768 - 230 = 538. The
    // third would start at -325, -165 and is moved to 0, 0.
    for (const Case& c : cases) {
        const POINT at = CenterWindowOnParent(box, c.parent, screen);
        EXPECT_EQ(at.x, c.at.x);
        EXPECT_EQ(at.y, c.at.y);
        EXPECT_GE(at.x, 0);
        EXPECT_LE(at.x + box.cx, screen.right);
        EXPECT_LE(at.y + box.cy, screen.bottom);
    }
}

TEST(AboutBox, ShowsTheProductAndLeavesAPicture) {
    App();
    // Set before the dialog is built, which HasIcon below relies on.
    QApplication::setWindowIcon(TestIcon());
    CAboutDialog dialog(qlm::GetProgramInstance(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), "About Quenra Lumivo Pro");
    ASSERT_NE(dialog.Control(201), nullptr);
    EXPECT_EQ(dialog.Control(201)->text(), "Quenra Lumivo Pro, Version 3.0  ");
    EXPECT_EQ(dialog.Control(205)->text(),
              QString::fromUtf8("本程序依 GNU 通用公共许可证第 3 版或更高版本发布。"));
    EXPECT_TRUE(dialog.Control(207)->text().contains("Quenra Lumivo Pro"));
    EXPECT_TRUE(dialog.Control(207)->font().italic());
    EXPECT_TRUE(dialog.Control(201)->font().bold());
    EXPECT_FALSE(dialog.Control(208)->text().isEmpty());
    EXPECT_TRUE(dialog.HasIcon());

    // Chinese characters are drawn as glyphs: two different words of the
    // same length would give the same picture if they came out as boxes.
    auto draw = [&](const char* text) {
        QLabel label(QString::fromUtf8(text));
        label.setFont(dialog.Control(208)->font());
        return label.grab().toImage();
    };
    // Both words have four characters, so only real glyphs can make the pictures differ.
    EXPECT_NE(draw("工作颜色"), draw("版权所有"));

    dialog.show();
    const QString dir = QString(QLM_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QImage picture = dialog.grab().toImage();
    EXPECT_GT(picture.width(), 300);
    EXPECT_TRUE(picture.save(dir + "/about_box.png"));
    // The next test expects a call without an icon to return 0, so this one must not stay set.
    QApplication::setWindowIcon(QIcon());
}

TEST(AboutExports, ShowModallyAndEndOnEveryCommand) {
    App();
    EXPECT_EQ(InitAboutDll(), 1);
    QWidget frame;
    frame.setGeometry(100, 100, 600, 400);
    frame.show();
    const HWND handle = qlm::HwndFromWidget(&frame);

    QString title;
    QWidget* parent = nullptr;
    // Has to be arranged before the export is called, because the call returns only after the box
    // has ended. The callback notes the title and parent first, while the box still exists.
    OnModal([&](QWidget* box) {
        title = box->windowTitle();
        parent = box->parentWidget();
        box->close(); // closing ends it like OK
    });
    // A library has no icon of its own here.
    EXPECT_EQ(
        nxAboutBox(qlm::GetModuleHandleOf(reinterpret_cast<const void*>(&InitAboutDll)), handle),
        0);
    EXPECT_EQ(title, "About Quenra Lumivo Pro");
    // The handle passed in must lead back to the same widget as the box's parent.
    EXPECT_EQ(parent, &frame);

    QApplication::setWindowIcon(TestIcon());
    // Ends the box through its accept slot, called by name because the callback knows it only as a
    // QWidget.
    OnModal([](QWidget* box) { QMetaObject::invokeMethod(box, "accept"); });
    EXPECT_EQ(ShowAboutBox(handle), 1); // the program's icon was shown and released
    QApplication::setWindowIcon(QIcon());
}

} // namespace
