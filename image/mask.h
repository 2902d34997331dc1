// Transparency masks of the working image's frames. A mask keeps the version
// last committed (the original, with the geometry it was made at) and the
// version at the present output geometry (the current), which is always
// derived from the original, so repeated crops and resizes never degrade it.
// Bytes: one a pixel, row after row, 255 opaque, 0 transparent.
#pragma once

#include "geometry.h"
#include "object.h"
#include "wintypes.h"

#include <memory>
#include <vector>

// Maps canvas coordinates to mask coordinates: mask = (canvas - offset) x scale.
class CMaskTransform : public CObject {
    QLM_DECLARE_SERIAL(CMaskTransform)

public:
    CMaskTransform() = default;
    CMaskTransform(const CMaskTransform&) = default;
    CMaskTransform& operator=(const CMaskTransform&) = default;

    virtual int GetKind() const { return 0; }
    virtual void ScaleX(double* value) const { *value *= m_scaleX; }
    virtual void ScalePoint(const POINT& in, POINT& out) const;
    virtual void MapRect(const RECT& in, RECT& out) const;
    virtual void MapPoint(const POINT& in, POINT& out) const;
    virtual void UnscalePoint(const POINT& in, POINT& out) const;
    virtual void UnmapRect(const RECT& in, RECT& out) const;
    // A scale below 1e-11 maps nothing: the point is copied.
    virtual void UnmapPoint(const POINT& in, POINT& out) const;

    void Reset();
    void Assign(const CMaskTransform& other) { *this = other; }
    void SetFromCrop(int canvasWidth, int canvasHeight, double scaleX, double scaleY,
                     const RECT& crop);
    void Rescale(int oldWidth, int oldHeight, int newWidth, int newHeight);
    // The offset becomes the canvas point of the rectangle's top-left corner.
    void SetFromRect(const RECT& rect);
    void Serialize(CArchive& ar) override;

    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    int m_offsetX = 0;
    int m_offsetY = 0;
};

class CMask : public CObject {
    QLM_DECLARE_SERIAL(CMask)

public:
    CMask() = default;
    // The original takes the bytes (width x height, or empty); the current
    // is a copy when both sizes are above 0.
    CMask(std::vector<BYTE> bytes, int width, int height);
    CMask(const CMask&) = delete;
    CMask& operator=(const CMask&) = delete;

    bool IsEmpty() const;
    void Clear();
    // Both versions become output-size bytes of 255 at the given geometry;
    // the current bytes, or null (1001 recorded, mask cleared).
    BYTE* Create(int canvasWidth, int canvasHeight, int outputWidth, int outputHeight,
                 double scaleX, double scaleY, const RECT& crop);
    // A copy of the current bytes into *out (empty for an empty mask);
    // FALSE and 1001 when memory runs out.
    BOOL CopyCurrent(std::vector<BYTE>* out) const;
    BOOL Assign(const CMask& other);
    BOOL CommitCurrent();
    BOOL Rebuild();
    BOOL Crop(int left, int top, int right, int bottom);
    BOOL Resize(int width, int height);
    void Serialize(CArchive& ar) override;

    // The current version (null when it has no bytes).
    BYTE* CurrentBytes() { return m_current.empty() ? nullptr : m_current.data(); }
    const BYTE* CurrentBytes() const { return m_current.empty() ? nullptr : m_current.data(); }
    int CurrentWidth() const { return m_currentWidth; }
    int CurrentHeight() const { return m_currentHeight; }
    const CMaskTransform& CurrentTransform() const { return m_currentTransform; }
    const CMaskTransform& OriginalTransform() const { return m_originalTransform; }
    int OriginalWidth() const { return m_originalWidth; }
    int OriginalHeight() const { return m_originalHeight; }
    const std::vector<BYTE>& OriginalBytes() const { return m_original; }

private:
    int m_currentWidth = 0;
    int m_currentHeight = 0;
    std::vector<BYTE> m_current;
    CMaskTransform m_currentTransform;
    int m_originalWidth = 0;
    int m_originalHeight = 0;
    std::vector<BYTE> m_original;
    CMaskTransform m_originalTransform;
};

// One CMask a frame, owned.
class CMaskArray {
public:
    CMaskArray() = default;
    ~CMaskArray() = default;
    CMaskArray(const CMaskArray&) = delete;
    CMaskArray& operator=(const CMaskArray&) = delete;

    void RemoveAll() { m_masks.clear(); }
    int GetSize() const { return int(m_masks.size()); }
    CMask* GetAt(int i) const;
    BOOL HasAnyMask() const;
    BOOL HasMask(int i) const;
    // For an index without a mask these record 20122 and do nothing.
    void ClearMask(int i);
    BYTE* GetMaskBytes(int i) const;
    BYTE* CreateMask(int i, int canvasWidth, int canvasHeight, int outputWidth, int outputHeight,
                     double scaleX, double scaleY, const RECT& crop);
    // Appends a mask taking the bytes; its index, or -1 (1001 recorded).
    int AddMask(std::vector<BYTE> bytes, int width, int height);
    // A mask the operation fails on is cleared, so every frame keeps its entry.
    BOOL CropAll(int left, int top, int right, int bottom);
    BOOL ResizeAll(int width, int height);
    // Copies every mask of other, stopping at the first that cannot be copied.
    void Assign(const CMaskArray& other);
    // As the class library stores an array of objects.
    void Serialize(CArchive& ar);

private:
    bool Missing(int i) const;
    std::vector<std::unique_ptr<CMask>> m_masks;
};
