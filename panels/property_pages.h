// The four pages of the property bar, one per work mode. They are empty
// placeholders on the page framework until the pages themselves are built.
#pragma once

#include "dlg_comm.h"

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

class CDlgOptiProp : public CDlgComm {
public:
    CDlgOptiProp() : CDlgComm(152, nullptr) {}

protected:
    void BuildControls(QWidget* window) override;
};

// The optimisation panel of the property bar; null while it is not built.
CDlgOptiProp* GetOptiProp();
