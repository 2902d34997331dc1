#include "property_pages.h"

namespace {

// The size of the bar's page templates (281 x 91 dialog units).
void PlaceholderSize(QWidget* window) { window->setMinimumSize(420, 118); }

} // namespace

void CDlgSliceProp::UpdatePage() {
    if (GetWindow()) SetCreated(TRUE);
}
void CDlgSliceProp::BuildControls(QWidget* window) { PlaceholderSize(window); }

void CDlgJavaProp::UpdatePage() {
    if (GetWindow()) SetCreated(TRUE);
}
void CDlgJavaProp::BuildControls(QWidget* window) { PlaceholderSize(window); }

void CDlgMapProp::BuildControls(QWidget* window) { PlaceholderSize(window); }
