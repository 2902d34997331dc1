// A pane that records the palette calls of the palette grid and bar; other
// calls are not reached by them.
#pragma once

#include "cell_opti.h"
#include "dlg_optimizer.h"
#include "gdi_palette.h"

#include <string>
#include <vector>

namespace qlm::test {

class RecordingPane : public IOptimizerPane {
public:
    mutable CCellOpti cell;
    std::vector<std::string> calls;
    std::vector<COLORREF> handed; // the palette of the last SetPalette
    bool handedName = true;
    std::string handedPath;

    CCellOpti* GetCurrentCellOpti() const override { return &cell; }
    int GetCurrentFormat() const override { return 1; }
    BOOL SetMode(int) override { return TRUE; }
    BOOL ReoptimizeCurrent() override {
        calls.push_back("Reoptimize");
        return TRUE;
    }
    void ResetPaletteLock() override {}
    BOOL SetJpegOptions(const JpegOptions*, int) override { return TRUE; }
    BOOL SetGifOptions(const GifOptions*, int, const char*, const LOGPALETTE*) override { return TRUE; }
    BOOL SetPngOptions(const PngOptions*, int, const char*, const LOGPALETTE*) override { return TRUE; }
    BOOL AddPaletteColor(COLORREF colour) override {
        calls.push_back("Add " + std::to_string(colour));
        return TRUE;
    }
    BOOL SetPalette(const LOGPALETTE* palette, const char* name) override {
        calls.push_back("SetPalette");
        handed.clear();
        for (int i = 0; i < palette->palNumEntries; ++i) {
            const auto& e = palette->palPalEntry[size_t(i)];
            handed.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
        }
        handedName = name != nullptr;
        handedPath = name ? name : "";
        return TRUE;
    }
    void ApplyOriginalSettings() override {}
    const std::vector<COLORREF>& GetKeptPalette() const override { return kept; }
    int CompressToSize() override { return 0; }
    std::vector<COLORREF> kept;
    // The image of the written file (the popularity order).
    CQAikImage* fileImage = nullptr;
    CQAikImage* GetCurrentFileImage() const override { return fileImage; }
};

} // namespace qlm::test
