// The GIF and PNG pages of the optimisation panel. They share the custom
// palette (a name and up to 256 colours, taken from the pane's optimised
// palette or from a palette file), the colour-count maximum, the layout of
// their controls and the commits of their palette, number and button
// controls; each shows its own block.
#pragma once

#include "gdi_palette.h"
#include "option_page.h"

#include <string>

// Reads a palette file for use as a custom palette (at most 256 entries);
// messages 20021 (unreadable) and 20022 (fewer than 2 colours) give false.
bool ReadUsablePaletteFile(const std::string& path, LOGPALETTE* out);

class CIndexedOptionPage : public COptionPage {
public:
    // The fields of the two blocks the shared code edits.
    enum Field {
        kKind, // the type combo's item
        kSoften,
        kInterlace,
        kDither,
        kPalette,
        kEmphasis,
        kColours,
        kMethod,
        kWebSnap,
        kLoss,             // GIF
        kFilter,           // PNG
        kAlpha,            // PNG
        kRemoveDuplicates, // GIF: 1 while the button is pressed
        kFieldCount
    };

    CIndexedOptionPage(UINT dialogId, DWORD advancedBit);

    // Stores the name and palette without refreshing anything.
    void SetCustomPalette(const std::string& name, const LOGPALETTE& palette);
    const std::string& PaletteName() const { return m_paletteName; }
    const LOGPALETTE& Palette() const { return m_palette; }
    // The largest colour count the block allows now: 216 for web 216, the
    // custom palette's count for user-defined, else 256.
    int MaxColours() const;

    BOOL InitPage() override;
    void UpdatePage() override;

    // The controls of the page's template.
    struct Layout {
        int ids[kFieldCount];    // the control of each field, 0 for none
        int offset[kFieldCount]; // the field's byte in the block, -1 for none
        int presetCombo;
        int iconButton[2];    // beside the save button
        int iconImage[2];
        const char* iconTip[2];
        UINT typeItems;       // string of the type combo's items
        const char* typeFallback;
        // label, spin, slider of the colours, dither, web snap and loss edits
        int colours[3], dither[3], webSnap[3], loss[3];
        // labels of the palette, method, emphasis, soften and filter combos
        int paletteLabel, methodLabel, emphasisLabel, softenLabel, filterLabel;
    };

protected:
    virtual const Layout& Controls() const = 0;
    int ControlOf(Field field) const { return field < kFieldCount ? Controls().ids[field] : 0; }
    // The field's value as the block stores it (the 32-bit fields
    // little-endian).
    virtual int Get(Field field) const = 0;
    virtual void Set(Field field, int value) = 0;
    // Whether the colours come from the chosen palette (indexed output).
    virtual bool PaletteCounts() const = 0;
    // With notifications off: preset, combos, numbers, buttons, advanced.
    virtual void Refresh() = 0;
    // Hands the block (null: only the preset) to the pane.
    virtual void HandToPane(bool withBlock, bool withPalette) = 0;
    // Sets the options of the combo's selected preset; false when none.
    virtual bool TakeSelectedPreset() = 0;
    virtual void SavePreset() = 0;
    virtual void ShowCellBlock(const CCellOpti& settings) = 0;

    void BuildControls(QWidget* window) override;
    // Shared steps of Refresh.
    void RefreshColours(int labelItem);
    void RefreshMethod(bool enabled);
    void SetButton(int id, bool pressed);
    // Takes the name and palette when given (an empty palette otherwise).
    void TakePalette(const char* name, const LOGPALETTE* palette);
    bool SaveEnabled() const;

    bool OnCommand(int id) override;
    std::pair<int, int> EditRange(int editId) const override;
    int StoredValue(int editId) const override;
    void StoreValue(int editId, int value) override;
    void ApplyBlock() override;
    void ShowSettings(const CCellOpti* settings) override;

private:
    Field FieldOfControl(int id) const;
    void CommitCombo(Field field);
    void CommitButton(Field field);
    void CommitPalette();
    void OnPresetChosen();
    bool LoadPaletteFile();
    void DropPaletteEdits();

    std::string m_paletteName;
    LOGPALETTE m_palette;
};

// The block, the preset table and the pane's setter of one format.
template <typename Block> class CIndexedFormatPage : public CIndexedOptionPage {
public:
    using CIndexedOptionPage::CIndexedOptionPage;
    // Shows the block with the palette name and palette when given; without
    // a palette the custom palette is emptied.
    void SetOptions(const Block& block, const char* paletteName, const LOGPALETTE* palette);
    const Block& Options() const { return m_block; }

protected:
    void HandToPane(bool withBlock, bool withPalette) override;
    bool TakeSelectedPreset() override;
    void SavePreset() override;
    void ShowCellBlock(const CCellOpti& settings) override;
    void RefillPresets() override;
    int Get(Field field) const override;
    void Set(Field field, int value) override;
    // Finds, selects and summarises the block's preset (step 1 of refreshing).
    void RefreshPreset();

    Block m_block{};
};

class CGifOptionPage final : public CIndexedFormatPage<GifOptions> {
public:
    CGifOptionPage();

protected:
    const Layout& Controls() const override;
    std::vector<int> AdvancedControls() const override;
    // The type combo's item and the remove-duplicates button read their
    // bytes the other way round.
    int Get(Field field) const override;
    void Set(Field field, int value) override;
    bool PaletteCounts() const override { return m_block.colourType != 2; }
    void Refresh() override;
};

class CPngOptionPage final : public CIndexedFormatPage<PngOptions> {
public:
    CPngOptionPage();

protected:
    const Layout& Controls() const override;
    std::vector<int> AdvancedControls() const override;
    bool PaletteCounts() const override { return m_block.kind == 1; }
    void Refresh() override;
};
