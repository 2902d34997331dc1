// The image-map mouse tools driven through the view with mouse and key
// events in the Image Map mode, and the two commands that make areas from
// transparency and from another image's mask; points are document points
// mapped through the view's centring.
#include "../app_test_support.h"
#include "../../document/doc/doc_test_support.h"
#include "control_bars.h"
#include "cmd_target.h"
#include "command_ids.h"
#include "main_frame.h"
#include "map_tool.h"
#include "q32base.h"
#include "scripted_prompts.h"
#include "shape_circle.h"
#include "shape_polygon.h"
#include "slicer_view.h"
#include "test_application.h"
#include "test_env.h"
#include "undo_manager.h"
#include "widget_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <memory>
#include <vector>

namespace qlm::test {
namespace {

// Sends a mouse event to the widget as the window system delivers it to the
// widget holding the mouse.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {}) {
    // The position is taken in the widget's own coordinates, and the global one is derived from it
    // so that the two agree. sendEvent delivers synchronously, so the handler has finished when
    // this returns and the caller can check its effect at once.
    const QPointF pos(at);
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, mods);
    QApplication::sendEvent(widget, &event);
}

// Each test drives one view bound to the fixture's own document. Gestures go in through Send,
// which tracks the button state, and results are read back from the document's areas, its undo
// list and the page it writes.
class ImageMapToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        // No embedded browser: these tests are about the Image Map mode.
        SetWebBrowserFactory([] { return std::unique_ptr<IWebBrowser>(); });
        m_view = std::make_unique<CQSlicerView>();
        m_view->resize(400, 300);
        m_view->SetDocument(&m_doc);
    }
    // The view lets go of the document and is destroyed while m_doc still exists. The browser
    // factory is global state, so the stub is taken out again and does not reach later tests.
    void TearDown() override {
        m_view->SetDocument(nullptr);
        m_view.reset();
        SetWebBrowserFactory(nullptr);
    }

    // A blank opaque image in the Image Map mode.
    void Open(int width = 200, int height = 100) {
        // A failed ASSERT in a helper leaves only the helper, not the calling test.
        ASSERT_TRUE(MakeBlankGrid(m_doc, width, height, 1, 1, kWorkModeImageMap));
        // Areas, undo items and the modified flag are cleared after the grid is made, so a test
        // can count from zero and put whatever it finds down to its own gestures.
        m_doc.ImageMap().RemoveAll();
        m_doc.UndoManager().Clear();
        m_doc.SetModifiedFlag(FALSE);
        m_view->RefreshView(TRUE);
    }
    // Paints a block of the document image red.
    void PaintRed(int left, int top, int right, int bottom) {
        Paint(left, top, right, bottom, 255);
    }
    // Paints a block of the document image in a red of that strength.
    void Paint(int left, int top, int right, int bottom, BYTE red) {
        // Right and bottom are exclusive: a block of 30,30,70,70 colours the pixels 30 to 69 both
        // ways, which is why the wand tests expect 69 as the far edge.
        ImageFrame* frame = m_doc.DocImage().GetFrame(0);
        ASSERT_NE(frame, nullptr);
        BufLock lock(frame->buffer);
        ASSERT_TRUE(lock);
        // The row length comes from the buffer's own rule and not from width * 3, because rows may
        // be longer than their pixels. Within a row each pixel takes three bytes, red first.
        const std::size_t stride = Buf32RowBytes(24, frame->width);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                BYTE* p = lock.Pixels() + y * stride + std::size_t(x) * 3;
                p[0] = red, p[1] = 0, p[2] = 0;
            }
    }
    void Run(UINT id) { m_view->OnCmdMsg(id, CmdMode::Execute, nullptr); }
    bool Enabled(UINT id) { return QueryCommandUi(*m_view, id).IsEnabled() != 0; }

    QPoint At(int x, int y) const { return m_view->DocumentToWidget(POINT{x, y}); }
    // Mouse events go to the view as the window system delivers them to
    // the widget holding the mouse.
    void Send(QEvent::Type type, int x, int y, Qt::MouseButton button,
              Qt::KeyboardModifiers mods = {}) {
        Send(type, At(x, y), button, mods);
    }
    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button,
              Qt::KeyboardModifiers mods = {}) {
        // m_buttons keeps its value between events. A move sent after a press therefore reports
        // the left button as held, while one sent after a release is a plain hover; the tools tell
        // a drag from a hover by this.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            m_buttons = Qt::LeftButton;
        else if (type == QEvent::MouseButtonRelease)
            m_buttons = Qt::NoButton;
        SendMouse(m_view.get(), type, at, button, m_buttons, mods);
    }
    void Press(int x, int y, Qt::KeyboardModifiers mods = {}) {
        Send(QEvent::MouseButtonPress, x, y, Qt::LeftButton, mods);
    }
    void Move(int x, int y) { Send(QEvent::MouseMove, x, y, Qt::NoButton); }
    void Release(int x, int y) { Send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton); }
    // The modifiers go with the press only; the release carries none.
    void Click(int x, int y, Qt::KeyboardModifiers mods = {}) {
        Press(x, y, mods);
        Release(x, y);
    }
    // As the window system reports one: press, release, press, double click, release.
    void DoubleClick(int x, int y) {
        Click(x, y);
        Press(x, y);
        Send(QEvent::MouseButtonDblClick, x, y, Qt::LeftButton);
        Release(x, y);
    }
    // The pointer travels in four steps, as tools see a real drag. Integer division rounds the
    // steps between, but the last one is exact: from 10,10 to 40,30 it visits 17,15, then 25,20,
    // then 32,25, then 40,30.
    void Drag(POINT from, POINT to) {
        Press(from.x, from.y);
        for (int i = 1; i <= 4; ++i)
            Move(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4);
        Release(to.x, to.y);
    }
    void Key(Qt::Key key) { QTest::keyClick(m_view.get(), key); }

    int Areas() const { return m_doc.ImageMap().GetCount(); }
    RECT Current() const { return AreaRect(m_doc, m_doc.ImageMap().GetCurrent()); }
    int UndoCount() { return m_doc.UndoManager().GetUndoCount(); }
    // Index 0 is read as the latest action: after a move and then a resize the tests expect the
    // resize here.
    std::string UndoName() {
        std::string name;
        m_doc.UndoManager().GetUndoName(&name, 0);
        return name;
    }
    // The preview page the document writes now.
    std::string Page() {
        // The page is written to a file and read back, so checks built on it cover the output and
        // not just the shapes in memory.
        std::string path;
        m_doc.WritePreviewPage(&path, kHtmlPreview);
        return ReadFileBytes(path);
    }
    // Returns the value of the first COORDS attribute only, so a test that wants a certain area
    // must have it come first on the page. The 8 skips the attribute's name, equals sign and
    // opening quote. A page without the attribute gives "(none)", which differs from an empty
    // value.
    std::string Coords() {
        const std::string page = Page();
        const std::size_t at = page.find("COORDS=\"");
        if (at == std::string::npos) return "(none)";
        return page.substr(at + 8, page.find('"', at + 8) - at - 8);
    }

    ScopedTestEnv m_env;
    ScopedKeptMessages m_messages;
    // Declared before m_view, so it also outlives the view when members are destroyed in reverse
    // order.
    CQSlicerDoc m_doc;
    std::unique_ptr<CQSlicerView> m_view;
    ScopedDefaultPreferences m_preferences;
    Qt::MouseButtons m_buttons;
};

// The whole gesture, with its four moves, must leave a single undo item.
TEST_F(ImageMapToolTest, RectangleToolDrawsOneAreaWithOneUndoItem) {
    Open();
    Run(kCmdToolRectangle);
    ASSERT_EQ(m_doc.GetCurrentTool(), int(kCmdToolRectangle));
    Drag({10, 10}, {40, 30});
    EXPECT_EQ(m_view->GetDragKind(), kDragNone);
    ASSERT_EQ(Areas(), 1);
    EXPECT_EQ(Current(), (RECT{10, 10, 40, 30}));
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_EQ(UndoName(), UndoActionName(kUndoAddArea));
    EXPECT_TRUE(m_doc.IsModified());
    EXPECT_EQ(Coords(), "10,10,40,30");
}

TEST_F(ImageMapToolTest, NewShapeFeedbackKeepsADeadZoneOfSixPixels) {
    Open();
    Run(kCmdToolRectangle);
    // A drag component and the offset the feedback takes from the 6 x 6 box.
    const struct {
        int drag;
        int offset;
    } cases[] = {{5, 0}, {6, 0}, {7, 1}, {-7, -13}};
    // Up to 6 pixels the box stays as it is. Beyond that 6 is taken off the component: 7 gives 7 -
    // 6 = 1, and -7 gives -7 - 6 = -13.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drag);
        Press(100, 50);
        Move(100 + c.drag, 50);
        ASSERT_EQ(m_view->GetDragKind(), kDragNewShapeDragging);
        // The band is the 6 x 6 box at the press point resized by the offset.
        RECT band{};
        ASSERT_TRUE(m_view->MapTool().GetFeedback(&band));
        // For -7 the right edge becomes 106 - 13 = 93, left of the press point at 100. Normalizing
        // swaps the edges to 93,50,100,56, the form in which the band is reported. The height
        // stays 6 since the drag is horizontal.
        CRect expected(100, 50, 106 + c.offset, 56);
        expected.NormalizeRect();
        EXPECT_EQ(band, RECT(expected));
        // Esc drops the gesture, so the next case starts from a fresh press and the counts after
        // the loop stay at zero.
        Key(Qt::Key_Escape);
        EXPECT_EQ(m_view->GetDragKind(), kDragNone);
    }
    EXPECT_EQ(Areas(), 0);
    EXPECT_EQ(UndoCount(), 0);
}

// A drag of 5 still makes an area 6 wide, and one of 3 up and left grows on the side dragged
// towards: from 50 back to 44. An end beyond the 200 x 100 image is held at its last pixel,
// 199,99.
TEST_F(ImageMapToolTest, SmallDragsKeepTheMinimumAndTheImageHoldsTheEnd) {
    const struct {
        POINT from, to;
        RECT area;
    } cases[] = {{{20, 20}, {25, 25}, {20, 20, 26, 26}},
                 {{50, 50}, {47, 47}, {44, 44, 50, 50}},
                 {{190, 90}, {250, 150}, {190, 90, 199, 99}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.x);
        // Opening again empties the image map, so each case finds exactly its own area.
        Open();
        Run(kCmdToolRectangle);
        Drag(c.from, c.to);
        ASSERT_EQ(Areas(), 1);
        EXPECT_EQ(Current(), c.area);
    }
}

TEST_F(ImageMapToolTest, ClickWithoutMovementMakesNothing) {
    Open();
    Run(kCmdToolRectangle);
    Click(30, 30);
    EXPECT_EQ(Areas(), 0);
    EXPECT_EQ(UndoCount(), 0);
    EXPECT_FALSE(m_doc.IsModified());
}

TEST_F(ImageMapToolTest, DragOutsideTheImageShowsTheNoCursor) {
    Open();
    Run(kCmdToolRectangle);
    Press(190, 90);
    Move(195, 95);
    EXPECT_EQ(m_view->cursor().shape(), Qt::CrossCursor);
    // The point is off the image, so the cursor warns, yet the drag goes on: the release out there
    // still makes an area, held to the image's edge.
    Move(250, 150);
    EXPECT_EQ(m_view->cursor().shape(), Qt::ForbiddenCursor);
    Release(250, 150);
    EXPECT_EQ(Current(), (RECT{190, 90, 199, 99}));
}

// An equal rectangle is refused without an undo item, but the gesture must still end cleanly in
// kDragNone. Overlap alone is no reason to refuse, as the smaller rectangle inside shows.
TEST_F(ImageMapToolTest, SameRectangleAgainAddsNothingOneInsideIsAdded) {
    Open();
    Run(kCmdToolRectangle);
    Drag({10, 10}, {40, 30});
    ASSERT_EQ(Areas(), 1);
    Drag({10, 10}, {40, 30});
    EXPECT_EQ(Areas(), 1);
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_EQ(m_view->GetDragKind(), kDragNone);
    Drag({15, 15}, {30, 25});
    EXPECT_EQ(Areas(), 2);
    EXPECT_EQ(UndoCount(), 2);
}

TEST_F(ImageMapToolTest, CircleToolSquaresTheCircle) {
    Open();
    Run(kCmdToolCircle);
    // The drag spans 40 x 20 and the shorter side decides: the bounds become 20 x 20 from the
    // press point, so the page gets the centre 20,20 and the radius 10.
    Drag({10, 10}, {50, 30});
    ASSERT_EQ(Areas(), 1);
    EXPECT_NE(dynamic_cast<const CQCircle*>(m_doc.ImageMap().GetArea(0)->GetShape()), nullptr);
    EXPECT_EQ(Current(), (RECT{10, 10, 30, 30}));
    EXPECT_EQ(Coords(), "20,20,10");
}

TEST_F(ImageMapToolTest, PolygonClosedByADoubleClick) {
    Open();
    Run(kCmdToolPolygon);
    Click(10, 10);
    EXPECT_EQ(m_view->GetDragKind(), kDragPolygonWaiting);
    Move(40, 10);
    EXPECT_EQ(m_view->GetDragKind(), kDragPolygonRubber);
    Click(60, 10);
    // A move with no button held only stretches the rubber line; 35,40 must not appear among the
    // points.
    Move(35, 40);
    // The double click brings several presses at one spot, but 35,50 counts once: the polygon has
    // three points, not more.
    DoubleClick(35, 50);
    EXPECT_EQ(m_view->GetDragKind(), kDragNone);
    EXPECT_FALSE(m_view->HasCapture());
    ASSERT_EQ(Areas(), 1);
    const auto* polygon =
        dynamic_cast<const CQPolygon*>(m_doc.ImageMap().GetArea(0)->GetShape());
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(polygon->GetPointCount(), 3);
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_EQ(UndoName(), UndoActionName(kUndoAddArea));
    EXPECT_EQ(Coords(), "10,10,60,10,35,50");
}

TEST_F(ImageMapToolTest, PolygonOfTwoPointsOrCancelledMakesNothing) {
    Open();
    Run(kCmdToolPolygon);
    Click(10, 10);
    // The repeated presses at 60,10 add no further point, so the polygon has only two corners and
    // is dropped.
    DoubleClick(60, 10);
    EXPECT_EQ(m_view->GetDragKind(), kDragNone);
    EXPECT_EQ(Areas(), 0);
    EXPECT_EQ(UndoCount(), 0);

    Click(10, 10);
    Click(60, 10);
    Move(30, 40);
    Key(Qt::Key_Escape);
    EXPECT_EQ(m_view->GetDragKind(), kDragNone);
    // Cancelling must let go of both the half-drawn shape and the mouse, or later events would
    // still go to the abandoned polygon.
    EXPECT_EQ(m_view->MapTool().TrackedShape(), nullptr);
    EXPECT_FALSE(m_view->HasCapture());
    EXPECT_EQ(Areas(), 0);
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(ImageMapToolTest, PolygonDrawnWithTheButtonHeldAddsPoints) {
    Open();
    Run(kCmdToolPolygon);
    // With the button held, each of these moves sets a corner, so the press and two moves make
    // three points. The release does not close the shape; it goes back to waiting for more clicks.
    Press(10, 10);
    Move(60, 10);
    Move(60, 60);
    EXPECT_EQ(m_view->GetDragKind(), kDragPolygonHeld);
    Release(60, 60);
    EXPECT_EQ(m_view->GetDragKind(), kDragPolygonWaiting);
    const auto* polygon = dynamic_cast<const CQPolygon*>(m_view->MapTool().TrackedShape());
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(polygon->GetPointCount(), 3);
    // Closing on the last corner adds no fourth point.
    DoubleClick(60, 60);
    ASSERT_EQ(Areas(), 1);
    EXPECT_EQ(Coords(), "10,10,60,10,60,60");
}

TEST_F(ImageMapToolTest, SelectToolMovesAndResizesTheCurrentArea) {
    Open();
    AddArea(m_doc, RECT{20, 20, 120, 80}, "a.htm");
    m_view->RefreshView(TRUE);
    Run(kCmdToolSelect);
    Move(60, 50);
    EXPECT_EQ(m_view->cursor().shape(), Qt::SizeAllCursor);
    // The handle is hit 4 pixels inside the corner at 120,80; the diagonal cursor shows that a
    // press here would resize instead of move.
    Move(116, 76);
    EXPECT_EQ(m_view->cursor().shape(), Qt::SizeFDiagCursor);

    Drag({60, 50}, {70, 55});
    EXPECT_EQ(Current(), (RECT{30, 25, 130, 85}));
    EXPECT_EQ(UndoName(), UndoActionName(kUndoMoveArea));
    EXPECT_TRUE(m_doc.IsModified());

    // After the move the corner is at 130,85, so the handle is now found at 126,81. Dragging it by
    // 20,15 takes the corner to 150,100 and leaves the top left where it was.
    Move(126, 81);
    Drag({126, 81}, {146, 96});
    EXPECT_EQ(Current(), (RECT{30, 25, 150, 100}));
    EXPECT_EQ(UndoName(), UndoActionName(kUndoResizeArea));
    EXPECT_EQ(UndoCount(), 2);
}

TEST_F(ImageMapToolTest, HandleDragResizesFromTheOriginalArea) {
    Open();
    AddArea(m_doc, RECT{20, 20, 120, 80}, "a.htm");
    m_view->RefreshView(TRUE);
    Run(kCmdToolSelect);
    Move(116, 76);
    // The four steps lie 5, 10, 15 and 20 pixels from the press. Each must be applied to the area
    // as it was at the press: added up on the changing area they would give 50, a right edge at
    // 170 instead of 140.
    Drag({116, 76}, {136, 96});
    EXPECT_EQ(Current(), (RECT{20, 20, 140, 100}));
    EXPECT_EQ(UndoName(), UndoActionName(kUndoResizeArea));
}

TEST_F(ImageMapToolTest, PressInsideAnotherAreaMakesItCurrent) {
    Open();
    AddArea(m_doc, RECT{10, 10, 50, 50}, "a.htm");
    AddArea(m_doc, RECT{100, 20, 150, 80}, "b.htm");
    m_view->RefreshView(TRUE);
    // The area added last is the current one, so the click below really has something to change.
    // Changing the selection is no undo step.
    ASSERT_EQ(m_doc.ImageMap().GetCurrent(), 1);
    Run(kCmdToolSelect);
    Click(30, 30);
    EXPECT_EQ(m_doc.ImageMap().GetCurrent(), 0);
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(ImageMapToolTest, GesturesAfterSelectAndDeleteLeaveTheAreasIntact) {
    Open();
    AddArea(m_doc, RECT{10, 10, 50, 50}, "a.htm");
    AddArea(m_doc, RECT{100, 20, 150, 80}, "b.htm");
    AddArea(m_doc, RECT{60, 60, 90, 90}, "c.htm");
    m_view->resize(150, 120); // scroll bars, so the hand works
    m_view->show();
    m_view->RefreshView(TRUE);
    Run(kCmdToolSelect);
    Click(30, 30);
    ASSERT_EQ(m_doc.ImageMap().GetCurrent(), 0);
    // Removing the first area shifts the other two down to indexes 0 and 1, so any index or shape
    // kept from the click before would now be out of date. The gestures that follow would bring
    // that to light.
    Key(Qt::Key_Delete);
    ASSERT_EQ(Areas(), 2);
    // Two rounds, because the hand command toggles: the second round starts from the select tool
    // that the first one went back to.
    for (int round = 0; round < 2; ++round) {
        Run(kCmdToolHand);
        ASSERT_EQ(m_doc.GetCurrentTool(), int(kCmdToolHand));
        Press(70, 70);
        Move(60, 60);
        Key(Qt::Key_Escape);
        EXPECT_EQ(m_view->GetDragKind(), kDragNone);
        Run(kCmdToolHand); // Space again: the select tool
        Click(120, 50);
        Key(Qt::Key_Escape);
    }
    ASSERT_EQ(Areas(), 2);
    EXPECT_EQ(AreaRect(m_doc, 0), (RECT{100, 20, 150, 80}));
    EXPECT_EQ(AreaRect(m_doc, 1), (RECT{60, 60, 90, 90}));
    EXPECT_EQ(Coords().empty(), false);
}

TEST_F(ImageMapToolTest, EscAndALostMouseLeaveEverythingAsItWas) {
    Open();
    AddArea(m_doc, RECT{20, 20, 120, 80}, "a.htm");
    m_view->RefreshView(TRUE);
    // The picture taken before any gesture is the reference: a band or a moved outline left on the
    // view would make a later grab differ.
    const QImage before = m_view->grab().toImage();
    // A move of the current area (its own shape tracked) ended by Esc.
    Run(kCmdToolSelect);
    Press(60, 50);
    Move(90, 70);
    ASSERT_EQ(m_view->GetDragKind(), kDragAreaMoving);
    Key(Qt::Key_Escape);
    EXPECT_EQ(m_view->MapTool().TrackedShape(), nullptr);
    EXPECT_EQ(Current(), (RECT{20, 20, 120, 80}));
    EXPECT_EQ(m_view->grab().toImage(), before);
    // A new rectangle ended by the loss of the mouse.
    Run(kCmdToolRectangle);
    Press(130, 30);
    Move(170, 60);
    ASSERT_EQ(m_view->GetDragKind(), kDragNewShapeDragging);
    // Another window takes the mouse and the focus.
    QWidget other;
    // The view sees the loss as a focus-out event, sent by hand here because no real window change
    // takes place. The grab is released again before the checks so that it does not hold the mouse
    // any longer.
    other.grabMouse();
    QFocusEvent lost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(m_view.get(), &lost);
    other.releaseMouse();
    EXPECT_EQ(m_view->GetDragKind(), kDragNone);
    EXPECT_FALSE(m_view->HasCapture());
    EXPECT_EQ(Areas(), 1);
    EXPECT_EQ(UndoCount(), 0);
    EXPECT_EQ(m_view->grab().toImage(), before);
}

TEST_F(ImageMapToolTest, HandDragScrollsByTheDistanceMovedAtZoomFour) {
    Open();
    ASSERT_TRUE(m_doc.SetZoom(4, FALSE));
    m_view->show();
    m_view->RefreshView(TRUE);
    Run(kCmdToolHand);
    ASSERT_EQ(m_doc.GetCurrentTool(), int(kCmdToolHand));
    m_view->ScrollToPosition(POINT{100, 50});
    const int x = m_view->HorizontalBar()->value();
    const int y = m_view->VerticalBar()->value();
    // The start point is mapped once and the rest is done in widget pixels, since the view scrolls
    // during the drag and a document point would then map elsewhere. The bars must move by the 40
    // and 20 pixels dragged, whatever the zoom.
    const QPoint from = At(100, 50);
    Send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    Send(QEvent::MouseMove, from + QPoint(-40, -20), Qt::NoButton);
    Send(QEvent::MouseButtonRelease, from + QPoint(-40, -20), Qt::LeftButton);
    EXPECT_EQ(m_view->HorizontalBar()->value() - x, 40);
    EXPECT_EQ(m_view->VerticalBar()->value() - y, 20);
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(ImageMapToolTest, MagicWandTracesTheSquareUnderTheClick) {
    Open(100, 100);
    PaintRed(30, 30, 70, 70);
    Run(kCmdToolWand);
    Click(50, 50);
    ASSERT_EQ(Areas(), 1);
    EXPECT_EQ(UndoName(), UndoActionName(kUndoWandArea));
    // The painted block ends before 70, and the area names its last pixels, hence 69.
    EXPECT_EQ(Coords(), "30,30,69,69");
    // Ctrl inverts the white selection: the same square.
    m_doc.ImageMap().RemoveAll();
    Click(5, 5, Qt::ControlModifier);
    ASSERT_EQ(Areas(), 1);
    EXPECT_EQ(Coords(), "30,30,69,69");
}

// The wand takes the tolerance of the preferences: a red square inside a
// frame of a red 30 levels lighter is one region from 30 on.
TEST_F(ImageMapToolTest, MagicWandUsesTheToleranceOfThePreferences) {
    struct Case {
        LONG tolerance;
        const char* coords;
    } cases[] = {{12, "40,40,59,59"}, {29, "40,40,59,59"}, {30, "30,30,69,69"}, {40, "30,30,69,69"}};
    // The outer frame has red 230 and the inner square 200, a difference of 30. A tolerance of 29
    // therefore stops at the inner square, 40 to 59, and 30 already takes in the frame, 30 to 69.
    Open(100, 100);
    Paint(30, 30, 70, 70, 230);
    Paint(40, 40, 60, 60, 200);
    Run(kCmdToolWand);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tolerance);
        // The previous case's area must go first, because Coords reads only the first one on the
        // page. The tolerance is changed between clicks with the tool still selected, so it has to
        // take effect at the next click.
        m_doc.ImageMap().RemoveAll();
        PreferSettings.magicWandTolerance = c.tolerance;
        Click(50, 50);
        ASSERT_EQ(Areas(), 1);
        EXPECT_EQ(Coords(), c.coords);
    }
}

TEST_F(ImageMapToolTest, MagicWandIgnoresRegionsUnderSixPixels) {
    Open(100, 100);
    // The block covers 30 to 34, five pixels each way, one short of the minimum.
    PaintRed(30, 30, 35, 35);
    Run(kCmdToolWand);
    Click(32, 32);
    EXPECT_EQ(Areas(), 0);
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(ImageMapToolTest, AreasFromTransparencyAndFromAMaskFile) {
    Open();
    EXPECT_TRUE(Enabled(kCmdAreasFromTransparency));
    EXPECT_TRUE(Enabled(kCmdAreasFromMaskFile));
    Run(kCmdAreasFromTransparency);
    ASSERT_EQ(Areas(), 1);
    // The blank image is opaque throughout, so the one area found is the whole image, given by its
    // last pixels.
    EXPECT_EQ(Current(), (RECT{0, 0, 199, 99}));
    EXPECT_EQ(UndoName(), UndoActionName(kUndoAreasFromTransparency));

    ScriptedPrompts prompts;
    // QImage::save does not create folders, so the directory has to exist before the mask is
    // written.
    std::filesystem::create_directories(m_env.WorkDir());
    QImage mask(200, 100, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    for (int y = 30; y < 70; ++y)
        for (int x = 20; x < 60; ++x) mask.setPixel(x, y, 0xFF00FF00);
    const std::string path = m_env.WorkDir() + "/mask.png";
    ASSERT_TRUE(mask.save(QString::fromStdString(path)));
    // One answer is queued for one file request; the later run finds none left and counts as
    // cancelled.
    prompts.fileAnswers.push_back(path);
    Run(kCmdAreasFromMaskFile);
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    ASSERT_EQ(Areas(), 2);
    // The opaque block of the mask, x from 20 to 59 and y from 30 to 69, becomes an area. It is
    // added to the one already there and made current.
    EXPECT_EQ(Current(), (RECT{20, 30, 59, 69}));
    EXPECT_EQ(UndoName(), UndoActionName(kUndoAreasFromMaskFile));
    EXPECT_EQ(UndoCount(), 2);

    // Cancel changes nothing.
    Run(kCmdAreasFromMaskFile);
    EXPECT_EQ(Areas(), 2);
    EXPECT_EQ(UndoCount(), 2);
}

TEST_F(ImageMapToolTest, AreaCommandsAreDisabledInTheSlicerAndOptimizerModes) {
    Open();
    for (int mode : {kWorkModeSlicer, kWorkModeOptimizer}) {
        m_view->SetWorkMode(mode);
        // The mode is set on the view and must have reached the document before the command states
        // mean anything.
        ASSERT_EQ(m_doc.GetWorkMode(), mode);
        EXPECT_FALSE(Enabled(kCmdAreasFromTransparency)) << mode;
        EXPECT_FALSE(Enabled(kCmdAreasFromMaskFile)) << mode;
    }
}

} // namespace
} // namespace qlm::test

namespace qlm::test {
namespace {

// The program on a photo in the Image Map mode: three areas drawn, the
// status bar during a drag, and a picture of the mode mid-drag.
TEST(ImageMapToolFrame, AreasDrawnInTheProgramAndTheBandMidDrag) {
    TestApplication();
    ScopedTestEnv env;
    ScriptedPrompts prompts;
    ScopedWidgetWindows windows;
    SetWebBrowserFactory([] { return std::unique_ptr<IWebBrowser>(); });
    std::filesystem::create_directories(env.WorkDir());
    QImage pixels(200, 100, QImage::Format_RGB888);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) pixels.setPixelColor(x, y, QColor(x, 120 + y, 200 - x / 2));
    const std::string photo = env.WorkDir() + "/photo.png";
    ASSERT_TRUE(pixels.save(QString::fromStdString(photo)));

    TestSlicerApp app;
    ASSERT_TRUE(StartInSlicerMode(app, photo));
    CMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    frame->resize(900, 600);
    // The new size has to be laid out before any point is mapped, as the image's place in the view
    // depends on it.
    QCoreApplication::processEvents();
    CQSlicerDoc* doc = frame->GetSlicerDoc();
    CQSlicerView* view = frame->GetSlicerView();
    ASSERT_TRUE(frame->ExecuteCommand(kCmdWorkModeFirst + kWorkModeImageMap));
    ASSERT_EQ(doc->GetWorkMode(), kWorkModeImageMap);

    // Mapped anew for each event, so the points stay right if the view's layout changes between
    // gestures.
    auto at = [view](int x, int y) { return view->DocumentToWidget(POINT{x, y}); };
    auto press = [&](int x, int y, QEvent::Type type = QEvent::MouseButtonPress) {
        SendMouse(view, type, at(x, y), Qt::LeftButton, Qt::LeftButton);
    };
    auto release = [&](int x, int y) {
        SendMouse(view, QEvent::MouseButtonRelease, at(x, y), Qt::LeftButton, Qt::NoButton);
    };
    auto click = [&](int x, int y) {
        press(x, y);
        release(x, y);
    };
    auto drag = [&](POINT from, POINT to, bool up) {
        press(from.x, from.y);
        for (int i = 1; i <= 4; ++i)
            SendMouse(view, QEvent::MouseMove,
                      at(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4),
                      Qt::NoButton, Qt::LeftButton);
        // With up false the button stays down, which lets the caller look at the program in the
        // middle of the drag.
        if (up) release(to.x, to.y);
    };
    ASSERT_TRUE(frame->ExecuteCommand(kCmdToolRectangle));
    drag({10, 10}, {40, 30}, false);
    EXPECT_EQ(frame->GetStatusBar()->GetPaneText(1), AreaStatusText(RECT{10, 10, 40, 30}));
    // The size in the text is 40 - 10 by 30 - 10. The literal is checked as well, so that the test
    // does not rest on AreaStatusText alone.
    EXPECT_NE(frame->GetStatusBar()->GetPaneText(1).find(": (10,10) - (30x20)"),
              std::string::npos);
    release(40, 30);
    ASSERT_TRUE(frame->ExecuteCommand(kCmdToolCircle));
    drag({60, 20}, {100, 60}, true);
    ASSERT_TRUE(frame->ExecuteCommand(kCmdToolPolygon));
    click(120, 15);
    click(185, 30);
    click(150, 80);
    // A press, a double click and a release on the last corner close the polygon without adding a
    // point.
    press(150, 80);
    press(150, 80, QEvent::MouseButtonDblClick);
    release(150, 80);
    ASSERT_EQ(doc->ImageMap().GetCount(), 3);

    // The circle made current, then a rectangle dragged out over it.
    ASSERT_TRUE(frame->ExecuteCommand(kCmdToolSelect));
    // The circle was drawn from 60,20 to 100,60, so this is its centre. It is the second area
    // drawn and has index 1.
    click(80, 40);
    ASSERT_EQ(doc->ImageMap().GetCurrent(), 1);
    ASSERT_TRUE(frame->ExecuteCommand(kCmdToolRectangle));
    drag({20, 50}, {110, 90}, false);
    ASSERT_EQ(view->GetDragKind(), kDragNewShapeDragging);
    // The bars are brought up to date before the grab, so that the picture shows the state of the
    // tool in use.
    frame->UpdateControlBarStates();
    QCoreApplication::processEvents();
    const QString shots = QStringLiteral(QLM_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    EXPECT_TRUE(frame->grab().save(shots + "/imagemap_tools.png"));
    // The unfinished rectangle is dropped, leaving the three areas as they were.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(doc->ImageMap().GetCount(), 3);

    // A modified document would make closing ask whether to save, and no answer is scripted for
    // that.
    doc->SetModifiedFlag(FALSE);
    frame->close();
    app.ExitInstance();
    SetDisplayDepthOverride(0);
    // No event loop is running that would carry out deleteLater calls, so the pending deletions
    // are forced here while the application object and the test environment still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetWebBrowserFactory(nullptr);
}

} // namespace
} // namespace qlm::test
