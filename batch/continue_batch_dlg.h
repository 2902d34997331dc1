// Dialog 301: the question before the next file of an interactive batch,
// with the switch of the rest of the run to automatic and its settings.
#pragma once

#include "wintypes.h"

#include <QDialog>

#include <string>

class CContinueBatchDlg : public QDialog {
public:
    explicit CContinueBatchDlg(QWidget* parent);
    // The file shown; set before DoModal.
    std::string m_file;
    // 6 (Yes), 7 (No), 309 (Yes to all), 311 (No to all); IDCANCEL for
    // Escape.
    int DoModal();
    // After 309: whether the switch to automatic (307) was checked.
    BOOL SwitchToAutomatic() const { return m_switch; }

    void Press(int id);

private:
    void ApplySwitch();
    void OpenSettings();
    BOOL m_switch = FALSE;
    bool m_ready = false;
};
