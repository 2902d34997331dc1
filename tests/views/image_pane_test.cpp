// The optimiser's image panes and their tools over a frame list from a fake
// bar, driven offscreen.
#include "image_pane.h"

#include "command_ids.h"
#include "frame_list.h"
#include "frame_list_fakes.h"
#include "opt_mode.h"
#include "pane_tool.h"
#include "ui_settings.h"
#include "view_test_support.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using qlm::test::At;
using qlm::test::FakeBar;
using qlm::test::Grab;
using qlm::test::Solid;

// A mode whose working data never comes.
class NeverReadyMode final : public COptMode {
public:
    BOOL Enter() override { return FALSE; }
    BOOL IsReady() const override { return FALSE; }
};

// Stands in for the window that hosts the panes. Tests set the mode and palette answers, and every
// call the panes or tools make is recorded for reading back. The document is null throughout, so
// anything needing one can't be driven through this owner.
class FakeOwner : public IPaneOwner {
public:
    int modeIndex = 0;
    COptMode* mode = nullptr;
    BOOL palette = FALSE;
    std::string status;
    std::vector<std::pair<CImagePane*, COLORREF>> picks;
    std::vector<int> selected;

    int GetCurrentModeIndex() const override { return modeIndex; }
    COptMode* GetCurrentMode() const override { return mode; }
    CQSlicerDoc* PaneDocument() const override { return nullptr; }
    void ShowStatusText(const std::string& text) override { status = text; }
    BOOL PaletteBarHasPalette() override { return palette; }
    void PickPaletteColour(CImagePane* pane, COLORREF colour, UINT) override {
        picks.emplace_back(pane, colour);
    }
    void SelectNavigatorCell(int cell) override { selected.push_back(cell); }
};

class ImagePaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::TestApplication();
        qlm::SetDisplayDepthOverride(24);
        m_flags = UiFlags;
        // The raw pointer is taken before the move because the mode then owns the tool and the
        // local unique_ptr is null. The same goes for the second tool.
        auto tool = std::make_unique<CFrameSelectTool>();
        m_tool = tool.get();
        m_mode.AddTool(std::move(tool));
        auto other = std::make_unique<CFrameSelectTool>();
        m_otherTool = other.get();
        m_mode.AddTool(std::move(other));
        owner.mode = &m_mode;
        for (CImagePane* pane : {static_cast<CImagePane*>(&original), static_cast<CImagePane*>(&optimized)}) {
            pane->SetOwner(&owner);
            pane->SetFrameList(&list);
            pane->resize(120, 90);
        }
        // Each pane has a tool of its own whose partner is the opposite pane, so an action in one
        // can be carried over to the other.
        original.AddTool(m_tool);
        optimized.AddTool(m_otherTool);
        m_tool->SetPartner(&optimized);
        m_otherTool->SetPartner(&original);
    }
    void TearDown() override {
        // UiFlags lives outside the fixture, so the value saved in SetUp is put back for the tests
        // that follow.
        UiFlags = m_flags;
        qlm::SetDisplayDepthOverride(0);
    }

    // The fake bar's entry must be filled before InitFromBar reads it. Although rect is a
    // reference parameter, [=] copies the object itself, so the callables can still be used after
    // this function returns.
    void AddItem(int index, const CRect& rect, COLORREF colour) {
        qlm::test::Entry& e = bar.entries[index];
        e.rect = rect;
        e.image = [=] { return Solid(rect.Width(), rect.Height(), colour); };
        e.piece = [=] { return Solid(rect.Width(), rect.Height(), colour); };
        auto item = std::make_unique<CFrameItem>();
        // A failing assert here leaves only AddItem: the item is not added, but the calling test
        // goes on.
        ASSERT_TRUE(item->InitFromBar(&bar, index));
        list.Add(std::move(item));
    }
    // The list gets its current item and union rectangle before the pane is rebuilt from it. Only
    // the original pane is rebuilt; a test that looks at the optimized one must rebuild that
    // itself.
    void Build(int current = 0) {
        list.SetCurrent(current);
        list.UpdateUnionRect();
        original.Rebuild(CImageDisplayCtrl::kDefaultFlags);
    }

    // The application exists before the members' widgets.
    struct App {
        // Members are constructed in declaration order and before SetUp runs, so this must stay
        // above the panes. The call in SetUp alone would come too late for them.
        App() { qlm::test::TestApplication(); }
    } m_app;
    FakeBar bar;
    CFrameList list;
    FakeOwner owner;
    COriginalImagePane original;
    COptimizedImagePane optimized;
    CPaneTool* m_tool = nullptr;
    CPaneTool* m_otherTool = nullptr;

private:
    // Tests reach this mode through owner.mode. It is declared after the panes, so it and the
    // tools it owns are destroyed before them.
    CNormalOptMode m_mode;
    DWORD m_flags = 0;
};

// For reductions the pane rounds half up while the base control rounds up: 10 / 3 gives 3 against
// 4, and 10 / 8 gives 1 against 2. The mapper reports a reduction as zoom + 2, so -3 reads as -1
// and -8 as -6; enlargements are the same in both.
TEST_F(ImagePaneTest, ZoomRoundsReducedLengthsHalfUpAndTheMapperSpeaksTheDocumentsEncoding) {
    AddItem(0, CRect(0, 0, 10, 10), RGB(10, 20, 30));
    Build();
    CImageDisplayCtrl base;
    const std::vector<BYTE> pixels(300);
    base.SetImage(10, 10, pixels.data(), nullptr, nullptr);
    struct Case {
        int zoom, paneSize, baseSize, mapperZoom;
    } cases[] = {{-3, 3, 4, -1}, {-2, 5, 5, 0}, {-8, 1, 2, -6}, {1, 10, 10, 1}, {3, 30, 30, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        original.SetZoom(c.zoom, FALSE);
        base.SetZoom(c.zoom, FALSE);
        EXPECT_EQ(original.GetZoomedSize().cx, c.paneSize);
        EXPECT_EQ(base.GetZoomedSize().cx, c.baseSize);
        EXPECT_EQ(original.GetZoomMapper()->GetZoom(), c.mapperZoom);
    }
    original.SetZoom(-3, FALSE);
    int ox = 0, oy = 0;
    original.GetOrigin(&ox, &oy);
    POINT p{5, 4}; // 5 / 3 and 4 / 3 rounded half up
    original.ImagePointToClient(&p);
    // Client points have the scroll origin taken off, so adding it back gives the position within
    // the zoomed image.
    EXPECT_EQ(p.x + ox, 2);
    EXPECT_EQ(p.y + oy, 1);
    POINT back{2 - ox, 1 - oy};
    original.ClientPointToImage(&back);
    // The way back multiplies by 3, so (2, 1) becomes (6, 3) and not the (5, 4) it came from.
    // Mapping there and back loses the remainder.
    EXPECT_EQ(back.x, 6);
    EXPECT_EQ(back.y, 3);
    double length = 9;
    // The length is divided by 3, the real reduction, although the mapper calls this zoom -1.
    original.GetZoomMapper()->ScaleLength(&length);
    EXPECT_DOUBLE_EQ(length, 3);
}

TEST_F(ImagePaneTest, PixelQueryAnswersMinusOneWhileBusy) {
    AddItem(0, CRect(0, 0, 10, 10), RGB(10, 20, 30));
    Build();
    EXPECT_EQ(original.GetPixelColor(2, 2), LONG(RGB(10, 20, 30)));
    // The image is 10 wide, so x = 12 lies outside it and gets the same -1 as a busy pane.
    EXPECT_EQ(original.GetPixelColor(12, 2), -1);
    original.SetBusy(TRUE);
    EXPECT_EQ(original.GetPixelColor(2, 2), -1);
}

TEST_F(ImagePaneTest, OneItemHasTheFrameTwoHaveTheDottedBoxRoundTheCurrentOne) {
    AddItem(0, CRect(0, 0, 20, 20), RGB(200, 0, 0));
    Build();
    EXPECT_TRUE(original.FrameBoxRect().IsRectEmpty());
    QImage one = Grab(original);
    RECT image;
    original.GetImageClientRect(&image);
    // The 3-D frame one pixel outside the image (client edge of 2 pixels).
    EXPECT_EQ(At(one, image.left + 1, image.top + 5), QColor(128, 128, 128));
    // The grab includes the client edge, so client x is found at x + 2. The pixel left of the
    // image, left - 1, is read at left + 1, and the first one past its right side at right + 2.
    EXPECT_EQ(At(one, image.right + 2, image.top + 5), QColor(255, 255, 255));

    AddItem(1, CRect(20, 0, 40, 20), RGB(0, 0, 200));
    Build(1);
    const CRect box = original.FrameBoxRect();
    ASSERT_FALSE(box.IsRectEmpty());
    RECT second{20, 0, 40, 20};
    original.ImageRectToClient(&second);
    // The box reaches one pixel beyond the item's mapped rectangle at the right and bottom.
    EXPECT_EQ(box, CRect(second.left, second.top, second.right + 1, second.bottom + 1));
    const QImage two = Grab(original);
    // The box inverts every other pixel of its edge over the blue item.
    int inverted = 0;
    for (int y = box.top + 1; y < box.bottom - 1; ++y)
        inverted += At(two, box.left + 2, y + 2) == QColor(255, 255, 55);
    // Alternating pixels would make about half of the edge match. Asking for a quarter keeps the
    // check independent of which pixel the pattern starts on.
    EXPECT_GE(inverted, (box.Height() - 2) / 4);
    EXPECT_EQ(At(two, box.left + 6, box.top + 6), QColor(0, 0, 200));
}

TEST_F(ImagePaneTest, EmptyOrNotReadyPanesShowTheChecker) {
    NeverReadyMode standIn;
    AddItem(0, CRect(0, 0, 20, 20), RGB(200, 0, 0));
    Build();
    // The mode is swapped after Build, so the list and pane already hold the red item. What brings
    // up the checker is IsReady() answering FALSE.
    owner.mode = &standIn;
    const QImage shot = Grab(original);
    RECT image;
    original.GetImageClientRect(&image);
    EXPECT_EQ(At(shot, image.left + 2 + 1, image.top + 2 + 1), QColor(255, 255, 255));
    // Eight pixels to the right of the white sample the next square of the pattern has begun.
    EXPECT_EQ(At(shot, image.left + 2 + 9, image.top + 2 + 1), QColor(204, 204, 204));
}

TEST(PaneToolText, GreyShowsItsValuesAndNoColourTheIdleText) {
    qlm::test::TestApplication();
    EXPECT_EQ(CPaneTool::StatusText(LONG(RGB(128, 128, 128)), POINT{3, 4}),
              "Over Image: (3 4), (R:128 G:128 B:128) #808080, (H:0 S:0 V:128)");
    // Here -1 is the no-colour answer that GetPixelColor gives, and the point is ignored.
    EXPECT_EQ(CPaneTool::StatusText(-1, POINT{}), "就绪");
}

class PaneToolTest : public ImagePaneTest {};

TEST_F(PaneToolTest, EyedropperSetsItsCursorAndPicksOnlyWithAPalette) {
    AddItem(0, CRect(0, 0, 20, 20), RGB(128, 128, 128));
    Build();
    RECT image;
    original.GetImageClientRect(&image);
    const QPoint inside(image.left + 4, image.top + 6);
    EXPECT_FALSE(m_tool->OnSetCursor(inside));
    EXPECT_EQ(original.PaneCursor(), 0);
    // Without a palette the cursor is refused, yet the status text still follows the pixel under
    // the mouse. Only the start of the text is compared.
    EXPECT_EQ(owner.status.rfind("Over Image: (4 6), (R:128", 0), 0u) << owner.status;
    m_tool->OnLButtonDown(1, inside);
    EXPECT_TRUE(owner.picks.empty());

    owner.palette = TRUE;
    EXPECT_TRUE(m_tool->OnSetCursor(inside));
    EXPECT_EQ(original.PaneCursor(), 144);
    m_tool->OnLButtonDown(1, inside);
    ASSERT_EQ(owner.picks.size(), 1u);
    EXPECT_EQ(owner.picks[0].first, &original);
    EXPECT_EQ(owner.picks[0].second, RGB(128, 128, 128));

    // The palette is still on here, so it is the position outside the image that makes the tool
    // refuse and return to the idle text.
    EXPECT_FALSE(m_tool->OnSetCursor(QPoint(image.right + 5, image.top)));
    EXPECT_EQ(owner.status, "就绪");
}

TEST_F(PaneToolTest, HandDragScrollsThePartnerToo) {
    AddItem(0, CRect(0, 0, 400, 300), RGB(50, 60, 70));
    Build();
    list.SetCurrent(0);
    // Build leaves the optimized pane alone, and it needs the 400 x 300 image too, or it would
    // have nothing to scroll.
    optimized.Rebuild(CImageDisplayCtrl::kDefaultFlags);
    original.show();
    optimized.show();
    ASSERT_TRUE(original.HorizontalBar()->isVisibleTo(&original));
    original.ScrollToPosition(0, 0);
    optimized.ScrollToPosition(0, 0);
    // The hand's drag steps (the hand tool id needs a document).
    class Hand : public CPaneTool {
    public:
        using CPaneTool::DragTo;
        // Sets the anchor directly in place of a button press, so that DragTo has a point to
        // measure from.
        void Start(const QPoint& p) { m_anchor = POINT{p.x(), p.y()}; }
    } hand;
    hand.SetPane(&original);
    hand.SetPartner(&optimized);
    hand.Start(QPoint(60, 50));
    // The pointer goes from (60, 50) to (30, 40), which is 30 left and 10 up, so both origins move
    // to (30, 10).
    hand.DragTo(QPoint(30, 40));
    int x = 0, y = 0;
    original.GetOrigin(&x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 10);
    int px = 0, py = 0;
    optimized.GetOrigin(&px, &py);
    EXPECT_EQ(px, 30);
    EXPECT_EQ(py, 10);
    optimized.hide();
    // The pointer is now 40 left of the start, so the original stands at 40. The partner is hidden
    // and no longer follows, which leaves it at 30.
    hand.DragTo(QPoint(20, 40));
    original.GetOrigin(&x, &y);
    optimized.GetOrigin(&px, &py);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(px, 30);
}

} // namespace
