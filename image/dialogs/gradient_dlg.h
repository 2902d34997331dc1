// The gradient dialog of the palette bar: a start and an end colour, each in
// a colour well. The caller sets both before running it and reads both after
// OK. The model reaches it through the prompt service (GradientDialog) once
// InstallGradientDialog has registered it.
#pragma once

#include "prompt_service.h"
#include "wintypes.h"

#include <QDialog>

class CColorWnd;

class CGradientDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 318;
    static constexpr int kStartColorId = 1261;
    static constexpr int kEndColorId = 1263;

    explicit CGradientDlg(QWidget* parent = nullptr);

    // IDOK with the wells' colours stored, or IDCANCEL with the stored
    // colours untouched.
    int DoModal();

    void accept() override;

    COLORREF m_startColor = 0;
    COLORREF m_endColor = 0;

protected:
    // The wells show the stored colours.
    void OnInitDialog();
    // The stored colours are read back from the wells.
    void OnOK();

private:
    CColorWnd* m_startWell = nullptr;
    CColorWnd* m_endWell = nullptr;
};

namespace qlm {

// Runs the dialog for a request of the prompt service; false for cancel.
bool ShowGradientDialog(GradientDialogRequest& request);
// Makes ShowGradientDialog the gradient dialog of the prompt service.
void InstallGradientDialog();

} // namespace qlm
