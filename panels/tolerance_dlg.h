// The wand tolerance dialog (template 206, "容差"): the tolerance of the
// preferences in a number edit with its spin, 0 to 255.
#pragma once

#include "wintypes.h"

#include <QDialog>

class CNumEdit;

class CDlgTolerance : public QDialog {
public:
    static constexpr int IDD = 206;
    static constexpr int kEditId = 1184;

    explicit CDlgTolerance(QWidget* parent = nullptr);

    // IDOK after storing a number 0..255 of the edit as the tolerance (any
    // other text leaves it), IDCANCEL without a change.
    int DoModal();
    void accept() override;

    CNumEdit* Edit() const { return m_edit; }

private:
    CNumEdit* m_edit;
};
