#include "frame_geometry.h"

#include <gtest/gtest.h>

namespace {

struct TitleCase {
    bool hasImage;
    int workMode;
    int zoom;
    const char* expected;
};

TEST(FrameTitle, Table) {
    const TitleCase cases[] = {
        {false, 5, 1, "Quenra Lumivo Pro"},
        {true, 0, 1, "Quenra Lumivo Pro - [a.gif] - (1X)"},
        {true, 0, 2, "Quenra Lumivo Pro - [a.gif] - (2X)"},
        {true, 2, 8, "Quenra Lumivo Pro - [a.gif] - (8X)"},
        {true, 0, 0, "Quenra Lumivo Pro - [a.gif] - (1/2X)"},
        {true, 3, -1, "Quenra Lumivo Pro - [a.gif] - (1/3X)"},
        {true, 0, -6, "Quenra Lumivo Pro - [a.gif] - (1/8X)"},
        {true, 4, -1, "Quenra Lumivo Pro - [a.gif]"},
    };
    for (const TitleCase& c : cases) {
        EXPECT_EQ(MakeFrameTitle("Quenra Lumivo Pro", c.hasImage, "a.gif", c.workMode, c.zoom),
                  c.expected)
            << c.workMode << " " << c.zoom;
    }
}

struct ClampCase {
    RECT saved;
    RECT expected;
};

// Left and top stay on the screen, right and bottom are cut at its edges,
// and a window that lay beyond the right or bottom edge comes back whole.
TEST(PlacementClamp, Table) {
    const SIZE screen{1024, 768};
    const ClampCase cases[] = {
        {{0, 0, 633, 588}, {0, 0, 633, 588}},
        {{-20, -10, 600, 500}, {0, 0, 600, 500}},
        {{500, 100, 1200, 700}, {500, 100, 1024, 700}},
        {{100, 300, 700, 900}, {100, 300, 700, 768}},
        {{1500, 100, 2133, 688}, {391, 100, 1024, 688}},
        {{100, 900, 733, 1488}, {100, 180, 733, 768}},
        {{2000, 2000, 4000, 4000}, {0, 0, 1024, 768}},
        {{0, 0, 0, 0}, {391, 180, 1024, 768}},
    };
    for (const ClampCase& c : cases) {
        const RECT r = ClampPlacementToScreen(c.saved, screen);
        EXPECT_EQ(r.left, c.expected.left) << c.saved.left << "," << c.saved.top;
        EXPECT_EQ(r.top, c.expected.top) << c.saved.left << "," << c.saved.top;
        EXPECT_EQ(r.right, c.expected.right) << c.saved.left << "," << c.saved.top;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.saved.left << "," << c.saved.top;
    }
}

struct InsideCase {
    RECT bar;
    bool moves;
    POINT topLeft;
};

TEST(KeepBarInside, Table) {
    const RECT frame{100, 50, 900, 650};
    const InsideCase cases[] = {
        // Kept at the right edge, below twice the icon height.
        {{1200, 300, 1400, 500}, true, {700, 114}},
        {{700, 114, 900, 314}, false, {700, 114}},
        // Below the frame's bottom: lifted above it.
        {{300, 600, 500, 800}, true, {700, 450}},
        // Wider than the frame: held at its left edge.
        {{0, 60, 1000, 100}, true, {100, 114}},
        // Taller than the frame: held at its top.
        {{800, 0, 900, 700}, true, {800, 50}},
    };
    for (const InsideCase& c : cases) {
        POINT p{};
        EXPECT_EQ(KeepBarInsideFrame(c.bar, frame, 32, &p), c.moves) << c.bar.left;
        EXPECT_EQ(p.x, c.topLeft.x) << c.bar.left;
        EXPECT_EQ(p.y, c.topLeft.y) << c.bar.left;
    }
}

struct RedockCase {
    int side;
    RECT bar;
    RECT reference;
    bool moves;
    POINT topLeft;
};

TEST(RedockBar, Table) {
    const RedockCase cases[] = {
        // Top row: past the reference's right end goes to the next row.
        {0, {600, 0, 800, 26}, {0, 0, 596, 26}, true, {-2, 24}},
        {0, {590, 0, 800, 26}, {0, 0, 596, 26}, false, {590, 0}},
        // Bottom row: the next row up.
        {3, {600, 500, 800, 530}, {0, 500, 590, 530}, true, {-2, 472}},
        // Left column: past the reference's bottom goes to the next column.
        {1, {0, 400, 30, 600}, {0, 50, 30, 390}, true, {28, 48}},
        {2, {970, 400, 1000, 600}, {970, 50, 1000, 390}, true, {942, 48}},
        // An empty reference counts for nothing.
        {0, {600, 0, 800, 26}, {0, 0, 0, 0}, false, {600, 0}},
    };
    for (const RedockCase& c : cases) {
        POINT p{c.bar.left, c.bar.top};
        EXPECT_EQ(RedockPosition(c.side, c.bar, c.reference, &p), c.moves) << c.side;
        EXPECT_EQ(p.x, c.topLeft.x) << c.side;
        EXPECT_EQ(p.y, c.topLeft.y) << c.side;
    }
}

} // namespace
