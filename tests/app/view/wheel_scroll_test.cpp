// The mouse wheel on the zoomed view and on the optimiser's panes: down and
// up move the vertical bar, Shift or a sideways wheel the horizontal one.
#include "dlg_optimizer.h"
#include "image_pane.h"
#include "program_steps.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace qlm::test {
namespace {

// Turns the wheel over the widget by the notches (negative: towards the user).
void Wheel(QWidget* target, int notches, Qt::KeyboardModifiers modifiers = {},
           bool sideways = false) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    const QPoint angle = sideways ? QPoint(120 * notches, 0) : QPoint(0, 120 * notches);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

// The bars of a widget that has one of each, by orientation.
std::pair<QScrollBar*, QScrollBar*> Bars(QWidget* widget) {
    QScrollBar* h = nullptr;
    QScrollBar* v = nullptr;
    for (QScrollBar* bar : widget->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly))
        (bar->orientation() == Qt::Horizontal ? h : v) = bar;
    return {h, v};
}

// Wheel steps on the widget whose bars are shown: towards the user scrolls
// down, Shift and the sideways wheel scroll across, back again up and left.
void ExpectWheelScrolls(QWidget* target, QScrollBar* h, QScrollBar* v) {
    ASSERT_TRUE(h && v);
    ASSERT_TRUE(h->isVisibleTo(target) && v->isVisibleTo(target));
    h->setValue(0);
    v->setValue(0);
    Wheel(target, -1);
    EXPECT_GT(v->value(), 0);
    EXPECT_EQ(h->value(), 0);
    const int down = v->value();
    Wheel(target, -1, Qt::ShiftModifier);
    EXPECT_GT(h->value(), 0);
    EXPECT_EQ(v->value(), down);
    const int across = h->value();
    Wheel(target, -1, {}, true);
    EXPECT_GT(h->value(), across);
    Wheel(target, 5);
    Wheel(target, 5, Qt::ShiftModifier);
    EXPECT_EQ(v->value(), 0);
    EXPECT_EQ(h->value(), 0);
}

using WheelScroll = ProgramFixture;

TEST_F(WheelScroll, ScrollsTheZoomedViewAndTheOptimiserPanes) {
    ASSERT_NE(Start(), nullptr);
    CQSlicerView* view = frame->GetSlicerView();
    frame->resize(600, 450);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(frame->ExecuteCommand(kCmdZoomIn));
    QCoreApplication::processEvents();
    auto [h, v] = Bars(view);
    {
        SCOPED_TRACE("view");
        ExpectWheelScrolls(view, h, v);
    }

    ASSERT_TRUE(frame->ExecuteCommand(kCmdWorkModeFirst + 3));
    QCoreApplication::processEvents();
    CDlgOptimizer* pane = view->Optimizer();
    ASSERT_TRUE(pane->IsShown());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(frame->ExecuteCommand(kCmdZoomIn));
    QCoreApplication::processEvents();
    COptimizedImagePane* optimized = pane->OptimizedPane();
    {
        SCOPED_TRACE("optimised pane");
        ExpectWheelScrolls(optimized, optimized->HorizontalBar(), optimized->VerticalBar());
    }
}

} // namespace
} // namespace qlm::test
