// The preferences sheet: pages that copy the stored settings into their
// controls when first shown and store the controls back only on OK.
#pragma once

#include "property_sheet.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class CSpinButtonCtrl;

class CPrefSheet : public CPropertySheet {
public:
    explicit CPrefSheet(QWidget* parent = nullptr);
};

// General: start mode, undo levels, resize quality, display and shell
// switches, default folders.
class CPrefPage1 : public CPropertyPage {
public:
    CPrefPage1();

    void OnInitDialog() override;
    BOOL OnKillActive() override;
    void OnOK() override;

    // The undo-levels edit lost the focus: its number clamped into 1..50.
    void OnUndoLevelsKillFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LONG& StartModeField() const;

    QComboBox* m_startMode;
    QLineEdit* m_undoLevels;
    CSpinButtonCtrl* m_undoSpin;
    QComboBox* m_resizeQuality;
    QCheckBox* m_hiColorDither;
    QCheckBox* m_shellMenu;
    QCheckBox* m_visualOpen;
    QLineEdit* m_imageDir;
    QLineEdit* m_audioDir;
};

// JavaScript: the rollover mode and event.
class CPrefPage6 : public CPropertyPage {
public:
    CPrefPage6();

    void OnInitDialog() override;
    void OnOK() override;

private:
    QButtonGroup* m_mode;
    QButtonGroup* m_event;
};
