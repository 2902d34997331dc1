// The image of the slicing document: the opened file's frames plus the output
// geometry the user sets (scale, then crop in output coordinates), one mask a
// frame that follows that geometry, the imported named masks and the format
// the file came from.
#pragma once

#include "aik_image.h"
#include "mask.h"
#include "original_format.h"

#include <memory>
#include <string>
#include <vector>

// A mask with a name, kept for imported masks. Its bytes are width x height
// and either owned (C allocator) or borrowed from another object.
class CNamedMask : public CObject {
public:
    CNamedMask() = default;
    ~CNamedMask() override;
    CNamedMask(const CNamedMask&) = delete;
    CNamedMask& operator=(const CNamedMask&) = delete;

    // Takes the bytes (owned unless notOwned).
    void SetBytes(BYTE* bytes, int width, int height, bool notOwned);
    const BYTE* Bytes() const { return m_bytes; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool NotOwned() const { return m_notOwned != 0; }
    std::string m_name;

private:
    BYTE* m_bytes = nullptr;
    int m_notOwned = 0;
    int m_width = 0;
    int m_height = 0;
};

class CLMBaseImage : public CQAikImage {
    QLM_DECLARE_SERIAL(CLMBaseImage)

public:
    CLMBaseImage();
    ~CLMBaseImage() override;

    // Geometry and masks only; pixels are never stored.
    void Serialize(CArchive& ar) override;
    void Clear() override;
    BOOL FrameHasMask(int i) const override;
    BOOL AnyFrameHasMask() const override;
    // Loads with conversion to 24 bits and checks the canvas (1..32000 a
    // side). > 0 frames, <= 0 the loader's result or -1 after a refusal
    // (nothing kept).
    virtual int LoadChecked(const char* path);

    int CreateBlank(int frames, int width, int height, int bits);
    void SetScaleCrop(double scaleX, double scaleY, const RECT& crop);
    void GetOutputSize(int out[2]) const;
    double ScaleX() const { return m_scaleX; }
    double ScaleY() const { return m_scaleY; }
    const RECT& Crop() const { return m_crop; }
    BOOL ResetScaleCrop();
    BOOL RebuildMasks();
    BOOL CropMasks(const RECT& rect, BOOL rebuildFirst);
    BOOL ResizeMasks(int width, int height, BOOL rebuildFirst);
    BYTE* GetMaskBytes(int frame) const;
    BYTE* CreateFrameMask(int frame);
    void ClearFrameMask(int frame);
    void RemoveAllMasks() { m_masks.RemoveAll(); }
    BOOL CommitFrameMask(int frame);
    const CMaskArray& Masks() const { return m_masks; }
    CMaskArray& Masks() { return m_masks; }
    // Appends a named mask owning a copy of the canvas-size bytes; unnamed
    // masks are numbered. 1, or 0 on failure.
    int ImportMask(const BYTE* bytes, const char* name);
    int GetNamedMaskCount() const { return int(m_namedMasks.size()); }
    const CNamedMask* GetNamedMask(int i) const;
    // The output image of one frame (or every frame with -1), owned by the
    // caller; null on failure. sharePixels: frames needing no change share
    // this image's pixels (buf32ShareBuf), for outputs that are only read.
    CQAikImage* BuildOutputImage(int frame, bool sharePixels = false) const;
    // Named mask k - 1 (k > 0) or frame f's own mask (k = 0) at the output
    // geometry, owned by the caller; null on failure.
    CNamedMask* MakeOutputMask(int named, int frame) const;
    // The output-size record of named mask `mask` for the frame, index 0
    // the frame's original mask; owned by the caller, null on failure. The
    // record has no bytes when the frame has no mask.
    CNamedMask* MakeOriginalMasks(int mask, int frame) const { return MakeOutputMask(mask, frame); }
    BOOL CopyFrom(const CLMBaseImage& other);
    const COriginalFormat& OriginalFormat() const { return m_originalFormat; }

private:
    bool SizeOk(int sub);
    bool HasCrop() const {
        return m_crop.left || m_crop.top || m_crop.right || m_crop.bottom;
    }
    // The canvas-size source (bits 8 or 24) at the output geometry; 0 on failure.
    HBUF ApplyGeometry(HBUF canvas) const;

    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    RECT m_crop{};
    CMaskArray m_masks;
    std::vector<std::unique_ptr<CNamedMask>> m_namedMasks;
    COriginalFormat m_originalFormat;
};
