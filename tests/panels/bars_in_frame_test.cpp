// The bars in the running program's frame: the interface flags their
// visibility writes, and pictures of the bars on a sliced photo in the
// slicer, JavaScript and optimiser modes.
#include "../app/app_test_support.h"
#include "auto_width_combo.h"
#include "cell.h"
#include "cell_navigator.h"
#include "command_ids.h"
#include "control_command.h"
#include "dlg_bar_radio.h"
#include "dlg_panel.h"
#include "icon_button.h"
#include "label_check.h"
#include "main_frame.h"
#include "palette_bar.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "test_env.h"
#include "ui_settings.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>

namespace qlm::test {
namespace {

// A 480 x 320 picture with some structure, so that each cell differs.
std::string MakePhoto(const std::string& folder) {
    std::filesystem::create_directories(folder);
    QImage pixels(480, 320, QImage::Format_RGB888);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            pixels.setPixelColor(x, y, QColor((x * 255) / 480, (y * 255) / 320, (x + y) % 200));
    const std::string path = folder + "/photo.png";
    return pixels.save(QString::fromStdString(path), "PNG") ? path : std::string();
}

class BarsInFrame : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        const std::string photo = MakePhoto(env.WorkDir());
        ASSERT_FALSE(photo.empty());
        ASSERT_TRUE(StartInSlicerMode(app, photo));
        frame = app.GetMainFrame();
        ASSERT_NE(frame, nullptr);
        frame->showNormal();
        frame->resize(1100, 760);
        ProcessEvents();
        doc = frame->GetSlicerDoc();
        view = frame->GetSlicerView();
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(view, nullptr);
        // Two lines over the whole image: four cells.
        CSLineMgr* lines = doc->GetLines();
        ASSERT_TRUE(lines->AddSegment(240, 0, 320, TRUE));
        ASSERT_TRUE(lines->AddSegment(160, 0, 480, FALSE));
        ASSERT_TRUE(doc->UpdateCellsFromLines(kCellsFromLines));
        frame->UpdateCellNavigator(2, 2);
        frame->UpdateRolloverBar(2, 1);
        ProcessEvents();
    }
    void TearDown() override {
        if (app.GetMainWnd()) app.GetMainWnd()->DestroyWindow();
        app.ExitInstance();
        SetDisplayDepthOverride(0);
        ProcessEvents();
    }
    bool Visible(UINT bar) const { return frame->IsBarVisible(bar) != 0; }
    // The frame with its floating bars beside it.
    void Shoot(const char* name) {
        ProcessEvents();
        const QImage main = frame->grab().toImage();
        QImage floating;
        if (frame->GetRolloverBar()->isVisible() && frame->GetRolloverBar()->isFloating())
            floating = frame->GetRolloverBar()->grab().toImage();
        QImage shot(main.width() + floating.width(), std::max(main.height(), floating.height()),
                    QImage::Format_RGB32);
        shot.fill(Qt::darkGray);
        QPainter painter(&shot);
        painter.drawImage(0, 0, main);
        if (!floating.isNull()) painter.drawImage(main.width(), 0, floating);
        painter.end();
        const QString folder = QStringLiteral(QLM_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + "/" + name));
    }

    ScopedTestEnv env;
    ScriptedPrompts prompts;
    TestSlicerApp app;
    CMainFrame* frame = nullptr;
    CQSlicerDoc* doc = nullptr;
    CQSlicerView* view = nullptr;
};

TEST_F(BarsInFrame, VisibilityWritesTheInterfaceFlags) {
    const DWORD bits = kUiNavigatorBar | kUiNavigatorBarScript | kUiRolloverBar;
    UiFlags |= bits;
    view->SetWorkMode(kWorkModeJavaScript);
    ProcessEvents();
    ASSERT_EQ(doc->GetWorkMode(), kWorkModeJavaScript);
    EXPECT_TRUE(Visible(kBarRollover));
    if (!Visible(kBarNavigator)) {
        ASSERT_TRUE(frame->ExecuteCommand(kCmdToggleNavigator));
    }
    ASSERT_TRUE(Visible(kBarNavigator));
    EXPECT_EQ(UiFlags & bits, bits);

    // Leaving the mode and coming back shows the rollover bar again.
    view->SetWorkMode(kWorkModeSlicer);
    EXPECT_FALSE(Visible(kBarRollover));
    EXPECT_NE(UiFlags & kUiRolloverBar, 0u);
    view->SetWorkMode(kWorkModeJavaScript);
    EXPECT_TRUE(Visible(kBarRollover));
    EXPECT_TRUE(Visible(kBarNavigator));

    // Minimising the main window with both bars shown keeps bits 0 to 2.
    frame->showMinimized();
    ProcessEvents();
    EXPECT_EQ(UiFlags & bits, bits);
    frame->showNormal();
    ProcessEvents();

    // Closing the navigator in the JavaScript mode clears its bit there only.
    frame->GetCellNavigator()->close();
    EXPECT_EQ(UiFlags & kUiNavigatorBarScript, 0u);
    EXPECT_NE(UiFlags & kUiNavigatorBar, 0u);
    ASSERT_TRUE(frame->ExecuteCommand(kCmdToggleNavigator));
    EXPECT_TRUE(Visible(kBarNavigator));
    EXPECT_EQ(UiFlags & bits, bits);

    // Closing the main window writes nothing.
    frame->close();
    EXPECT_EQ(UiFlags & bits, bits);
}

// Whether the whole widget shows inside the bar, after a scroll area that
// holds it has scrolled it into view.
bool ShownWhole(QWidget* widget, QWidget* bar) {
    for (QWidget* w = widget->parentWidget(); w && w != bar; w = w->parentWidget())
        if (auto* scroller = qobject_cast<QScrollArea*>(w)) scroller->ensureWidgetVisible(widget, 0, 0);
    QCoreApplication::processEvents();
    // The widget's rectangle clipped by each window it sits in, up to the bar.
    QRect shown(QPoint(0, 0), widget->size());
    for (QWidget* w = widget; w != bar; w = w->parentWidget()) {
        if (!w->parentWidget()) return false;
        shown.translate(w->pos());
        shown &= w->parentWidget()->rect();
    }
    return shown.size() == widget->size();
}

// At the frame's default size every button of each page of the property bar
// shows whole in the bar or comes into view by scrolling the bar.
TEST_F(BarsInFrame, EveryPageButtonIsReachableAtTheDefaultSize) {
    frame->resize(633, 588);
    ProcessEvents();
    ASSERT_LE(frame->width(), 700);
    CDlgBarRadio* bar = frame->GetPropertyBar();
    for (int mode : {kWorkModeSlicer, kWorkModeJavaScript, kWorkModeImageMap, kWorkModeOptimizer}) {
        SCOPED_TRACE(mode);
        view->SetWorkMode(mode);
        ProcessEvents();
        ASSERT_EQ(bar->GetCurrentPage(), mode);
        ASSERT_TRUE(bar->isVisible());
        // Each page starts at its left edge, whatever the last one scrolled to.
        EXPECT_EQ(bar->GetScroller()->horizontalScrollBar()->value(), 0);
        QWidget* page = bar->CurrentPage()->GetWindow();
        ASSERT_NE(page, nullptr);
        int buttons = 0;
        for (QWidget* button : page->findChildren<QWidget*>()) {
            if (!qobject_cast<QAbstractButton*>(button) && !qobject_cast<CIconButton*>(button))
                continue;
            if (!button->isVisibleTo(page)) continue;
            ++buttons;
            EXPECT_TRUE(ShownWhole(button, bar))
                << button->objectName().toStdString() << " " << qlm::GetDlgCtrlID(button);
        }
        EXPECT_GT(buttons, 3);
        if (mode == kWorkModeSlicer) Shoot("bars-default-size.png");
    }
}

// At a frame about 1030 pixels wide the palette bar beside the property bar
// shows its hover read-out whole.
TEST_F(BarsInFrame, PaletteReadOutFitsANarrowFrame) {
    UiFlags |= kUiPaletteBar | kUiPropertyBar;
    frame->resize(1030, 680);
    view->SetWorkMode(kWorkModeOptimizer);
    ProcessEvents();
    CDlgOptPal* palette = frame->GetPaletteBar();
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(palette->isVisible());
    std::vector<COLORREF> colours;
    for (int i = 0; i < 64; ++i) colours.push_back(RGB(BYTE(i * 4), BYTE(255 - i * 4), BYTE(i * 2)));
    palette->SetPalette(&colours, FALSE, FALSE);
    palette->ShowColorInfo(LONG(RGB(255, 255, 255)));
    ASSERT_EQ(palette->ControlText(CDlgOptPal::kColourText), "(255, 255, 255) #FFFFFF");
    ProcessEvents();
    ASSERT_LE(frame->width(), 1030);
    ExpectLabelsWhole(palette->GetContent());
    Shoot("bars-palette-narrow.png");
}

TEST_F(BarsInFrame, PicturesOfTheBars) {
    UiFlags |= kUiNavigatorBar | kUiNavigatorBarScript | kUiRolloverBar | kUiPropertyBar;
    frame->ShowControlBar(frame->GetCellNavigator(), TRUE, FALSE);
    frame->GetCellNavigator()->SelectCell(3);
    ASSERT_EQ(doc->GetCurrentCell(), 3);
    Shoot("bars-slicer.png");

    view->SetWorkMode(kWorkModeJavaScript);
    CDlgPanel* rollover = frame->GetRolloverBar();
    ASSERT_TRUE(rollover->isVisible());
    rollover->CellCombo()->setCurrentIndex(0);
    rollover->TargetList()->setCurrentRow(1);
    rollover->TargetList()->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(doc->GetCell(0)->Java().Entry(doc->GetRolloverState()).GetTargetFlag(1), 1);
    Shoot("bars-javascript.png");

    view->SetWorkMode(kWorkModeOptimizer);
    EXPECT_TRUE(frame->GetCellNavigator()->TypeCombo()->isVisible());
    EXPECT_EQ(frame->GetPropertyBar()->GetCurrentPage(), kWorkModeOptimizer);
    Shoot("bars-optimizer.png");
}

} // namespace
} // namespace qlm::test
