// The tools' own cursors: the view, the optimiser's panes and the colour
// wells show one picture per tool; the pictures are left in
// "screenshots/cursor_tools.png" for a person to look at.
#include "color_wnd.h"
#include "dlg_optimizer.h"
#include "image_pane.h"
#include "program_steps.h"
#include "tool_cursors.h"

#include <QDir>
#include <QPainter>

namespace qlm::test {
namespace {

// A cursor with a standard shape carries no pixmap, so the null check keeps two missing pictures
// from comparing equal. The images are compared by content, so a single differing pixel fails.
bool Shows(const QWidget* widget, int id) {
    const QImage shown = widget->cursor().pixmap().toImage();
    return !shown.isNull() && shown == ToolCursorPicture(id).toImage();
}

using ToolCursors = ProgramFixture;

TEST_F(ToolCursors, EachToolShowsItsOwnPictureEverywhere) {
    ASSERT_NE(Start(), nullptr);
    CQSlicerView* view = frame->GetSlicerView();
    auto at = [view](int x, int y) { return view->DocumentToWidget(POINT{x, y}); };
    ASSERT_TRUE(SliceInTwoAt100(frame));
    QTest::mouseMove(view, at(50, 50));
    // No tool is chosen here, so this rests on the tool in force after SliceInTwoAt100.
    EXPECT_TRUE(Shows(view, kCursorAddLine));
    ASSERT_TRUE(frame->ExecuteCommand(kCmdToolEraseLine));
    QTest::mouseMove(view, at(100, 50));
    EXPECT_TRUE(Shows(view, kCursorErase));
    ASSERT_TRUE(frame->ExecuteCommand(kCmdWorkModeFirst + 2));
    ASSERT_TRUE(frame->ExecuteCommand(kCmdToolWand));
    QTest::mouseMove(view, at(40, 40));
    QTest::mouseMove(view, at(50, 50));
    EXPECT_TRUE(Shows(view, kCursorWand));

    // The optimiser's panes map the same ids to the same pictures.
    CImagePane* pane = view->Optimizer()->OptimizedPane();
    for (int id : {kCursorEyedropper, kCursorHand, kCursorWand, kCursorErase}) {
        pane->SetPaneCursor(id);
        EXPECT_TRUE(Shows(pane, id)) << id;
    }
    // Id 0 takes the picture away again and leaves the plain arrow.
    pane->SetPaneCursor(0);
    EXPECT_EQ(pane->cursor().shape(), Qt::ArrowCursor);
    // The well gets no mouse event and no cursor call, so its picture must be there from
    // construction.
    CColorWnd well(nullptr, 1);
    EXPECT_TRUE(Shows(&well, kCursorEyedropper));
}

TEST(ToolCursorPictures, AreDistinctAndLeftForALook) {
    TestApplication();
    const int ids[] = {kCursorEyedropper, kCursorErase, kCursorAddLine, kCursorWand, kCursorHand};
    QImage sheet(5 * 48, 48, QImage::Format_ARGB32);
    sheet.fill(QColor(200, 200, 200));
    QPainter p(&sheet);
    // Each 32-pixel picture sits 8 pixels inside its 48-pixel square, so the third one starts at x
    // = 2 * 48 + 8 = 104.
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        const QPixmap picture = ToolCursorPicture(ids[i]);
        ASSERT_EQ(picture.size(), QSize(32, 32)) << ids[i];
        // Looking back at earlier ids only compares each pair once: ten comparisons for the five
        // pictures.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(picture.toImage(), ToolCursorPicture(ids[j]).toImage()) << ids[i];
        p.drawPixmap(int(i) * 48 + 8, 8, picture);
    }
    p.end();
    // An id without a picture gives a null pixmap, not a substitute.
    EXPECT_TRUE(ToolCursorPicture(1).isNull());
    QDir().mkpath(QStringLiteral(QLM_SCREENSHOT_DIR));
    EXPECT_TRUE(sheet.save(QStringLiteral(QLM_SCREENSHOT_DIR "/cursor_tools.png")));
}

} // namespace
} // namespace qlm::test
