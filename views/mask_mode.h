// The transparency-mask mode of the optimiser (mode 2) and its tool on the
// original pane. The mode keeps a working mask of one frame of the
// navigator's source image, paints transparency into it, adjusts it for
// display (threshold, pattern, diffusion) and commits the display mask to
// the frame; every commit is recorded for undo (60) and followed by a new
// optimisation of every item.
#pragma once

#include "pane_tool.h"
#include "source_mode.h"

#include <string>
#include <vector>

// The repeat-mask dialog: the frames the mask is copied onto. FALSE when
// cancelled.
class IRepeatMaskDialog {
public:
    virtual ~IRepeatMaskDialog() = default;
    virtual BOOL Run(int frameCount, int currentFrame, std::vector<int>* frames) = 0;
};

// The program-wide dialog (none cancels); returns the previous one.
IRepeatMaskDialog* SetRepeatMaskDialog(IRepeatMaskDialog* dialog);

// Adjust modes of the display mask.
enum MaskAdjustMode : int {
    kMaskAdjustNone = 0,
    kMaskAdjustThreshold = 1,
    kMaskAdjustPattern = 2,
    kMaskAdjustDiffusion = 3,
};

class CMaskMode final : public CSourceOptMode {
public:
    explicit CMaskMode(CDlgOptimizer* pane);
    ~CMaskMode() override;

    // The mode while it exists, for the mask page.
    static CMaskMode* GetInstance();

    BOOL Enter() override;
    // After a commit the document's images are rebuilt.
    BOOL Leave() override;
    // The base tools, and while ready with transparency on the two
    // transparency tools.
    BOOL IsToolAllowed(int tool) const override;

    // Adds (the fade's value) or erases (255) transparency at the pixel's
    // colour, or with near colours on at its region of near colours. FALSE
    // when nothing changed.
    BOOL PaintTransparency(BOOL adding, int x, int y);
    // The display mask (or none, with transparency off) becomes the frame's
    // mask.
    BOOL Commit();
    void Reoptimize();
    // The working mask adjusted into the display mask, shown by the tools'
    // panes.
    void ApplyMask();
    void InvertMask();
    void SetColorTransparency(BOOL on);
    BOOL LoadMaskFromFile(const char* path);
    void SetAdjustMode(int mode);
    void ResetMask();
    void UseLayerMask(int index);
    void RepeatMask();
    void Rebuild();
    BOOL IsDirty() const { return m_dirty; }
    void SetDirty(BOOL dirty) { m_dirty = dirty ? true : false; }

    BOOL IsCommitted() const { return m_committed; }
    BOOL IsTransparencyOn() const { return m_on; }
    int GetAdjustMode() const { return m_adjust; }
    int GetLayerMaskCount() const { return int(m_layers.size()); }
    // The layer's name, empty for a layer without a mask.
    std::string GetLayerMaskName(int index) const;
    const BYTE* GetDisplayMask() const { return m_display.empty() ? nullptr : m_display.data(); }
    const BYTE* GetWorkingMask() const { return m_working.empty() ? nullptr : m_working.data(); }
    // The file the mask was last loaded from, for the page.
    const std::string& GetMaskPath() const { return m_maskPath; }

private:
    void Release();
    // ApplyMask, Commit and Reoptimize: the end of every page command.
    void ApplyAndCommit();
    // The display mask into the frame's mask bytes, created when needed.
    bool WriteFrameMask(int frame);
    void ClearFrameMask(int frame);

    std::vector<BYTE> m_original; // empty: the frame had no mask
    std::vector<std::vector<BYTE>> m_layers;
    std::vector<BYTE> m_display;
    std::vector<BYTE> m_working;
    std::string m_maskPath;
    bool m_committed = false;
    bool m_on = false;
    int m_adjust = kMaskAdjustNone;
    bool m_dirty = false;
};

// Paints transparency into the mask mode's working mask: 32797 adds, 32796
// erases; other tool ids act as the base tool. Off while transparency is
// switched off on the mask page.
class CTransparencyTool final : public CPaneTool {
public:
    void SetFrame(int index) override;
    BOOL OnSetCursor(const QPoint& point) override;
    void OnLButtonDown(UINT flags, const QPoint& point) override;
    void OnLButtonUp(UINT flags, const QPoint& point) override;
    void OnMouseMove(UINT flags, const QPoint& point) override;

    void SetOff(bool off) { m_off = off; }
    bool IsOff() const { return m_off; }

private:
    CMaskMode* Mode() const;
    int ToolId() const;
    void PaintAt(const QPoint& point);

    bool m_off = false;
    bool m_painting = false;
    POINT m_last{};
};
