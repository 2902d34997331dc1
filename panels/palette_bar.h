// The palette bar (dialog bar 166): the palette of the optimised image of the
// current frame item while it is written as an indexed GIF or PNG. The
// designer locks, edits, snaps, adds and deletes colours, builds gradients,
// sorts the display and loads and saves palette files; each edit changes the
// palette rules of the item and the optimiser pane optimises again and hands
// the new palette back. The colour cells are a CPaletteGrid.
#pragma once

#include "control_bars.h"
#include "dlg_optimizer.h"
#include "image_list.h"
#include "pal_op.h"

#include <QPointer>

#include <string>
#include <vector>

class CCmdUI;
class CIconButton;
class CPaletteGrid;
class CQAikImage;
class CWorkColorWnd;
class QLabel;

// Display orders of the palette (UiSettingsData::paletteSortMode); the sort
// command of a mode is 40651 + mode.
enum PaletteSortMode : int {
    kSortNone = 0,
    kSortRed = 1,
    kSortGreen = 2,
    kSortBlue = 3,
    kSortHue = 4,
    kSortSaturation = 5,
    kSortBrightness = 6,
    kSortPopularity = 7,
};

// Hue (0..359, kHueUndefined for greys), saturation and value of a colour.
void ConvertColorSpace(LONG out[3], COLORREF colour);

// Orders the entries for display; with transparentLast the last entry stays
// last. Popularity uses counts (one per entry, largest first); without
// counts the order stays.
void SortPaletteEntries(std::vector<COLORREF>* entries, int mode, bool transparentLast,
                        const std::vector<unsigned>* counts = nullptr);

// The pixels of every frame counted against the first entry of the same
// colour; empty without an image.
std::vector<unsigned> CountEntryUse(const CQAikImage* image, const std::vector<COLORREF>& entries);

// "(r, g, b) #RRGGBB".
std::string ColorInfoText(COLORREF colour);

// The entry of exactly that colour, else the nearest by squared RGB distance
// (the first one on ties); -1 for an empty palette.
int NearestEntry(const std::vector<COLORREF>& entries, COLORREF colour);

class CDlgOptPal final : public CDialogBar, public IPaletteBarSink {
public:
    // Controls of the bar.
    enum ControlId : int {
        kGrid = 9701,
        kCountText = 9702,
        kIndexText = 9703,
        kColourText = 9704,
        kSave = 9705,
        kLock = 9706,
        kReplace = 9708,
        kWebSnap = 9710,
        kAdd = 9711,
        kDelete = 9712,
        kGradient = 9713,
        kSort = 9714,
        kWorkColour = 9715,
        kLoad = 9716,
        kRemoveRules = 9717,
        kNoPalette = 9718,
    };

    explicit CDlgOptPal(CFrameWnd* owner);
    ~CDlgOptPal() override;

    // Sets up the controls after the frame created the bar; FALSE on failure.
    BOOL InitBar();
    // The pane whose current cell the edits go to.
    void SetPane(IOptimizerPane* pane);

    // IPaletteBarSink.
    void SetPalette(const std::vector<COLORREF>* entries, BOOL transparent,
                    BOOL readOnly) override;
    // The bar is visible and shows a palette.
    BOOL HasPalette() override;
    void SelectIndex(int colour, int keyFlags) override;
    void SelectRange(int colour, int keyFlags) override;
    void ShowColorInfo(LONG colour) override;

    // The sort commands 40651 to 40658 and their menu items.
    void OnSortMode(UINT id);
    void OnUpdateSortMode(CCmdUI& ui) const;

    void OnControlNotify(UINT id, UINT code, QWidget* control) override;

    CPaletteGrid* Grid() const { return m_grid; }
    QWidget* Control(int id) const;
    QString ControlText(int id) const;
    // The palette in display order, and its transparent entry (-1 for none).
    const std::vector<COLORREF>& DisplayEntries() const { return m_display; }
    int TransparentIndex() const { return m_transparentIndex; }
    BOOL IsFixed() const { return m_fixed; }
    const CPalOP& Rules() const { return m_rules; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The bar's visibility goes to the interface flags while a document is
    // open outside the preview and the main window is shown.
    void RememberVisibility();
    void BuildContent();
    void OnCommand(int id);
    void BuildDisplayPalette();
    void Refresh();
    void UpdateControls();
    void UpdateAddButton();
    void ShowEntry(int index, COLORREF colour);
    void ClearEntryTexts();
    void SetText(int id, const QString& text);
    void Save();
    void Load();
    void PopUpSortMenu();

    IOptimizerPane* m_pane = nullptr;
    std::vector<COLORREF> m_source;
    std::vector<COLORREF> m_display;
    HPALETTE m_palette = 0;
    CPalOP m_rules;
    BOOL m_transparent = FALSE;
    int m_transparentIndex = -1;
    BOOL m_fixed = TRUE;
    int m_notify = 0;
    CPaletteGrid* m_grid = nullptr;
    CWorkColorWnd* m_well = nullptr;
    CImageList m_editImages, m_fileImages;
};
