// Dialog 281: the web-page batch's settings (output format and presets,
// automatic run, output folder and naming) in UrlBatchStore.
#pragma once

#include "batch_controls.h"
#include "wintypes.h"

#include <QDialog>

#include <memory>

class CPresetManager;

class CHtmlOptimizeSettingsDlg : public QDialog {
public:
    explicit CHtmlOptimizeSettingsDlg(QWidget* parent, CPresetManager* presets = nullptr);
    ~CHtmlOptimizeSettingsDlg() override;
    int DoModal();
    // OK: checks the folder and names, stores and closes; FALSE keeps it open.
    BOOL PressOk();

protected:
    bool event(QEvent* event) override;

private:
    void ApplyRules();
    CPresetManager* m_presets;
    qlm::batch::FormatPresets m_formats;
    bool m_ready = false;
    bool m_beside = false;
};
