// The help book and the help viewer on the real collection beside the
// program: the Help menu, a missing book, the pop-ups on controls, the pages
// of menu commands, and lmdev's check of the pages on a faulty book.
#include "app_test_support.h"
#include "command_ids.h"
#include "help_catalog.h"
#include "help_viewer.h"
#include "control_bars.h"
#include "control_command.h"
#include "main_frame.h"
#include "open_url_dlg.h"
#include "opti_panel.h"
#include "indexed_option_page.h"
#include "option_page.h"
#include "popup_check.h"
#include "pref_sheet.h"
#include "scripted_prompts.h"
#include "series_dlg.h"
#include "widget_services.h"
#include "test_env.h"
#include "ui_settings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QDir>
#include <QScreen>
#include <QWhatsThis>
#include <QWidget>

#include <cstdlib>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

namespace {

class HelpBookInFrame : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::App();
        const std::string photo = qlm::test::MakePhoto(env.WorkDir());
        ASSERT_TRUE(qlm::test::StartInSlicerMode(app, photo));
        frame = app.GetMainFrame();
        ASSERT_NE(frame, nullptr);
        m_helpFile = HelpFilePath;
        m_popupFile = ContextHelpFilePath;
        qlm::SetHelpService(&viewer);
    }
    void TearDown() override {
        qlm::SetHelpService(nullptr);
        HelpFilePath = m_helpFile;
        ContextHelpFilePath = m_popupFile;
        if (app.GetMainWnd()) app.GetMainWnd()->DestroyWindow();
        app.ExitInstance();
        qlm::test::ProcessEvents();
    }
    // The frame shown in the optimiser mode, with its optimisation panel.
    CDlgOptiProp* ShowOptimisationPanel() {
        frame->resize(1024, 700);
        frame->show();
        if (!frame->ExecuteCommand(kCmdWorkModeFirst + 3)) return nullptr;
        qlm::test::ProcessEvents();
        return GetOptiProp();
    }
    QString Title(const char* style) const {
        qlm::HelpWindow* window = viewer.Window(QString::fromLatin1(style));
        return window && window->Widget()->isVisible() ? window->CurrentTitle() : QString();
    }

    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    qlm::test::TestSlicerApp app;
    CMainFrame* frame = nullptr;
    qlm::HelpViewer viewer;
    std::string m_helpFile, m_popupFile;
};

TEST_F(HelpBookInFrame, HelpMenuOpensItsTopics) {
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(HelpFilePath))) << HelpFilePath;
    const struct {
        UINT command;
        const char* style;
        const char* title;
    } cases[] = {
        {kCmdWhatsNew, ">s", "新增功能"},
        {kCmdGettingStarted, ">defs", "入门"},
        {kCmdHelpFinder, ">s", "Quenra Lumivo Pro 帮助"},
        {kCmdHelpIndex, ">s", "Quenra Lumivo Pro 帮助"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(frame->ExecuteCommand(c.command)) << c.command;
        EXPECT_EQ(Title(c.style), QString::fromUtf8(c.title)) << c.command;
    }
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(HelpBookInFrame, MissingBookIsNamedAndTheMenuIsOff) {
    HelpFilePath = env.WorkDir() + "/gone/lmp.qhc";
    EXPECT_FALSE(frame->ExecuteCommand(kCmdWhatsNew));
    EXPECT_TRUE(prompts.boxes.empty());
    // A topic asked for by a dialog says which file is missing.
    EXPECT_EQ(qlm::WinHelp(nullptr, HelpFilePath + ">s", HELP_CONTEXT, 8030), FALSE);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_NE(prompts.boxes[0].text.find(HelpFilePath), std::string::npos);
}

// A picture of a window, with a pop-up window drawn over it where it lies on
// the screen, in the build's screenshots folder.
bool SaveShot(QWidget* window, QWidget* popup, const char* name) {
    QImage shot = window->grab().toImage();
    if (popup) {
        const QRect over = popup->geometry().translated(-window->geometry().topLeft());
        QImage all(shot.size().expandedTo(QSize(over.right() + 1, over.bottom() + 1)),
                   QImage::Format_ARGB32);
        all.fill(Qt::white);
        QPainter painter(&all);
        painter.drawImage(0, 0, shot);
        painter.drawPixmap(over.topLeft(), popup->grab());
        painter.end();
        shot = all;
    }
    QDir().mkpath(QStringLiteral(QLM_SCREENSHOT_DIR));
    return shot.save(QStringLiteral(QLM_SCREENSHOT_DIR "/") + QString::fromLatin1(name));
}

// The pop-up text of an id in the file beside the program.
QString PopupText(UINT id) {
    const auto texts = qlm::ReadPopupTexts(QString::fromStdString(ContextHelpFilePath));
    const auto it = texts.find(id);
    return it == texts.end() ? QString() : it->second.text;
}

// F1 with the focus on a control of the optimisation panel, and the help
// cursor (Shift+F1) then a click on it, show its pop-up beside it.
TEST_F(HelpBookInFrame, PopupOnTheOptimisationPanel) {
    CDlgOptiProp* panel = ShowOptimisationPanel();
    ASSERT_NE(panel, nullptr);
    qlm::SendCommand(panel->GetWindow(), 9051, qlm::BN_CLICKED, nullptr); // JPEG output
    qlm::test::ProcessEvents();
    QWidget* quality = panel->JpegPage()->Control(9073);
    ASSERT_NE(quality, nullptr);
    ASSERT_FALSE(PopupText(9073).isEmpty());

    QApplication::setActiveWindow(frame);
    quality->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), quality);
    ASSERT_TRUE(frame->ExecuteCommand(kCmdHelp)); // F1
    EXPECT_EQ(viewer.LastPopup(), PopupText(9073));

    viewer.WinHelp(nullptr, ContextHelpFilePath, HELP_QUIT, 0);
    ASSERT_TRUE(frame->ExecuteCommand(kCmdContextHelp)); // Shift+F1
    const QPoint at = quality->mapToGlobal(quality->rect().center());
    ASSERT_EQ(QApplication::widgetAt(at), quality);
    QMouseEvent click(QEvent::MouseButtonPress, quality->rect().center(), at, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(quality, &click);
    EXPECT_EQ(viewer.LastPopup(), PopupText(9073));
    // The pop-up is a window of its own beside the control (it closes on the
    // next events): the picture is the frame with the pop-up drawn over it.
    QWidget* popup = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != frame && w->isVisible() && (w->windowFlags() & Qt::Popup) == Qt::Popup) popup = w;
    ASSERT_NE(popup, nullptr);
    const QRect near = quality->rect().translated(quality->mapToGlobal(QPoint()));
    EXPECT_LT((popup->geometry().center() - near.center()).manhattanLength(), 400);
    EXPECT_TRUE(SaveShot(frame, popup, "help_popup.png"));
}

// Every pop-up the program asks for says what its own control does: none
// is missing, only the label, or a text that fits any control.
TEST_F(HelpBookInFrame, EveryPopupIsItsControlsOwnText) {
    const auto texts = qlm::ReadPopupTexts(QString::fromStdString(ContextHelpFilePath));
    ASSERT_FALSE(texts.empty()) << ContextHelpFilePath;
    const auto problems = qlm::PopupTextProblems(texts);
    for (const HelpUse& use : HelpUses()) {
        if (!use.popup) continue;
        ASSERT_TRUE(texts.count(use.id)) << use.id << " of " << use.table;
        EXPECT_EQ(problems.at(use.id), QString()) << use.id << " of " << use.table;
    }
}

// F1 on controls of the optimisation panel's pages and of the preferences
// sheet shows each control's own text, naming what it sets.
TEST_F(HelpBookInFrame, F1ShowsTheFocusedControlsOwnText) {
    CDlgOptiProp* panel = ShowOptimisationPanel();
    ASSERT_NE(panel, nullptr);
    QApplication::setActiveWindow(frame);
    const struct {
        UINT format; // the panel's format button
        int control;
        const char* words;
    } panelCases[] = {
        {9051, 9073, "JPEG 品质"},   // quality edit of the JPEG page
        {9052, 9061, "颜色数"},      // colours edit of the GIF page
        {9052, 9101, "抖动"},        // dither edit of the GIF page
        {9053, 9068, "Alpha 通道"}, // alpha button of the PNG page
    };
    std::set<QString> shown;
    for (const auto& c : panelCases) {
        qlm::SendCommand(panel->GetWindow(), int(c.format), qlm::BN_CLICKED, nullptr);
        qlm::test::ProcessEvents();
        COptionPage* page = c.format == 9051   ? static_cast<COptionPage*>(panel->JpegPage())
                            : c.format == 9052 ? static_cast<COptionPage*>(panel->GifPage())
                                               : static_cast<COptionPage*>(panel->PngPage());
        QWidget* control = page->Control(c.control);
        ASSERT_NE(control, nullptr) << c.control;
        control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), control) << c.control;
        QWhatsThis::hideText(); // a key press closes the last pop-up
        ASSERT_TRUE(frame->ExecuteCommand(kCmdHelp)) << c.control;
        EXPECT_TRUE(viewer.LastPopup().contains(QString::fromUtf8(c.words)))
            << c.control << ": " << viewer.LastPopup().toStdString();
        shown.insert(viewer.LastPopup());
    }

    // The preferences sheet's general page answers F1 from its own table.
    CPrefPage1 general;
    general.show();
    QApplication::setActiveWindow(&general);
    const struct {
        int control;
        const char* words;
    } pageCases[] = {{1252, "撤消"}, {1257, "高彩色抖动"}, {1420, "默认图像文件夹"}};
    for (const auto& c : pageCases) {
        QWidget* control = nullptr;
        for (QWidget* w : general.findChildren<QWidget*>())
            if (qlm::GetDlgCtrlID(w) == c.control) control = w;
        ASSERT_NE(control, nullptr) << c.control;
        control->setFocus();
        QWhatsThis::hideText();
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(&general, &f1);
        EXPECT_TRUE(viewer.LastPopup().contains(QString::fromUtf8(c.words)))
            << c.control << ": " << viewer.LastPopup().toStdString();
        shown.insert(viewer.LastPopup());
    }
    EXPECT_EQ(shown.size(), std::size(panelCases) + std::size(pageCases));
}

// A dialog's controls: F1 on the focused one, and the right-click menu's
// "这是什么?"; a control without a row shows nothing.
TEST_F(HelpBookInFrame, DialogPopupsFromF1AndTheContextMenu) {
    qlm::SeriesDialogRequest request;
    request.quality = true;
    request.minimum = 10, request.maximum = 90, request.count = 5;
    CSeriesDlg dialog(request, nullptr);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QWidget* minimum = nullptr;
    for (QWidget* w : dialog.findChildren<QWidget*>())
        if (qlm::GetDlgCtrlID(w) == CSeriesDlg::kMinimumId) minimum = w;
    ASSERT_NE(minimum, nullptr);
    minimum->setFocus();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &f1);
    EXPECT_EQ(viewer.LastPopup(), PopupText(14801));
    EXPECT_FALSE(viewer.LastPopup().isEmpty());

    const QPoint at = minimum->mapTo(&dialog, minimum->rect().center());
    QContextMenuEvent right(QContextMenuEvent::Mouse, at, dialog.mapToGlobal(at));
    QApplication::sendEvent(&dialog, &right);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf8("这是什么?"));
    viewer.WinHelp(nullptr, ContextHelpFilePath, HELP_QUIT, 0);
    menu->actions()[0]->trigger();
    menu->close();
    EXPECT_EQ(viewer.LastPopup(), PopupText(14801));
}

// The Help button of a dialog opens the dialog's page in the topic window.
TEST_F(HelpBookInFrame, DialogHelpButtonOpensItsPage) {
    CDlgOpenUrl dialog(nullptr, true);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* help = buttons->button(QDialogButtonBox::Help);
    ASSERT_NE(help, nullptr);
    help->click();
    EXPECT_EQ(Title(">s"), QString::fromUtf8("打开网址对话框"));
    // The contents are built in the background.
    qlm::HelpWindow* window = viewer.Window(QStringLiteral(">s"));
    QDeadlineTimer deadline(10000);
    while (!window->ContentsRows() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GT(window->ContentsRows(), 0);
    qlm::test::ProcessEvents();
    EXPECT_TRUE(SaveShot(window->Widget(), nullptr, "help_window.png"));
}

// Menu commands open pages of their own: distinct titles, and bodies that
// name the command's menu path and key.
TEST_F(HelpBookInFrame, MenuCommandsOpenTheirOwnPages) {
    const struct {
        UINT command;
        const char* title;
        const char* names;
    } cases[] = {
        {kCmdCrop, "剪裁", "Ctrl+K"},
        {kCmdResize, "调整大小", "Ctrl+R"},
        {kCmdPreviewIe, "Internet Explorer", "在浏览器中预览"},
        {kCmdUpdateHtml, "更新 HTML", "Ctrl+U"},
    };
    qlm::HelpBook book(QString::fromStdString(HelpFilePath));
    ASSERT_TRUE(book.IsOpen());
    std::set<QByteArray> bodies;
    for (const auto& c : cases) {
        frame->WinHelp(0x10000 + c.command, HELP_CONTEXT); // F1 on the menu item
        EXPECT_EQ(Title(">defs"), QString::fromUtf8(c.title)) << c.command;
        const QByteArray page = book.PageData(book.TopicUrl(int(c.command)));
        EXPECT_TRUE(page.contains(c.names)) << c.command;
        QByteArray body = page.mid(page.indexOf("</h1>"));
        EXPECT_TRUE(bodies.insert(body).second) << c.command << " repeats another page";
    }
}

// lmdev's check on a small book: the page that only differs from another by
// its title, the short page and the page made mostly of other pages' sentences
// are missing; the whole page is not. The program's own book has none of them.
TEST(HelpPageCheck, FaultyPagesAreMissing) {
    qlm::test::ScopedTestEnv env;
    QProcess check;
    check.start(QStringLiteral(QLM_LMDEV), {QStringLiteral("help"), QStringLiteral("check"),
                                            QStringLiteral(QLM_HELP_FIXTURE)});
    ASSERT_TRUE(check.waitForFinished(60000));
    const QString out = QString::fromUtf8(check.readAllStandardOutput());
    EXPECT_EQ(check.exitCode(), 1) << qPrintable(out);
    const auto line = [&out](const char* page) {
        for (const QString& l : out.split(QLatin1Char('\n')))
            if (l.startsWith(QStringLiteral("page")) && l.contains(QString::fromLatin1(page))) return l;
        return QString();
    };
    EXPECT_TRUE(line("00002.html").contains(QStringLiteral("same as 00001.html"))) << qPrintable(out);
    EXPECT_TRUE(line("00003.html").contains(QStringLiteral("page of 14 words"))) << qPrintable(out);
    EXPECT_TRUE(line("00004.html").contains(QStringLiteral("not repeated"))) << qPrintable(out);
    EXPECT_TRUE(line("0000-index.html").isEmpty()) << qPrintable(out);

    QProcess book;
    book.start(QStringLiteral(QLM_LMDEV), {QStringLiteral("help"), QStringLiteral("check")});
    ASSERT_TRUE(book.waitForFinished(60000));
    for (const QString& l : QString::fromUtf8(book.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (l.startsWith(QStringLiteral("topic")) || l.startsWith(QStringLiteral("page"))) {
            EXPECT_FALSE(l.contains(QStringLiteral("MISSING"))) << qPrintable(l);
        }
    }
}

} // namespace
