// The pages of the property bar, one per work mode. The slicing, JavaScript
// and image-map pages are empty placeholders on the page framework until the
// pages themselves are built; the optimisation panel is in opti_panel.h.
#pragma once

#include "dlg_comm.h"
#include "opti_panel.h"

// A page of template 134 (slicing and JavaScript) is filled from the
// document only after its first UpdatePage.
class CDlgSliceProp : public CDlgComm {
public:
    CDlgSliceProp() : CDlgComm(134, nullptr) {}
    void UpdatePage() override;

protected:
    void BuildControls(QWidget* window) override;
};

class CDlgJavaProp : public CDlgComm {
public:
    CDlgJavaProp() : CDlgComm(134, nullptr) {}
    void UpdatePage() override;

protected:
    void BuildControls(QWidget* window) override;
};

class CDlgMapProp : public CDlgComm {
public:
    CDlgMapProp() : CDlgComm(135, nullptr) {}

protected:
    void BuildControls(QWidget* window) override;
};

