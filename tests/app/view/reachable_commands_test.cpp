// Commands reached from the menus and right-click menus of the running
// program: each in its place, with its prompt, tool tip and help topic, and
// doing its work when chosen.
#include "afx_prompts.h"
#include "browsers.h"
#include "cmd_target.h"
#include "control_bars.h"
#include "dlg_optimizer.h"
#include "main_frame.h"
#include "option_blocks.h"
#include "prefer_settings.h"
#include "program_steps.h"
#include "resource_set.h"
#include "slice_line_mgr.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "ui_settings.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <sys/stat.h>

#include <tuple>

namespace qlm::test {
namespace {

// The non-separator items of a menu, as command ids (0 for a sub-menu).
std::vector<UINT> Ids(QMenu* menu) {
    std::vector<UINT> ids;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) ids.push_back(action->property("qlmCommand").toUInt());
    return ids;
}

// The menu-bar item of the command: its menu's title and the command before it.
struct Place {
    std::string menu;
    UINT before = 0;
};

Place PlaceOf(CMainFrame* frame, UINT id) {
    const auto actions = frame->FindMenuActions(id);
    if (actions.size() != 1) return {};
    auto* menu = qobject_cast<QMenu*>(actions[0]->parent());
    if (!menu) return {};
    const std::vector<UINT> ids = Ids(menu);
    const auto at = std::find(ids.begin(), ids.end(), id);
    return {menu->title().toStdString(), at == ids.begin() ? 0u : *(at - 1)};
}

bool Contains(const std::vector<UINT>& ids, UINT id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool Enabled(CMainFrame* frame, UINT id) { return QueryCommandUi(*frame, id).IsEnabled(); }

using ReachableCommands = ProgramFixture;

TEST_F(ReachableCommands, MenuItemsSitInTheirMenusWithPromptTipAndTopic) {
    ASSERT_NE(Start(), nullptr);
    struct Case {
        UINT id;
        const char* menu;
        UINT before;
        const char* tip;
    };
    for (const Case c : {Case{32913, "文件(&F)", kCmdOrganizeFavorites, "保存至收藏夹"},
                         Case{32851, "在浏览器中预览(&W)", 0, "默认浏览器"},
                         Case{32852, "在浏览器中预览(&W)", 32851, "系统默认浏览器"},
                         Case{32987, "查看(&V)", kCmdFullScreenPreview, "绝对位置"},
                         Case{32960, "图像(&I)", kCmdLoadImage, "吸附单元格为图像大小"},
                         Case{32965, "图像(&I)", 32960, "使用原始设置进行优化"}}) {
        const Place place = PlaceOf(frame, c.id);
        EXPECT_EQ(place.menu, c.menu) << c.id;
        EXPECT_EQ(place.before, c.before) << c.id;
        EXPECT_EQ(qlm::CommandToolTip(c.id), c.tip) << c.id;
        const std::string entry = qlm::LoadString(c.id);
        EXPECT_EQ(frame->GetMessageString(c.id), entry.substr(0, entry.find('\n'))) << c.id;
        int kind = 0;
        EXPECT_GE(GetHelpTopicForId(c.id, &kind, 0, 0), 0) << c.id;
    }

    // With an image: the previews and the absolute positions are enabled;
    // the optimiser's command only in its mode; the snap only for a cell
    // that shows an outside image.
    EXPECT_TRUE(Enabled(frame, 32851));
    EXPECT_TRUE(Enabled(frame, 32852));
    EXPECT_FALSE(Enabled(frame, 32960));
    EXPECT_FALSE(Enabled(frame, 32965));
    const DWORD flags = PreferFlags;
    frame->FindMenuActions(32987)[0]->trigger();
    EXPECT_EQ(PreferFlags ^ flags, DWORD(0x8));
    EXPECT_EQ(QueryCommandUi(*frame, 32987).GetCheck(), (PreferFlags & 0x8) ? 1 : 0);
    frame->FindMenuActions(32987)[0]->trigger();
    EXPECT_EQ(PreferFlags, flags);
}

TEST_F(ReachableCommands, RightClickMenusOfTheSlicerAndTheOptimiser) {
    ASSERT_NE(Start(), nullptr);
    CQSlicerView* view = frame->GetSlicerView();
    ASSERT_TRUE(frame->OnContextMenu(view, view->mapToGlobal(QPoint(20, 20))));
    ASSERT_NE(frame->GetOpenContextMenu(), nullptr);
    EXPECT_TRUE(Contains(Ids(frame->GetOpenContextMenu()), 32960));
    frame->GetOpenContextMenu()->close();

    // In the Optimizer the photo (a PNG) goes back to PNG from the optimised
    // pane's menu and from 图像.
    ASSERT_TRUE(frame->ExecuteCommand(kCmdWorkModeFirst + 3));
    QCoreApplication::processEvents();
    CDlgOptimizer* pane = view->Optimizer();
    ASSERT_TRUE(pane->IsShown());
    QMenu* menu = frame->BuildPopupMenu(kMenuContext, 4);
    ASSERT_NE(menu, nullptr);
    const auto items = menu->actions();
    const auto original = std::find_if(items.begin(), items.end(), [](QAction* a) {
        return a->property("qlmCommand").toUInt() == 32965;
    });
    ASSERT_NE(original, items.end());
    constexpr int kPng = 2; // the photo's own format
    ASSERT_NE(pane->GetCurrentCellOpti(), nullptr);
    const JpegOptions jpeg = pane->GetCurrentCellOpti()->jpegOptions;
    ASSERT_TRUE(pane->SetJpegOptions(&jpeg, 0));
    ASSERT_EQ(pane->GetCurrentFormat(), 0);
    EXPECT_TRUE(Enabled(frame, 32965));
    (*original)->trigger();
    EXPECT_EQ(pane->GetCurrentFormat(), kPng);
    menu->close();
    ASSERT_TRUE(pane->SetJpegOptions(&jpeg, 0));
    frame->FindMenuActions(32965)[0]->trigger();
    EXPECT_EQ(pane->GetCurrentFormat(), kPng);
}

// The custom browser's button takes its program's icon after the
// preferences name it: the icon of the desktop entry that runs it, else the
// theme's icon of its name; a program without one gives the button its own
// picture back, and a file that is not there leaves the button as it is.
TEST_F(ReachableCommands, CustomBrowserButtonShowsTheProgramsIcon) {
    const std::string theme = env.WorkDir() + "/icons/probe";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(theme + "/16x16/apps")));
    ASSERT_TRUE(WriteFileBytes(theme + "/index.theme",
                               "[Icon Theme]\nName=probe\nDirectories=16x16/apps\n\n"
                               "[16x16/apps]\nSize=16\n"));
    const auto picture = [](const std::string& path, QColor colour) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        return image.save(QString::fromStdString(path));
    };
    ASSERT_TRUE(picture(theme + "/16x16/apps/mybrowser.png", Qt::red));
    ASSERT_TRUE(picture(env.WorkDir() + "/blue.png", Qt::blue));
    const QStringList paths = QIcon::themeSearchPaths();
    const QString name = QIcon::themeName();
    QIcon::setThemeSearchPaths({QString::fromStdString(env.WorkDir() + "/icons")});
    QIcon::setThemeName(QStringLiteral("probe"));
    const std::string bin = env.WorkDir() + "/bin";
    const std::string apps = env.WorkDir() + "/data/applications";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bin)));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(apps)));
    ScopedEnv vars;
    vars.Set("PATH", bin);
    vars.Set("XDG_DATA_HOME", env.WorkDir() + "/data");
    vars.Set("XDG_DATA_DIRS", env.WorkDir() + "/none");
    for (const char* program : {"mybrowser", "plain", "surfer"}) {
        ASSERT_TRUE(WriteFileBytes(bin + "/" + program, "#!/bin/sh\n"));
        ASSERT_EQ(chmod((bin + "/" + program).c_str(), 0755), 0);
    }
    ASSERT_TRUE(WriteFileBytes(apps + "/surfer.desktop", "[Desktop Entry]\nExec=surfer %u\nIcon=" +
                                                             env.WorkDir() + "/blue.png\n"));

    ASSERT_NE(Start(), nullptr);
    QAction* button = frame->GetStandardToolbar()->GetButton(kCmdPreviewCustom);
    ASSERT_NE(button, nullptr);
    const auto shown = [button] { return button->icon().pixmap(16, 16).toImage(); };
    const QImage own = shown();
    CQSlicerDoc* doc = frame->GetSlicerDoc();
    doc->SetBrowserPaths("", "", bin + "/plain");
    EXPECT_EQ(shown(), own);
    doc->SetBrowserPaths("", "", bin + "/mybrowser");
    EXPECT_EQ(shown().pixelColor(8, 8), QColor(Qt::red));
    doc->SetBrowserPaths("", "", bin + "/surfer");
    EXPECT_EQ(shown().pixelColor(8, 8), QColor(Qt::blue));
    doc->SetBrowserPaths("", "", bin + "/gone");
    EXPECT_EQ(shown().pixelColor(8, 8), QColor(Qt::blue));
    doc->SetBrowserPaths("", "", bin + "/plain");
    EXPECT_EQ(shown(), own);
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(name);
}

// With detection on (the default) the frame answers the browsers installed
// here, and the document starts with them: the desktop's default first,
// then the usual browsers on PATH.
TEST_F(ReachableCommands, FrameAnswersTheInstalledBrowsers) {
    const std::string bin = env.WorkDir() + "/bin";
    const std::string data = env.WorkDir() + "/data";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bin)));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(data + "/applications")));
    ScopedEnv vars;
    vars.Set("PATH", bin);
    vars.Set("HOME", env.WorkDir());
    vars.Set("XDG_CONFIG_HOME", env.WorkDir());
    vars.Set("XDG_DATA_HOME", data);
    for (const char* list : {"XDG_CONFIG_DIRS", "XDG_DATA_DIRS"})
        vars.Set(list, env.WorkDir() + "/none");
    for (const char* program : {"firefox", "surfer"}) {
        ASSERT_TRUE(WriteFileBytes(bin + "/" + program, "#!/bin/sh\n"));
        ASSERT_EQ(chmod((bin + "/" + program).c_str(), 0755), 0);
    }
    ASSERT_TRUE(
        WriteFileBytes(data + "/applications/surfer.desktop", "[Desktop Entry]\nExec=surfer %u\n"));
    ASSERT_TRUE(WriteFileBytes(env.WorkDir() + "/mimeapps.list",
                               "[Default Applications]\nx-scheme-handler/http=surfer.desktop\n"));
    SetCustomBrowserPath("/opt/custom");

    ASSERT_NE(Start(), nullptr);
    ASSERT_EQ(PreferSettings.browserDetection, 1);
    const std::string expected[] = {bin + "/surfer", bin + "/surfer", bin + "/firefox",
                                    "/opt/custom"};
    for (int kind = 0; kind <= 3; ++kind)
        EXPECT_EQ(CMainFrame::GetBrowserPath(kind), expected[kind]) << kind;
    for (int kind = 1; kind <= 3; ++kind)
        EXPECT_EQ(frame->GetSlicerDoc()->GetBrowserPath(kind), expected[kind]) << kind;
    for (UINT id : {kCmdPreviewIe, kCmdPreviewNetscape})
        EXPECT_TRUE(Enabled(frame, id)) << id;
}

// Ctrl+Down and Ctrl+Up step the current cell, in the frame as the user presses them.
TEST_F(ReachableCommands, CtrlArrowsStepTheCurrentCell) {
    ASSERT_NE(Start(), nullptr);
    CQSlicerDoc* doc = frame->GetSlicerDoc();
    ASSERT_NE(doc, nullptr);
    CSLineMgr* lines = doc->GetLines();
    ASSERT_NE(lines, nullptr);
    ASSERT_TRUE(lines->AddSegment(lines->GetWidth() / 2, 0, lines->GetHeight(), TRUE));
    ASSERT_TRUE(doc->UpdateCellsFromLines(kCellsFromLines));
    ASSERT_EQ(doc->GetCellCount(), 2);
    doc->SetCurrentCell(0);
    frame->activateWindow();
    frame->UpdateControlBarStates();
    QTest::keyClick(frame, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(doc->GetCurrentCell(), 1);
    frame->UpdateControlBarStates();
    QTest::keyClick(frame, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(doc->GetCurrentCell(), 0);
}

// The data-file imports open their prompt in the folder last used for that kind
// of file, not in the image's folder.
TEST_F(ReachableCommands, ImportsStartInTheirRememberedFolders) {
    ASSERT_NE(Start(), nullptr);
    const QString before = QDir::currentPath();
    for (const auto& [command, kind, mode, name] :
         {std::tuple{kCmdImportJavaScript, 3, kWorkModeJavaScript, "scripts"},
          std::tuple{kCmdImportImageMap, 4, kWorkModeImageMap, "maps"}}) {
        frame->GetSlicerView()->SetWorkMode(mode);
        const QString folder = QString::fromStdString(env.WorkDir()) + "/" + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        *LastFolder(kind) = QDir(folder).absolutePath().toStdString();
        QDir::setCurrent(QString::fromStdString(env.WorkDir()));
        const size_t asked = prompts.fileRequests.size();
        const auto actions = frame->FindMenuActions(command);
        ASSERT_EQ(actions.size(), 1u) << command;
        frame->UpdateControlBarStates();
        ASSERT_TRUE(Enabled(frame, command)) << command;
        actions[0]->trigger();
        EXPECT_EQ(prompts.fileRequests.size(), asked + 1) << command;
        EXPECT_EQ(QDir::currentPath(), QDir(folder).absolutePath()) << command;
    }
    QDir::setCurrent(before);
}

} // namespace
} // namespace qlm::test
