// Pictures of the dialog for the record: thumbnails of several kinds of
// files, the details list and the view menu.
#include "image_list_view.h"
#include "q32file.h"
#include "test_application.h"
#include "test_env.h"
#include "visual_open_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace qlm::vo;

// Plug-in numbers start at 1 and run up to and including the count, so 0 is free to mean that the
// format is not there. The test below uses that 0 to leave out its cursor file.
int AniFormat() {
    for (int n = 1; n <= qfFileGetFileFmtNum(); ++n)
        if (qfFileGetFormatModule(n) == "Q32ANI") return n;
    return 0;
}

// A GIF of two 2 x 1 frames (uncompressed codes of a 2-bit table).
std::string TinyGif() {
    // Each piece that holds zero bytes is given with its length, because a string built from a
    // plain literal would end at the first zero.
    std::string g = "GIF89a";
    g += std::string("\x02\x00\x01\x00\x81\x00\x00", 7);
    g += std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 12);
    // The codes are packed from the low bit up: 4 + (1 << 3) + (1 << 6) + (5 << 9) = 0x0A4C gives
    // the bytes 4C 0A of the first frame, and code 2 in place of 1 gives 94 0A.
    for (int f = 0; f < 2; ++f) {
        g += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
        g += std::string("\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00", 10);
        // codes 4 (clear), 1 or 2 twice, 5 (end) at 3 bits each
        g += f == 0 ? std::string("\x02\x02\x4C\x0A\x00", 5) : std::string("\x02\x02\x94\x0A\x00", 5);
    }
    return g + ";";
}

TEST(VisualOpenPictures, ThumbnailsDetailsAndMenu) {
    qlm::test::TestApplication();
    qlm::test::ScopedTestEnv env;
    const std::string folder = env.WorkDir() + "/pictures";
    std::filesystem::create_directories(folder);
    QImage large(1600, 1000, QImage::Format_RGB32);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved.
        QPainter p(&large);
        QLinearGradient gradient(0, 0, 1600, 1000);
        gradient.setColorAt(0, QColor(30, 80, 160));
        gradient.setColorAt(1, QColor(240, 190, 60));
        p.fillRect(large.rect(), gradient);
        p.setBrush(Qt::white);
        p.drawEllipse(QPoint(800, 500), 300, 300);
    }
    ASSERT_TRUE(large.save(QString::fromStdString(folder + "/large photo.jpg"), "JPG"));
    QImage alpha(120, 90, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before the half-transparent ellipse
    // goes on.
    alpha.fill(Qt::transparent);
    {
        QPainter p(&alpha);
        p.setBrush(QColor(200, 30, 30, 180));
        p.drawEllipse(10, 10, 100, 70);
    }
    ASSERT_TRUE(alpha.save(QString::fromStdString(folder + "/alpha.png"), "PNG"));
    ASSERT_TRUE(qlm::test::WriteFileBytes(folder + "/spinner.gif", TinyGif()));
    // The signature is that of a PNG but no valid chunk follows, so the name and the first bytes
    // promise a picture that cannot be decoded.
    ASSERT_TRUE(qlm::test::WriteFileBytes(folder + "/broken.png", "\x89PNG\r\n\x1a\n broken"));
    ASSERT_TRUE(qlm::test::WriteFileBytes(folder + "/readme.txt", "text"));
    // Without the plug-in the folder simply has one file less, and the rest of the test runs as
    // before.
    if (const int ani = AniFormat()) {
        std::vector<QfWriteFrame> frames(2);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            frames[f].info.paletteCount = 256;
            for (int i = 0; i < 256; ++i) {
                // Palette entries are four bytes apart. The third byte is 0 in the first frame and
                // 120 in the second, which is the one difference between the two frames.
                frames[f].info.palette[i * 4] = BYTE(i);
                frames[f].info.palette[i * 4 + 1] = BYTE(255 - i);
                frames[f].info.palette[i * 4 + 2] = BYTE(f * 120);
            }
            frames[f].info.delay = 600;
            frames[f].pixels.resize(32 * 32);
            // The largest index is (31 + 31) * 4 = 248, so the diagonal ramp fits in a byte
            // without wrapping.
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) frames[f].pixels[std::size_t(y * 32 + x)] = BYTE((x + y) * 4);
        }
        EXPECT_EQ(qfFileWriteFrames((folder + "/busy.ani").c_str(), ani, kFioTypePalette256, 32, 32, frames), 1);
    }

    CVisualOpenDlg dialog(kTemplateModeless, nullptr, "", 0, nullptr, 0);
    dialog.SetInitialFolder(folder);
    dialog.SetTitle("Visual Open");
    dialog.SetFlags(kVoMultiSelect | kVoReadOnly | kVoShowHelp);
    ASSERT_TRUE(dialog.Initialize());
    dialog.resize(760, 520);
    dialog.show();
    // Waiting this way keeps the event loop running, so thumbnails handed over through events can
    // arrive. A plain sleep would block them, and grabbing at once could show unfinished items.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Model().AllMade(); }, 20000));
    QApplication::processEvents();
    const QString dir = QString(QLM_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(dialog.grab().save(dir + "/visual_open_thumbnails.png"));
    // This is a lower bound because the number of files depends on whether busy.ani could be
    // written.
    EXPECT_GE(dialog.Model().Count(), 4);

    dialog.OnViewCommand(kCmdList);
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(dir + "/visual_open_details.png"));

    // popup() returns at once, where exec() would block the test until the menu closed. The menu
    // is a window of its own and so is grabbed separately from the dialog.
    dialog.ViewMenu()->popup(dialog.mapToGlobal(QPoint(200, 40)));
    QApplication::processEvents();
    EXPECT_TRUE(dialog.ViewMenu()->grab().save(dir + "/visual_open_menu.png"));
    dialog.ViewMenu()->hide();
}

// The dialog speaks the program's language: its labels, buttons, tips and
// menu come from its own table in Chinese; the tree has room for names.
TEST(VisualOpenPictures, ControlsInChinese) {
    qlm::test::TestApplication();
    qlm::test::ScopedTestEnv env;
    CVisualOpenDlg dialog(kTemplateModeless, nullptr, "", 0, nullptr, 0);
    dialog.SetInitialFolder(env.WorkDir());
    dialog.SetFlags(kVoReadOnly | kVoShowHelp);
    ASSERT_TRUE(dialog.Initialize());
    dialog.show();
    QApplication::processEvents();
    QStringList texts;
    // The search goes through all levels of child widgets, so labels inside nested panels are
    // collected too.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
    // Both text and tip are taken, so a button that shows just an icon is still checked through
    // its tip.
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip();
    for (const QAction* action : dialog.ViewMenu()->actions()) texts << action->text();
    // The list is searched for whole strings, so each entry must be spelled exactly as the control
    // would show it, with its ampersand.
    for (const char* english : {"File &name:", "Files of &type:", "&Open", "Cancel", "&Help",
                                "Open &as read-only", "Up One Level", "Thumbnail", "By Name"})
        EXPECT_FALSE(texts.contains(QString::fromUtf8(english))) << english;
    // The checks above would also pass if the controls had no text at all; these two prove that
    // Chinese text is really there.
    EXPECT_TRUE(texts.contains(QString::fromUtf8("文件名(&N):")));
    EXPECT_TRUE(texts.contains(QString::fromUtf8("取消")));
    // The first pane of the splitter holds the tree. Its width means something only because the
    // dialog has been shown and laid out by now.
    const QWidget* tree = dialog.findChild<QSplitter*>()->widget(0);
    EXPECT_GE(tree->width(), 200);
    const QString dir = QString(QLM_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(dialog.grab().save(dir + "/visual_open_chinese.png"));
}

} // namespace
