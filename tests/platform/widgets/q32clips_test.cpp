/*
 * Drives a thumbnail grid through its handle-based calls: q32IIOAction for the object as a whole
 * and q32IIAction for a single item. The fixture creates the object, installs a callback, and
 * attaches a real Qt window; the tests then send mouse, key, tooltip and paint events to that
 * window. Results are read back three ways: through list queries, from the events the callback
 * recorded, and from the pixels of a grabbed viewport. The callback reaches the running test's
 * record through a global pointer, which has to be valid for as long as the object lives.
 */
#include "q32clips.h"

#include "gdi_palette.h"
#include "test_application.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// What the grid told its owner.
struct Events {
    // Event and parameter in order of arrival; tests use back() to check the latest one.
    std::vector<std::pair<int, std::intptr_t>> seen;
    std::string tip = "a&b.png";
};
// Record uses this without a null check, so it is set before the callback is installed and cleared
// only after the object is destroyed.
Events* g_events = nullptr;

// Answers the tip in two steps: the length event returns the plain length, 7 for "a&b.png", and
// the text event writes the text with each ampersand doubled. That gives "a&&b.png", 9 bytes with
// its terminator, so the buffer needs room beyond the reported length.
LONG Record(HIIO, int event, std::intptr_t parameter, void* pointer) {
    g_events->seen.push_back({event, parameter});
    if (event == kIioEventTipLength) return LONG(g_events->tip.size());
    if (event == kIioEventTipText) {
        std::string doubled;
        for (char c : g_events->tip) doubled += c == '&' ? std::string("&&") : std::string(1, c);
        std::memcpy(pointer, doubled.c_str(), doubled.size() + 1);
    }
    return 0;
}

// Gives each test a fresh object with a shown window and 32-pixel thumbnails. Ids start at 0 and
// follow the order of adding, which is why the tests name items by plain numbers.
class Grid : public ::testing::Test {
protected:
    void SetUp() override {
        g_events = &events;
        object = q32CreateIIO(0);
        Q32IIOSettings settings;
        // The current settings are read first, so the fields not set below keep their values when
        // the structure is written back.
        q32IIOAction(object, kIioGetSettings, 0, &settings);
        settings.labels = 1;
        settings.selection = -1;
        settings.dragMode = 2;
        settings.callback = Record;
        q32IIOAction(object, kIioSetSettings, 0, &settings);
        parent.resize(400, 300);
        window = static_cast<QAbstractScrollArea*>(q32CreateIIOWindow(&parent));
        window->setGeometry(0, 0, 400, 300);
        parent.show();
        q32IIOAction(object, kIioAttach, 1, window);
        q32IIOAction(object, kIioThumbnailSize, 32, nullptr);
    }
    void TearDown() override {
        q32DestroyIIO(object);
        g_events = nullptr;
    }
    LONG Add(const char* label) {
        Q32IIItem item;
        // Copied without a length check, so labels must fit the item's fixed array.
        std::strcpy(item.label, label);
        return q32IIAction(object, kIiAdd, 0, &item);
    }
    std::vector<LONG> List(int operation) {
        // The first call passes no list and returns only the count; the second fills an array of
        // exactly that size. The list must not change between the two.
        std::vector<LONG> ids(std::size_t(q32IIOAction(object, operation, 0, nullptr)));
        Q32IdList list{DWORD(ids.size()), ids.data()};
        q32IIOAction(object, operation, 0, &list);
        return ids;
    }
    // The middle of the n-th shown cell (cells are 48 wide, 44 + label high).
    QPoint Cell(int n) {
        // Positions are in content coordinates, without the scroll offset. In a viewport 400 wide
        // there are 8 columns, so n = 9 gives x = 1 * 48 + 24 = 72 and y = height + 20. The 20 is
        // the middle of the picture: 4 above it plus half of 32.
        const int height = 32 + 12 + window->fontMetrics().height();
        const int columns = window->viewport()->width() / 48;
        return QPoint((n % columns) * 48 + 24, (n / columns) * height + 20);
    }
    int Count(int event) {
        int n = 0;
        for (const auto& e : events.seen) n += e.first == event;
        return n;
    }

    // Declared before the parent widget because members are constructed in this order and a widget
    // needs an application to exist.
    QApplication& app = qlm::test::TestApplication();
    Events events;
    HIIO object = 0;
    QWidget parent;
    QAbstractScrollArea* window = nullptr;
};

TEST_F(Grid, ItemsAreOrderedHiddenShownAndSelected) {
    for (const char* label : {"a", "b", "c", "d"}) EXPECT_GE(Add(label), 0);
    EXPECT_EQ(q32IIOAction(object, kIioCount, 0, nullptr), 4);
    // Listed items come first and the others follow in their old order: {3, 1} over 0, 1, 2, 3
    // gives 3, 1, 0, 2.
    LONG order[] = {3, 1};
    Q32IdList list{2, order};
    q32IIOAction(object, kIioSetOrder, 0, &list);
    EXPECT_EQ(List(kIioGetOrder), (std::vector<LONG>{3, 1, 0, 2}));
    LONG hide[] = {1, 2};
    Q32IdList hidden{2, hide};
    q32IIOAction(object, kIioHide, 0, &hidden);
    EXPECT_EQ(List(kIioGetOrder), (std::vector<LONG>{3, 0}));
    // Show takes a single id in the pointer argument itself, not a pointer to a list as Hide does.
    q32IIOAction(object, kIioShow, 0, reinterpret_cast<void*>(std::intptr_t(2)));
    EXPECT_EQ(List(kIioGetOrder), (std::vector<LONG>{3, 0, 2}));
    LONG pick[] = {2, 1};
    Q32IdList select{2, pick};
    q32IIOAction(object, kIioSelect, 0, &select);
    EXPECT_EQ(List(kIioGetSelection), std::vector<LONG>{2}) << "a hidden item is not selected";
    // No list at all clears the selection.
    q32IIOAction(object, kIioSelect, 0, nullptr);
    EXPECT_TRUE(List(kIioGetSelection).empty());

    Q32IIItem item;
    int data = 7;
    q32IIAction(object, kIiSetData, 3, &data);
    ASSERT_EQ(q32IIAction(object, kIiGet, 3, &item), 1);
    EXPECT_STREQ(item.label, "d");
    EXPECT_EQ(item.data, &data);
    EXPECT_EQ(q32IIAction(object, kIiGet, 99, &item), 0);
}

TEST_F(Grid, MouseAndKeysReachTheOwner) {
    for (const char* label : {"a", "b", "c"}) Add(label);
    // Lets pending layout and show events run, so the cell positions computed next match the
    // window.
    QApplication::processEvents();
    QTest::mouseClick(window->viewport(), Qt::LeftButton, {}, Cell(1));
    EXPECT_EQ(List(kIioGetSelection), std::vector<LONG>{1});
    EXPECT_EQ(Count(kIioEventSelectionChanged), 1);
    // Shift extends from the item clicked before, 1, to 2; Ctrl then takes 1 out again and leaves
    // 2.
    QTest::mouseClick(window->viewport(), Qt::LeftButton, Qt::ShiftModifier, Cell(2));
    EXPECT_EQ(List(kIioGetSelection), (std::vector<LONG>{1, 2}));
    QTest::mouseClick(window->viewport(), Qt::LeftButton, Qt::ControlModifier, Cell(1));
    EXPECT_EQ(List(kIioGetSelection), std::vector<LONG>{2});
    QTest::mouseDClick(window->viewport(), Qt::LeftButton, {}, Cell(0));
    EXPECT_EQ(Count(kIioEventDoubleClick), 1);
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(Count(kIioEventKeyDown), 1);
    // Key_A is 65, the letter's character code. Being the last entry also shows that no further
    // event followed the key.
    EXPECT_EQ(events.seen.back().second, 65);
    // The double click left item 0 current, so one step right selects 1.
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(List(kIioGetSelection), std::vector<LONG>{1});

    // The tip shows the ampersand once.
    QHelpEvent help(QEvent::ToolTip, Cell(0), window->viewport()->mapToGlobal(Cell(0)));
    // Sent directly, so the test need not wait for the hover delay.
    QApplication::sendEvent(window->viewport(), &help);
    EXPECT_EQ(Count(kIioEventTipText), 1);
    EXPECT_EQ(QToolTip::text(), "a&b.png");
}

// Home and End (with Ctrl or without) reach the first and the last item and
// scroll it into view; the page keys move by the rows shown.
TEST_F(Grid, HomeEndAndPageKeysMoveAndScroll) {
    // Enough to overflow the window: 60 items in 8 columns take 8 rows, at least 8 * 44 = 352
    // pixels against a height of 300.
    for (int i = 0; i < 60; ++i) Add(std::to_string(i).c_str());
    QApplication::processEvents();
    const int columns = window->viewport()->width() / 48;
    const int rowsShown = window->viewport()->height() / (32 + 12 + window->fontMetrics().height());
    QScrollBar* bar = window->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        LONG selected;
    };
    // The steps build on each other. Page Down starts from item 0, where Ctrl+Home left it, and
    // moves down by the full rows shown: 8 columns and 4 rows would select item 32.
    for (const Step s : {Step{Qt::Key_End, {}, 59}, Step{Qt::Key_Home, {}, 0},
                         Step{Qt::Key_End, Qt::ControlModifier, 59},
                         Step{Qt::Key_Home, Qt::ControlModifier, 0},
                         Step{Qt::Key_PageDown, {}, LONG(columns * rowsShown)}}) {
        QTest::keyClick(window, s.key, s.modifiers);
        EXPECT_EQ(List(kIioGetSelection), std::vector<LONG>{s.selected}) << s.key;
        // Subtracting the scroll value turns the content position into a viewport position, which
        // must be visible.
        const QPoint at = Cell(int(s.selected)) - QPoint(0, bar->value());
        EXPECT_TRUE(window->viewport()->rect().contains(at)) << s.key;
    }
}

TEST_F(Grid, PaintingAsksForTheFirstItemWithoutAPicture) {
    for (const char* label : {"a", "b"}) Add(label);
    HBUF buffer = 0;
    const BYTE red[3] = {255, 0, 0};
    ASSERT_TRUE(buf32Alloc(&buffer, 24, 8, 4, kBufKindFilled, red));
    Q32IIItem picture;
    picture.buffer = buffer;
    ASSERT_EQ(q32IIAction(object, kIiSetImage, 0, &picture), 1);
    // Freed before anything is painted, so the red pixel below proves that the item does not
    // depend on the caller's handle.
    buf32Free(buffer);
    const QImage shown = window->viewport()->grab().toImage();
    ASSERT_GE(Count(kIioEventWantItem), 1);
    EXPECT_EQ(events.seen.back().first, kIioEventWantItem);
    EXPECT_EQ(events.seen.back().second, 1);
    // Sampled at the middle because a 24 x 8 picture does not fill the square thumbnail.
    EXPECT_EQ(shown.pixelColor(Cell(0).x(), 4 + 16), QColor(255, 0, 0));
}

TEST_F(Grid, AnimatedItemsShowTheirFramesInTurn) {
    Add("spin.gif");
    const BYTE colours[3][3] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    HBUF buffers[3] = {};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(buf32Alloc(&buffers[i], 24, 8, 4, kBufKindFilled, colours[i]));
    // The last delay is 0 and is treated as 100, as the third step below expects; the fourth step
    // shows the animation starting over.
    const LONG delays[3] = {100, 250, 0};
    Q32IIFrames frames{3, buffers, delays};
    ASSERT_EQ(q32IIAction(object, kIiSetFrames, 0, &frames), 1);
    for (HBUF b : buffers) buf32Free(b);
    EXPECT_EQ(q32IIAction(object, kIiFrameCount, 0, nullptr), 3);

    auto* timer = window->findChild<QTimer*>("animation");
    ASSERT_NE(timer, nullptr);
    const QPoint centre(Cell(0).x(), 4 + 16);
    struct Step {
        QColor shown;
        int nextChange;
    } steps[] = {
        {QColor(255, 0, 0), 100}, {QColor(0, 0, 255), 250}, {QColor(0, 255, 0), 100},
        {QColor(255, 0, 0), 100},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(window->viewport()->grab().toImage().pixelColor(centre), step.shown);
        ASSERT_TRUE(timer->isActive()) << "a shown animation goes on";
        EXPECT_EQ(timer->interval(), step.nextChange);
        // Emits the timer's signal by hand, so each frame change happens at once and the test does
        // not wait out the delays.
        QMetaObject::invokeMethod(timer, "timeout");
    }

    // A still picture ends the animation.
    HBUF still = 0;
    ASSERT_TRUE(buf32Alloc(&still, 24, 8, 4, kBufKindFilled, colours[2]));
    Q32IIItem picture;
    picture.buffer = still;
    q32IIAction(object, kIiSetImage, 0, &picture);
    buf32Free(still);
    // Stopped by hand first, so the check fails only if the repaint starts the timer again.
    timer->stop();
    window->viewport()->grab();
    EXPECT_FALSE(timer->isActive());
}

} // namespace
