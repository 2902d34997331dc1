// CCellOpti: how a cell (or an image source) is optimised: the format, the
// option blocks of all three formats with the presets they came from, a
// chosen palette, palette edits, the comment and the cached emphasis mask.
#pragma once

#include "gdi_palette.h"
#include "geometry.h"
#include "img_com.h"
#include "object.h"
#include "option_blocks.h"
#include "output_format_settings.h"
#include "pal_op.h"
#include "wintypes.h"

#include <string>
#include <vector>

class CLMEArea;

class CCellOpti : public CObject, public OutputFormatSettings {
    QLM_DECLARE_SERIAL(CCellOpti)

public:
    static constexpr int kMaxPaletteEntries = 256;
    // A stored name holds at most this many bytes.
    static constexpr int kMaxNameBytes = 519;

    CCellOpti();
    ~CCellOpti() override;
    CCellOpti(const CCellOpti&) = delete;
    CCellOpti& operator=(const CCellOpti&) = delete;

    // Format and the three presets from the program-wide defaults (the ids
    // actually used are stored back); comment and palette edits cleared.
    void SetDefaults();
    // Format, name, palette edits, palette, preset ids and blocks; not the
    // comment nor the emphasis mask.
    void CopyFrom(const CCellOpti* src);
    // Renders the emphasis area over the cell into the cached mask; 1 with
    // no area or no cell, else the render's result.
    int SetMaskRegion(const CLMEArea* area, const RECT* cell);
    const char* GetExtension() const { return FormatExtension(format); }
    static const char* FormatExtension(int format);
    // A value outside 0..2 becomes 0.
    static void IsFormatValid(int* format);
    void GetSummary(std::string* out, BOOL marked) const;
    // The preset's name when the current block equals one (TRUE); else the
    // unmarked summary (FALSE).
    BOOL GetPresetName(std::string* out) const;
    void RefreshPresetIndex();

    // Refuses (archive exception, nothing changed) a format outside 0..2, a
    // name over 519 bytes, a palette over 256 entries and short data.
    void Serialize(CArchive& ar) override;

    // The palette for indexed output; entries beyond 256 are refused.
    BOOL SetPalette(const PALETTEENTRY* entries, int count);
    int GetPaletteCount() const { return m_logPalette.palNumEntries; }
    const LOGPALETTE& GetLogPalette() const { return m_logPalette; }
    HPALETTE GetPaletteHandle() const { return m_palette; }

    std::string m_name;
    CImgCom m_comment;
    CPalOP m_palEdits;

    BOOL IsMaskValid() const { return m_maskValid; }
    int GetLevel1() const { return m_level1; }
    void SetLevel1(int level) { m_level1 = level; }
    int GetLevel2() const { return m_level2; }
    // left, top, width, height of the masked part (cell coordinates).
    const int* GetMaskBounds() const { return m_maskBounds; }
    const std::vector<BYTE>& GetMask() const { return m_mask; }

private:
    void FreeMask();
    void RebuildPaletteHandle();

    HPALETTE m_palette = 0;
    LOGPALETTE m_logPalette;
    BOOL m_maskValid = FALSE;
    int m_level1 = 0;
    int m_level2 = 0;
    int m_maskBounds[4] = {};
    std::vector<BYTE> m_mask;
};

// The option summaries of lists and the batch report; marked puts "*"
// before the first number.
void JpegOptionSummary(std::string* out, const JpegOptions& block, BOOL marked);
void GifOptionSummary(std::string* out, const GifOptions& block, BOOL marked);
void PngOptionSummary(std::string* out, const PngOptions& block, BOOL marked);
