// The whole way a user takes: the program started on an image, two lines
// drawn with the add-line tool, and the sliced image saved as a page.
#include "../app_test_support.h"
#include "afx_ids.h"
#include "cell.h"
#include "command_ids.h"
#include "control_bars.h"
#include "main_frame.h"
#include "program_steps.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "scripted_prompts.h"
#include "slice_tool.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "test_application.h"
#include "test_env.h"
#include "widget_services.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QToolBar>

#include <filesystem>
#include <vector>
#include <string>

namespace qlm::test {
namespace {

namespace fs = std::filesystem;

// The image sources of the page, in order.
std::vector<std::string> ImageSources(const std::string& page) {
    std::vector<std::string> sources;
    static const QRegularExpression kImg(QStringLiteral("<img[^>]*\\ssrc=\"([^\"]+)\""),
                                         QRegularExpression::CaseInsensitiveOption);
    auto matches = kImg.globalMatch(QString::fromStdString(page));
    while (matches.hasNext()) sources.push_back(matches.next().captured(1).toStdString());
    return sources;
}

using LaunchSliceSave = ProgramFixture;

TEST_F(LaunchSliceSave, OpenedPhotoSlicedIntoFourCellsIsSavedAsAPage) {
    // qlmpro photo.png
    ASSERT_NE(Start(), nullptr);
    CQSlicerDoc* doc = frame->GetSlicerDoc();
    CQSlicerView* view = frame->GetSlicerView();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(doc->HasImage());
    ASSERT_EQ(doc->GetWorkMode(), kWorkModeSlicer);
    ASSERT_EQ(doc->GetCellCount(), 1);

    // The add-line button of the tools bar, clicked as a user does.
    frame->UpdateControlBarStates();
    auto* tools = dynamic_cast<QToolBar*>(frame->GetToolsBar());
    ASSERT_NE(tools, nullptr);
    QAction* addLine = frame->GetToolsBar()->GetButton(kCmdToolAddLine);
    ASSERT_NE(addLine, nullptr);
    ASSERT_TRUE(addLine->isEnabled());
    QWidget* button = tools->widgetForAction(addLine);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(doc->GetCurrentTool(), kToolAddSliceLine);

    auto drag = [view](POINT from, POINT to) {
        auto at = [view](int x, int y) { return view->DocumentToWidget(POINT{x, y}); };
        QTest::mousePress(view, Qt::LeftButton, {}, at(from.x, from.y));
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(view, at(from.x + (to.x - from.x) * i / 4,
                                      from.y + (to.y - from.y) * i / 4));
        QTest::mouseRelease(view, Qt::LeftButton, {}, at(to.x, to.y));
    };
    drag({100, 10}, {100, 90});
    ASSERT_EQ(doc->GetCellCount(), 2);
    // Across the vertical line: one line over the whole width.
    drag({10, 50}, {190, 50});
    ASSERT_EQ(doc->GetCellCount(), 4);
    EXPECT_EQ(doc->UndoManager().GetUndoCount(), 2);
    // The status bar shows the current cell as soon as the drag ends.
    EXPECT_NE(frame->GetStatusBar()->GetPaneText(1).find("(0,0) - (100x50)"), std::string::npos)
        << frame->GetStatusBar()->GetPaneText(1);
    for (int i = 0; i < 4; ++i) {
        const RECT r = doc->GetCell(i)->GetRect();
        EXPECT_EQ(r.right - r.left, 100) << i;
        EXPECT_EQ(r.bottom - r.top, 50) << i;
    }

    // The hand moves on and the bars catch up, as they do when idle.
    QTest::mouseMove(view, view->DocumentToWidget(POINT{150, 75}));
    frame->UpdateControlBarStates();
    QCoreApplication::processEvents();
    const QString shots = QStringLiteral(QLM_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    EXPECT_TRUE(frame->grab().save(shots + "/frame_sliced_photo.png"));

    // Save: the sliced image needs a page, named through the page dialog.
    const std::string folder = env.WorkDir() + "/site";
    fs::create_directories(folder);
    prompts.fileAnswers = {folder + "/sliced"};
    ASSERT_TRUE(frame->ExecuteCommand(kCmdFileSave));
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    EXPECT_TRUE(prompts.fileRequests[0].save);
    EXPECT_EQ(prompts.fileRequests[0].defaultExtension, "htm");
    EXPECT_EQ(prompts.fileRequests[0].initialName, "photo.htm");
    EXPECT_TRUE(prompts.boxes.empty()) << prompts.boxes.front().text;

    const std::string pagePath = folder + "/sliced.htm";
    ASSERT_TRUE(fs::is_regular_file(pagePath));
    EXPECT_FALSE(doc->IsModified());
    // The page shows the four cells in table order, each from its own file
    // beside the page holding its quarter of the photo.
    const std::string page = ReadFileBytes(pagePath);
    const std::vector<std::string> sources = ImageSources(page);
    ASSERT_EQ(sources, (std::vector<std::string>{"photo-1x1.jpg", "photo-1x2.jpg",
                                                 "photo-2x1.jpg", "photo-2x2.jpg"}))
        << page;
    for (size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i]);
        QImage picture;
        ASSERT_TRUE(picture.load(QString::fromStdString(folder + "/" + sources[i])));
        ASSERT_EQ(picture.size(), QSize(100, 50));
        const int x = int(i % 2) * 100 + 50, y = int(i / 2) * 50 + 25;
        const QColor centre = picture.pixelColor(50, 25);
        EXPECT_NEAR(centre.red(), x, 24);
        EXPECT_NEAR(centre.green(), y * 2, 24);
        EXPECT_NEAR(centre.blue(), x < 100 ? 40 : 200, 24);
    }

    // Nothing is left unsaved: closing asks nothing.
    frame->close();
    EXPECT_TRUE(prompts.boxes.empty());
}

} // namespace
} // namespace qlm::test
