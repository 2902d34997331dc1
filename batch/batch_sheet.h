// The batch set-up sheet and its pages: where the images come from (file
// page), how each is optimised (options page) and where the results go
// (output page, used by the continue question's settings). The pages edit
// the settings store's BatchStore in place when the sheet closes with OK.
#pragma once

#include "batch_controls.h"
#include "property_sheet.h"

#include <memory>
#include <vector>

class CPresetManager;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class CSpinButtonCtrl;

namespace qlm::panels {
class ComboPresets;
}

// A batch page: one more check before OK, passed by a page never shown.
class CBatchPage : public CPropertyPage {
public:
    explicit CBatchPage(UINT templateId = 141, const std::string& caption = std::string());
    virtual BOOL Validate() { return TRUE; }
    bool IsReady() const { return m_ready; }

    BOOL OnKillActive() override { return Validate(); }

protected:
    bool event(QEvent* event) override;
    // The page's controls are made and loaded.
    bool m_ready = false;
};

class CBatchSheet : public CPropertySheet {
public:
    CBatchSheet(QWidget* parent, UINT captionId, int pageCount, CPropertyPage** pages,
                BOOL contextHelp, BOOL helpButton);
    // Every page validates in order; the first refusal keeps the sheet open.
    BOOL PressOk() override;

private:
    BOOL m_contextHelp;
};

// Dialog 105 "文件": the source folder or file list, the automatic run and
// its output.
class CBatchFilePage : public CBatchPage {
public:
    CBatchFilePage();
    void OnInitDialog() override;
    void OnOK() override;
    BOOL Validate() override;
    void OnControlNotify(UINT id, UINT code, QWidget* control) override;

private:
    void ApplyRules();
    void UpdateCount();

    bool m_fileList = false;
    bool m_beside = false;
};

// Dialog 141 "选项": output format and presets, slicing and resizing.
class CBatchOptPage : public CBatchPage {
public:
    explicit CBatchOptPage(CPresetManager* presets = nullptr);
    ~CBatchOptPage() override;
    void OnInitDialog() override;
    void OnOK() override;
    BOOL Validate() override;
    void OnControlNotify(UINT id, UINT code, QWidget* control) override;

    static BOOL SaveBatchSlicerPreset(CPresetManager& presets, int presetId);

private:
    void ApplyRules();
    void UnitChanged();
    void LinkedEdit(int changed);
    BOOL CheckNumber(int editId, int low, int high, int shownLow, int shownHigh);
    CPresetManager* Presets() const;

    CPresetManager* m_presets;
    qlm::batch::FormatPresets m_formats;
    std::unique_ptr<qlm::panels::ComboPresets> m_slicers;
    bool m_hasSlicerPresets = false;
    bool m_linking = false;
};

// Dialog 187 "输出": the output folder and naming of the run.
class CBatchOutPage : public CBatchPage {
public:
    CBatchOutPage();
    void OnInitDialog() override;
    void OnOK() override;
    BOOL Validate() override;
    void OnControlNotify(UINT id, UINT code, QWidget* control) override;

private:
    void ApplyRules();
    bool FolderWithSubFolders() const;
};

// Runs the batch command's sheet (file and options pages): IDOK or IDCANCEL.
int RunBatchSheet(QWidget* parent);
// Runs the continue question's settings sheet (output and options pages).
int RunBatchSettingsSheet(QWidget* parent);
