/*
 * Measures a dialog that is already laid out and shown, and gathers the misfits as text, one per
 * line. The outer size is compared with the screen first, then the controls with the client area,
 * then the tab bars with their own width. Hidden widgets are passed over, so pages of a tab widget
 * that are not on top go unchecked.
 */
#include "dialog_fit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QWidget>

namespace qlm::test {

namespace {

bool IsControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QLabel*>(w) ||
           (qobject_cast<const QAbstractScrollArea*>(w) && !qobject_cast<const QScrollBar*>(w));
}

std::string Name(const QWidget* w) {
    std::string name = w->metaObject()->className();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        name += " \"" + button->text().toStdString() + "\"";
    else if (const auto* label = qobject_cast<const QLabel*>(w))
        name += " \"" + label->text().toStdString() + "\"";
    return name;
}

} // namespace

std::string DialogFitFaults(const QWidget& dialog, QSize screen) {
    std::string faults;
    // The frame counts too; expandedTo takes the larger width and height of the two sizes.
    const QSize outer = dialog.frameGeometry().size().expandedTo(dialog.size());
    if (outer.width() > screen.width() || outer.height() > screen.height())
        faults += "dialog " + std::to_string(outer.width()) + "x" +
                  std::to_string(outer.height()) + "\n";
    const QRect inside = dialog.rect();
    for (const QWidget* w : dialog.findChildren<QWidget*>()) {
        // Child widgets that are windows of their own, such as popups, have another window() and
        // are left out.
        if (!w->isVisible() || !IsControl(w) || w->window() != &dialog) continue;
        // A control inside a scrolled area counts where its area shows it.
        bool scrolled = false;
        for (const QWidget* p = w->parentWidget(); p && p != &dialog; p = p->parentWidget())
            if (qobject_cast<const QAbstractScrollArea*>(p)) scrolled = true;
        if (scrolled) continue;
        const QRect at(w->mapTo(&dialog, QPoint(0, 0)), w->size());
        // The squeeze test allows down to half the hinted width: with a hint of 80, width 40
        // passes and 39 is reported.
        if (!inside.contains(at))
            faults += Name(w) + " outside\n";
        else if (w->width() < w->minimumSizeHint().width() / 2)
            faults += Name(w) + " squeezed\n";
    }
    for (const QTabBar* tabs : dialog.findChildren<QTabBar*>()) {
        if (!tabs->isVisible() || tabs->count() == 0) continue;
        // right() is the last pixel inside the tab, so in a bar 300 wide 299 fits and 300 does
        // not.
        if (tabs->tabRect(tabs->count() - 1).right() >= tabs->width())
            faults += "tabs scroll\n";
    }
    return faults;
}

} // namespace qlm::test
