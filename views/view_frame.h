// What the slicer view asks of the frame around it beyond the class
// library's frame window and the document host: the reference overlays'
// switches and the property bar's page. The main frame implements it.
#pragma once

#include "wintypes.h"

class CCmdUI;

class IViewFrame {
public:
    virtual ~IViewFrame() = default;

    virtual void ToggleMapAreaReference() = 0;
    virtual void ToggleSliceLineReference() = 0;
    virtual void SyncPropertyBar() = 0;
    virtual void SaveBarsForMode(int newMode, int oldMode, BOOL selectPage) = 0;
    // Selects a page of the property bar (no-op without the bar).
    virtual void SelectPropertyPage(int mode, int page) = 0;
    // The wand tolerance dialog (32919), modal on the main window.
    virtual void RunToleranceDialog() {}
    // The image-map page's tolerance controls, when that page exists.
    virtual void EnableMapToleranceControls(BOOL enable) { (void)enable; }
    // The emphasis-area page's tolerance controls, when that page exists.
    virtual void EnableEmphasisToleranceControls(BOOL enable) { (void)enable; }
    // The palette bar's sort commands (40651 to 40658).
    virtual void OnPaletteSort(UINT id) { (void)id; }
    virtual void OnUpdatePaletteSort(CCmdUI& ui) { (void)ui; }
};
