// The pages of the optimisation panel's emphasis-area and mask tabs. They
// drive the optimiser's modes of the same names: the emphasis-area page sets
// the two levels of the cell's area and the magic-wand tolerance, imports an
// area and removes all shapes; the mask page sets how the transparency mask
// of the current frame is made.
#pragma once

#include "image_list.h"
#include "option_page.h"

// What the two pages share: no presets or advanced controls, numbers
// committed after 800 ms and stored even when unchanged.
class CModePage : public COptionPage {
public:
    using COptionPage::COptionPage;

protected:
    std::vector<int> AdvancedControls() const override { return {}; }
    void ApplyBlock() override {}
    void RefillPresets() override {}
    int CommitDelay() const override { return 800; }
    bool StoresUnchanged() const override { return true; }
};

class CDlgEAreaProp final : public CModePage {
public:
    enum ControlId : int {
        kImport = 9448,
        kQualityLabel = 9451,
        kQualityEdit = 9452,
        kQualitySpin = 9453,
        kQualitySlider = 1318,
        kReserveLabel = 9455,
        kReserveEdit = 9456,
        kReserveSpin = 9457,
        kReserveSlider = 1321,
        kReserveUnit = 9458,
        kToleranceLabel = 9460,
        kToleranceEdit = 9461,
        kToleranceSpin = 9462,
        kToleranceSlider = 1316,
        kToleranceRange = 9463,
        kRemoveAll = 9465,
    };

    CDlgEAreaProp();
    ~CDlgEAreaProp() override;

    // The page while it exists, else null.
    static CDlgEAreaProp* GetCurrent();

    BOOL InitPage() override;
    void UpdatePage() override;
    // Kind 2 with a CCellOpti also switches the level edits by its format.
    void OnSettingsChanged(int kind, void* settings) override;
    // The tolerance edit, spin and slider, while the page is shown.
    void EnableToleranceControls(BOOL enable);

    int RegionQuality() const { return m_quality; }
    int Reserve() const { return m_reserve; }

protected:
    void BuildControls(QWidget* window) override;
    bool OnCommand(int id) override;
    std::pair<int, int> EditRange(int editId) const override;
    int StoredValue(int editId) const override;
    void StoreValue(int editId, int value) override;
    void AfterStore(int editId) override;
    void ShowSettings(const CCellOpti* settings) override;
    MessageCodes RangeMessageCodes() const override { return {40031, 103, 1}; }

private:
    void ImportArea();

    int m_quality = 50;
    int m_reserve = 80;
};

class CDlgMaskProp final : public CModePage {
public:
    enum ControlId : int {
        kNone = 1374,
        kByColour = 1375,
        kReset = 9526,
        kInvert = 9527,
        kRepeat = 9528,
        kFromFile = 9531,
        kAdjustLabel = 9532,
        kAdjustCombo = 9533,
        kAdjustEdit = 9534,
        kAdjustSpin = 9535,
        kAdjustSlider = 1316,
        kAdjustRange = 9536,
        kFromLayer = 9537,
        kFadeLabel = 9538,
        kFadeEdit = 9539,
        kFadeSpin = 9540,
        kFadeSlider = 1319,
        kFadeRange = 9541,
        kNearOnly = 9542,
        kToleranceLabel = 9543,
        kToleranceEdit = 9544,
        kToleranceSpin = 9545,
        kToleranceSlider = 1322,
        kToleranceRange = 9546,
    };

    CDlgMaskProp();

    BOOL InitPage() override;
    void UpdatePage() override;
    void OnSettingsChanged(int kind, void* settings) override;

protected:
    void BuildControls(QWidget* window) override;
    bool OnCommand(int id) override;
    std::pair<int, int> EditRange(int editId) const override;
    int StoredValue(int editId) const override;
    void StoreValue(int editId, int value) override;
    void AfterStore(int editId) override;
    void ShowSettings(const CCellOpti*) override { UpdatePage(); }
    MessageCodes RangeMessageCodes() const override { return {41001, 201, 1}; }

private:
    // The adjustment value's controls, shown only for the threshold.
    void ShowAdjustment(bool shown);
    void EnableTolerance(bool enable);
    void MaskFromFile();
    void MaskFromLayer();

    CImageList m_images;
};
