// The property block, the property sheet and the icon chooser.
#include "fio_test_support.h"

#include "ani_dialogs.h"
#include "global_memory.h"
#include "private_profile.h"
#include "test_application.h"

#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

using namespace qlm::test;

namespace {

// Describes a cursor of one 256-colour icon, side x side pixels that all hold index 4, with the
// title and author the tests below look for. The handle is 0 on failure; otherwise it is released
// with q32FileFreeFileData.
HGLOBAL Cursor(const ScopedTestEnv& env, int side = 32) {
    TestAni ani;
    TestIcon icon;
    icon.width = icon.height = side;
    icon.palette = TestPalette(256);
    icon.pixels.assign(std::size_t(side * side), 4);
    ani.icons = {icon};
    ani.title = "Busy";
    ani.author = "Studio";
    return Describe(WriteWork(env, "c.ani", MakeAni(ani)));
}

// The folder is made first because QPixmap::save does not create one. The result of save is not
// looked at, so a picture that cannot be written does not fail the test.
void SaveShot(QWidget& w, const char* name) {
    QDir().mkpath(QLM_SCREENSHOT_DIR);
    w.grab().save(QString(QLM_SCREENSHOT_DIR) + "/" + name);
}

// Gives an empty text when the sheet has no label of that name, so a missing control shows up as a
// failed comparison instead of a null pointer.
QString LabelText(QWidget& w, const char* name) {
    auto* label = w.findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

} // namespace

TEST(AniProperties, BlockHoldsAuthorAndTitleOnce) {
    ScopedTestEnv env;
    const HGLOBAL h = Cursor(env);
    ASSERT_NE(h, 0u);
    HGLOBAL first = 0, second = 0;
    ASSERT_EQ(qfeGetProperty(h, &first), 1);
    ASSERT_EQ(qfeGetProperty(h, &second), 1);
    // The same handle twice shows that the block is made on the first request and then kept with
    // the description, which also frees it.
    EXPECT_EQ(first, second);
    {
        // The guard lives only in this inner block: the lock has to be gone before
        // q32FileFreeFileData frees the memory under it.
        qlm::GlobalLockGuard lock(first);
        const auto* block = reinterpret_cast<const FioPropertyBlock*>(lock.Data());
        EXPECT_EQ(block->headerSize, 88u);
        EXPECT_EQ(block->count, 2u);
        EXPECT_EQ(block->entries[0].id, 100);
        EXPECT_STREQ(block->entries[0].text, "Studio");
        // The length counts the closing NUL: six letters of "Studio" and one more.
        EXPECT_EQ(block->entries[0].length, 7u);
        EXPECT_EQ(block->entries[1].id, 103);
        EXPECT_STREQ(block->entries[1].text, "Busy");
        EXPECT_EQ(block->entries[1].entrySize, 80u);
    }
    EXPECT_EQ(qfeSetProperty(h, first), 0);
    q32FileFreeFileData(h); // frees the block and its texts
}

TEST(AniProperties, GeneralPageTexts) {
    ScopedTestEnv env;
    const HGLOBAL h = Cursor(env);
    ASSERT_NE(h, 0u);
    qlm::GlobalLockGuard lock(h);
    BYTE* b = lock.Data();
    // The flag chooses metric units and the last argument is the separator between thousands. 96
    // pixels an inch are 96 / 2.54 = 37.8 a centimetre, shown as 38 further down.
    ani::GeneralTexts t = ani::MakeGeneralTexts(b, false, ",");
    EXPECT_EQ(t.resolution, "96 像素/英寸");
    EXPECT_EQ(t.type, "256 色");
    EXPECT_EQ(t.width, "32 像素");
    EXPECT_EQ(t.readable, "是");
    EXPECT_EQ(ani::MakeGeneralTexts(b, true, ",").resolution, "38 像素/厘米");
    // Overwrites the size in the locked description to reach both forms of the image size without
    // large files. At 8 bits, 400 x 253 gives 101,200 bytes, still written out; 400 x 254 gives
    // 101,600, which is shown as 101,600 / 1024 = 99 KB.
    FioSetLong(b, fio::kWidth, 400);
    FioSetLong(b, fio::kHeight, 253);
    EXPECT_EQ(ani::MakeGeneralTexts(b, false, ",").imageSize, "101,200 字节");
    FioSetLong(b, fio::kHeight, 254);
    EXPECT_EQ(ani::MakeGeneralTexts(b, false, ",").imageSize, "99 KB");
}

TEST(AniProperties, SheetShowsBothPagesAndFollowsTheLocale) {
    ScopedTestEnv env;
    TestApplication();
    const HGLOBAL h = Cursor(env);
    ASSERT_NE(h, 0u);
    {
        ani::PropertySheet sheet(nullptr, h, 0, nullptr);
        EXPECT_EQ(sheet.windowTitle(), "属性");
        ASSERT_EQ(sheet.Tabs()->count(), 2);
        EXPECT_EQ(sheet.Tabs()->tabText(0), "常规");
        EXPECT_EQ(LabelText(sheet, "ctl124"), "96 像素/英寸");
        EXPECT_EQ(LabelText(sheet, "ctl127"), "Animation Cursor");
        auto* title = sheet.findChild<QLineEdit*>("ctl121");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), "Busy");
        EXPECT_TRUE(title->isReadOnly());
        auto* buttons = sheet.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(buttons->buttons().size(), 1); // OK alone
        sheet.resize(380, 380);
        sheet.show();
        SaveShot(sheet, "ani_properties.png");
    }
    // The sheet takes its unit from the default locale while it is built, so the locale has to
    // change before the second sheet is constructed.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ani::PropertySheet metric(nullptr, h, 0, nullptr);
    EXPECT_EQ(LabelText(metric, "ctl124"), "38 像素/厘米");
    // The default locale belongs to the whole process; without this line later tests would run
    // with the German one.
    QLocale::setDefault(QLocale::c());
    // Through the export: OK closes it with 1.
    OnModal([](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
    // The call returns only after the sheet has closed, so the closing action has to be registered
    // with OnModal beforehand.
    EXPECT_EQ(qfeShowProperty(nullptr, h, 0, nullptr, 0), 1);
    q32FileFreeFileData(h);
}

TEST(AniIconChooser, ClickMakesCurrentAndOkOrCancelWriteTheIni) {
    ScopedTestEnv env;
    TestApplication();
    std::vector<TestIcon> icons;
    for (int i = 0; i < 5; ++i) {
        TestIcon icon;
        icon.palette = TestPalette(256);
        // Index 1, which fills the icon, runs from (0, 0, 200) for icon 0 to (200, 0, 40) for icon
        // 4. None of them is pure red, the colour the frame check below looks for.
        icon.palette[1] = {BYTE(50 * i), 0, BYTE(200 - 40 * i)};
        icon.pixels.assign(32 * 32, 1);
        icons.push_back(icon);
    }
    const std::string path = WriteWork(env, "five.ico", MakeIconFile(icons));
    const std::string ini = env.WorkDir() + "/chooser.ini";
    // An entry in another section, to show that saving the choice leaves the rest of the file
    // alone.
    WritePrivateProfileString("Other", "Keep", "1", ini.c_str());
    // The order matters: OK leaves Entry at 3, so the cancelled round has to write its starting
    // choice 0 over it and cannot pass by writing nothing.
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        const int fd = ::open(path.c_str(), O_RDONLY);
        // The chooser fills these with the places of the icons. The vector is declared before the
        // chooser and so outlives it.
        std::vector<RECT> rects(5);
        AniIconChooserRecord record;
        record.iconFile = fd;
        record.count = 5;
        record.chosen = 0;
        record.rects = rects.data();
        record.fileName = "five.ico";
        record.iniPath = ini.c_str();
        ani::IconChooser chooser(nullptr, &record);
        chooser.resize(420, 160);
        chooser.show();
        // The places in rects are read and clicked below, so the window has to be on the screen
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        const RECT r = rects[3];
        ASSERT_GT(r.right, r.left);
        QTest::mouseClick(chooser.Box(), Qt::LeftButton, {},
                          QPoint(int(r.left + r.right) / 2, int(r.top + r.bottom) / 2));
        EXPECT_EQ(chooser.Current(), 3);
        EXPECT_EQ(chooser.ScrollBar()->value(), 3);
        const QImage shot = chooser.Box()->grab().toImage();
        // Two pixels left of an icon lies its frame: red around the clicked icon 3, and no longer
        // red around icon 0, the starting choice.
        EXPECT_EQ(shot.pixelColor(int(r.left) - 2, int(r.top + r.bottom) / 2), QColor(Qt::red));
        EXPECT_NE(shot.pixelColor(int(rects[0].left) - 2, int(rects[0].top + 5)), QColor(Qt::red));
        if (ok) {
            SaveShot(chooser, "ani_icon_chooser.png");
            chooser.accept();
        } else {
            chooser.reject();
        }
        ::close(fd);
        EXPECT_EQ(chooser.result(), ok ? QDialog::Accepted : QDialog::Rejected);
        // The section is asked for as "icon" and found as "ICON", so the lookup ignores case.
        EXPECT_EQ(qlm::GetProfileText("icon", "name", "", ini), "five.ico");
        // A missing entry would give the default -1, which as an unsigned number matches neither 3
        // nor 0.
        EXPECT_EQ(GetPrivateProfileInt("ICON", "Entry", -1, ini.c_str()), ok ? 3u : 0u);
        EXPECT_EQ(record.chosen, ok ? 3 : 0);
    }
    EXPECT_EQ(qlm::GetProfileSectionNames(ini), (std::vector<std::string>{"Other", "ICON"}));

    // The dialog procedure runs the same chooser modally.
    AniIconChooserRecord record;
    // This record has no place array and no ini path, and nothing is clicked: accepting must keep
    // the starting choice 2.
    record.iconFile = ::open(path.c_str(), O_RDONLY);
    record.count = 5;
    record.chosen = 2;
    OnModal([](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
    EXPECT_EQ(ViewIconProc(nullptr, kAniRunIconChooser, 0, reinterpret_cast<std::intptr_t>(&record)), 1);
    EXPECT_EQ(record.chosen, 2);
    // A different message, sent without a window or a record, is answered with 0.
    EXPECT_EQ(ViewIconProc(nullptr, 0x0111, 0, 0), 0);
    ::close(record.iconFile);
}
