// The document's crop and resize commands through the program's host and
// the library's real dialogs, driven as a user does.
#include "../app/app_test_support.h"
#include "croplib_test_support.h"
#include "main_frame.h"
#include "slicer_doc.h"
#include "test_application.h"
#include "widget_services.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace qlm::test {
namespace {

TEST(CropLibThroughTheProgram, CropAndResizeCommandsChangeTheDocumentWithOneUndoEach) {
    CropLibEnv lib;
    std::filesystem::create_directories(lib.env.WorkDir());
    const std::string photo = lib.env.WorkDir() + "/photo.png";
    QImage pixels(200, 100, QImage::Format_RGB888);
    pixels.fill(QColor(90, 140, 200));
    ASSERT_TRUE(pixels.save(QString::fromStdString(photo), "PNG"));

    TestSlicerApp app;
    ASSERT_TRUE(StartInSlicerMode(app, photo));
    SetWindowService(&WidgetWindows());
    CMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    frame->show();
    CQSlicerDoc* doc = frame->GetSlicerDoc();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->HasImage());
    const int undoBefore = doc->UndoManager().GetUndoCount();

    // Crop: the default 36 x 36 rectangle moved 10 pixels right and grown
    // 4 pixels down with the keys, then OK.
    bool shown = false;
    OnModal([&](QWidget* dialog) {
        QWidget* preview = ById<QWidget>(dialog, 2006);
        shown = preview != nullptr;
        if (preview) {
            preview->setFocus();
            for (int i = 0; i < 10; ++i)
                QTest::keyClick(preview, Qt::Key_Right);
            for (int i = 0; i < 4; ++i)
                QTest::keyClick(preview, Qt::Key_Down, Qt::ControlModifier);
        }
        ById<QPushButton>(dialog, 1)->click();
    });
    doc->OnCrop();
    EXPECT_TRUE(shown);
    EXPECT_EQ(doc->WorkImage().Width(), 36);
    EXPECT_EQ(doc->WorkImage().Height(), 40);
    EXPECT_EQ(doc->UndoManager().GetUndoCount(), undoBefore + 1);

    // Resize: 50 percent with the kept ratio.
    OnModal([&](QWidget* dialog) {
        auto* width = ById<QLineEdit>(dialog, 1011);
        width->setFocus();
        width->selectAll();
        QTest::keyClicks(width, "50");
        ById<QPushButton>(dialog, 1)->click();
    });
    doc->OnResize();
    EXPECT_EQ(doc->WorkImage().Width(), 18);
    EXPECT_EQ(doc->WorkImage().Height(), 20);
    EXPECT_EQ(doc->UndoManager().GetUndoCount(), undoBefore + 2);
    EXPECT_TRUE(lib.prompts.boxes.empty());
    app.ExitInstance();
}

} // namespace
} // namespace qlm::test
