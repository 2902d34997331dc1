#include "property_pages.h"

void CDlgOptiProp::BuildControls(QWidget* window) {
    // The size of the bar's page templates (281 x 91 dialog units).
    window->setMinimumSize(420, 118);
}

CDlgOptiProp* GetOptiProp() { return nullptr; }
