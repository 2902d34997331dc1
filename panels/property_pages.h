// The four pages of the property bar, one per work mode: the slicing page
// (0) and the JavaScript page (1) on template 134, the image-map page (2) on
// template 135; the optimisation panel (3) is in opti_panel.h.
#pragma once

#include "dlg_comm.h"
#include "image_list.h"
#include "opti_panel.h"

#include <QPointer>

#include <memory>

class CAutoWidthCombo;
class CIconButton;
class CQSlicerDoc;
struct OutputFormatSettings;
class QComboBox;
class QLineEdit;
class CSpinButtonCtrl;
class QTimer;

namespace qlm::panels {
class LinkFields;
}

// The current cell's link and output format, and the slicing presets of
// whole layouts. A page of template 134 is filled from the document only
// after its first UpdatePage. The JavaScript page is this page with the
// rollover data in its presets and rollover data files on 8107 and 8108.
class CDlgSliceProp : public CDlgComm {
public:
    CDlgSliceProp() : CDlgSliceProp(false) {}
    ~CDlgSliceProp() override;

    void UpdatePage() override;
    BOOL InitPage() override;
    // ALT, target and URL as if each lost the focus.
    void CommitEdits() override;
    void OnSettingsChanged(int what, void* argument) override;

    // Format 0 JPEG, 1 GIF, 2 PNG of the current cell's effective settings.
    void SetFormat(int format);
    void SavePreset();
    // The selected preset of 9054 applied to the document.
    void ApplyPreset();
    // Selects the stored preset equal to the current layout, or none.
    void SyncPresetSelection();
    // The page's buttons (9051 to 9053, 9076, 8107 to 8110).
    void OnCommand(UINT id);

    bool IsJavaScript() const { return m_java; }
    bool IsReady() const { return m_ready; }
    // A control of the page window by id, null while there is none.
    QWidget* Control(int id) const;
    CAutoWidthCombo* PresetList() const;
    CAutoWidthCombo* OptimiseList() const;
    QComboBox* LinkField(int field) const;

protected:
    explicit CDlgSliceProp(bool java);
    void BuildControls(QWidget* window) override;

private:
    CQSlicerDoc* Doc() const;
    int PresetTable() const;
    template <typename Bar> Bar* FrameBar() const;
    // The effective output settings of the current cell, null without one.
    OutputFormatSettings* CurrentSettings() const;
    void DropCellImages();
    void ShowCellFormat();
    void OnOptimiseChosen();
    void ApplyOptimisePreset();
    void ShowEntryTexts();
    bool HasPresetData() const;
    void EnableCellControls(bool enable);

    bool m_java;
    bool m_ready = false;
    QPointer<CAutoWidthCombo> m_presetList;
    QPointer<CAutoWidthCombo> m_optiList;
    qlm::panels::LinkFields* m_links = nullptr;
    CImageList m_pageImages;
    CImageList m_formatImages;
    CImageList m_toolImages;
};

class CDlgJavaProp final : public CDlgSliceProp {
public:
    CDlgJavaProp() : CDlgSliceProp(true) {}
};

// The current hot area's link, the image-map presets, the map's data files,
// areas made from transparency or a mask file, and the wand tolerance.
class CDlgMapProp : public CDlgComm {
public:
    CDlgMapProp() : CDlgComm(135, nullptr) {}
    ~CDlgMapProp() override;

    void UpdatePage() override;
    BOOL InitPage() override;
    void CommitEdits() override;
    void OnSettingsChanged(int what, void* argument) override;

    void SavePreset();
    void ApplyPreset();
    void SyncPresetSelection(BOOL clearWhenEmpty);
    // 1050 and 1051 on or off; the view calls it as the wand is chosen or left.
    void EnableToleranceControls(BOOL enable);
    void OnCommand(UINT id);

    // The tolerance edit's check: a number 0..255 becomes the working value,
    // anything else shows 20012 and puts the tolerance back.
    void CheckToleranceText();
    int GetWorkingTolerance() const { return m_tolerance; }

    QWidget* Control(int id) const;
    CAutoWidthCombo* PresetList() const;
    QComboBox* LinkField(int field) const;
    QLineEdit* ToleranceEdit() const;
    // The repeating 800 ms check while the edit has the focus.
    QTimer* ToleranceTimer() const;

protected:
    void BuildControls(QWidget* window) override;

private:
    CQSlicerDoc* Doc() const;
    void OnToleranceFocus(bool in);
    void OnToleranceEdited();
    void TakeTolerance();

    int m_tolerance = 8;
    bool m_checking = false;
    QPointer<CAutoWidthCombo> m_presetList;
    QPointer<QLineEdit> m_toleranceEdit;
    QPointer<CSpinButtonCtrl> m_toleranceSpin;
    QPointer<QTimer> m_toleranceTimer;
    qlm::panels::LinkFields* m_links = nullptr;
    CImageList m_pageImages;
    CImageList m_areaImages;
    CImageList m_toolImages;
};

// The image-map page while its window exists, else null.
CDlgMapProp* GetMapProp();
