// Pictures for a person to look at: the main frame with all its bars (the
// rollover bar shown for the picture) and the about box, as PNG files in
// the build folder's "screenshots".
#include "about_box.h"
#include "afx_prompts.h"
#include "control_bars.h"
#include "app_test_support.h"
#include "command_ids.h"
#include "main_frame.h"
#include "module.h"
#include "q32base.h"
#include "scripted_prompts.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QSet>

namespace {

std::string ShotPath(const char* name) {
    const QString folder = QStringLiteral(QLM_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    return (folder + "/" + name).toStdString();
}

// Every character of the text has a glyph in the widget's font (so it is
// drawn, not shown as a box).
void ExpectDrawable(const QWidget* widget, const QString& text) {
    const QFontMetrics metrics(widget->font());
    for (const uint c : text.toUcs4()) {
        if (c == '&' || c == '\t') continue;
        EXPECT_TRUE(metrics.inFontUcs4(c)) << text.toStdString() << " U+" << std::hex << c;
    }
}

int DistinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    return int(colours.size());
}

TEST(Screenshot, MainFrameAndAboutBox) {
    qlm::test::App();
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    qlm::SetDisplayDepthOverride(24);
    qlm::test::TestSlicerApp app;
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    frame->setGeometry(20, 20, 1024, 700);
    QWidget* rollover = frame->GetControlBar(kBarRollover);
    frame->ShowControlBar(rollover, TRUE, FALSE);
    frame->GetStatusBar()->SetPaneText(2, "x:0120, y:0045");
    qlm::test::ProcessEvents();

    for (QAction* menu : frame->menuBar()->actions()) ExpectDrawable(frame->menuBar(), menu->text());
    ExpectDrawable(frame, QString::fromStdString(qlm::LoadString(10010)));
    ExpectDrawable(frame->GetStatusBar(), QString::fromStdString(qlm::LoadString(59143)));

    frame->UpdateControlBarStates();
    QImage shot = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(DistinctColours(shot), 8);
    // The floating rollover bar is a window of its own: put it into the
    // picture where it floats, with a caption strip of its own.
    const QImage bar = rollover->grab().toImage();
    const QPoint at = rollover->frameGeometry().topLeft() - frame->geometry().topLeft();
    QPainter painter(&shot);
    const int strip = painter.fontMetrics().height() + 4;
    const QRect outline(at.x(), at.y() - strip, bar.width() + 1, bar.height() + strip + 1);
    painter.fillRect(outline, frame->palette().color(QPalette::Window).darker(115));
    painter.drawText(outline.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     rollover->windowTitle());
    painter.drawImage(at, bar);
    painter.setPen(frame->palette().color(QPalette::Shadow));
    painter.drawRect(outline);
    painter.end();
    EXPECT_TRUE(shot.save(QString::fromStdString(ShotPath("main_frame.png"))));

    qlm::about::CAboutDialog about(qlm::GetProgramInstance(), frame);
    about.show();
    qlm::test::ProcessEvents();
    const QImage box = about.grab().toImage();
    EXPECT_GT(DistinctColours(box), 4);
    EXPECT_TRUE(box.save(QString::fromStdString(ShotPath("about_box.png"))));
    about.hide();

    frame->close();
    app.ExitInstance();
    qlm::SetDisplayDepthOverride(0);
    qlm::test::ProcessEvents();
}

} // namespace
