// The image of the system: frames placed on a canvas, with loop count,
// source format and comment. Pixels live in buffers of the buffer library,
// owned by the frames; the object never serialises pixels.
#pragma once

#include "img_com.h"
#include "object.h"
#include "q32base.h"
#include "wintypes.h"

#include <string>
#include <vector>

// One frame: a plain record of thirteen 32-bit words (handles are ids).
struct ImageFrame {
    int width;
    int height;
    HBUF buffer;             // 24-bit R, G, B after a converting load, else 8-bit
    int maskNotOwned;        // nonzero: the mask belongs to another object
    BYTE* mask;              // width x height bytes (C allocator), null = opaque
    HPALETTE palette;        // indexed frames, or 0
    int paletteOwned;        // nonzero: this frame deletes the palette
    COLORREF transparentColour;
    int left;
    int top;
    int delay;               // hundredths of a second
    int disposal;            // 0..3
    int interlaced;
};

// Source formats.
constexpr int kSourceJpeg = 0;
constexpr int kSourceGif = 1;
constexpr int kSourcePng = 2;
constexpr int kSourceOther = 3;

// PNG kinds.
constexpr int kPngTrueColour = 0;
constexpr int kPngIndexed = 1;
constexpr int kPngGrey = 2;

class CQAikImage : public CObject {
    QLM_DECLARE_DYNAMIC(CQAikImage)

public:
    CQAikImage();
    ~CQAikImage() override;
    CQAikImage(const CQAikImage&) = delete;
    CQAikImage& operator=(const CQAikImage&) = delete;

    // Stores and loads nothing: pixels are never serialised.
    void Serialize(CArchive& ar) override;

    // Loaders: > 0 frames loaded, 0 not of the loader's kind, < 0 an error.
    virtual int Load(const char* path, BOOL convert, BOOL normalise);
    virtual int LoadJpeg(const char* path, BOOL convert, BOOL normalise);
    // The writers of the optimisation engine; see the definitions.
    virtual int SaveJpeg(const char* path, BYTE quality);
    virtual int LoadGif(const char* path, BOOL convert, BOOL normalise);
    virtual int SaveGif(const char* path, int colours, COLORREF background);
    virtual int LoadPng(const char* path, BOOL convert, BOOL normalise);
    virtual int LoadOther(const char* path, BOOL convert, BOOL normalise);
    virtual void Clear();
    virtual BOOL FrameHasMask(int i) const;
    virtual BOOL AnyFrameHasMask() const;

    void FreeFrames();
    BOOL AllocFrames(int count, int width, int height, int bits);
    // Takes over a frame array made with the C allocator; on failure the
    // array stays the caller's.
    BOOL AttachFrames(ImageFrame* frames, int count, int loopCount);
    ImageFrame* GetFrame(int i);
    const ImageFrame* GetFrame(int i) const;
    int GetFrameCount() const { return m_frameCount; }
    BOOL GetSize(int* width, int* height) const;
    int Width() const { return m_canvasWidth; }
    int Height() const { return m_canvasHeight; }
    void GrowCanvas(int width, int height);
    int GetLoopCount() const { return m_loopCount; }
    void SetLoopCount(int n);
    void SetFirstFrameOffset(int left, int top);
    int RemoveEmptyFrames(std::vector<std::string>* names);
    int GetSourceFormat() const { return m_sourceFormat; }
    void SetSourceFormat(int format) { m_sourceFormat = format; }
    int GetPngKind() const { return m_pngKind; }
    DWORD GetStamp() const { return m_stamp; }
    BOOL IsSame(const CQAikImage* image, DWORD stamp) const {
        return image == this && stamp == m_stamp;
    }
    CImgCom& Comment() { return m_comment; }
    const CImgCom& Comment() const { return m_comment; }

    // Derived images.
    CQAikImage* CloneFullCanvas() const;
    // One 24-bit frame whose pixels are those of frame's 24-bit buffer,
    // shared (buf32ShareBuf), not copied; FALSE for other buffers.
    BOOL SetFromFrameShared(const ImageFrame& frame);
    BOOL SetFromFrameBlended(const ImageFrame& frame, const BYTE* background, const BYTE* mask,
                             int width, int height);
    BOOL SetFromFrameOver(const ImageFrame& frame, const CQAikImage* other);
    BOOL SetFromFrameOnGrey(const ImageFrame& frame);

    // Drawing for the panes and previews; defined by the display target
    // (qlmimage_display), which links the widgets layer.
    void Draw(HWND window, HDC dc, const RECT* clip, int x, int y, int zoom, int passThrough1,
              int passThrough2) const;
    void DrawFramePreview(HWND window, int frame) const;

    // The individual loaders (Load tries them in this order).
    int LoadGifFile(const char* path, BOOL convert, BOOL normalise);
    int LoadJpegFile(const char* path, BOOL convert, BOOL normalise);
    int LoadPngFile(const char* path, BOOL convert, BOOL normalise);
    int LoadMultiFrame(const char* path);
    int LoadOtherFile(const char* path, BOOL convert, BOOL normalise);

protected:
    int m_sourceFormat = kSourceOther;
    int m_frameCount = 0;
    ImageFrame* m_frames = nullptr;
    int m_loopCount = 0;
    int m_canvasWidth = 0;
    int m_canvasHeight = 0;
    DWORD m_stamp = 0;
    int m_pngKind = kPngTrueColour;
    CImgCom m_comment;

private:
    // Makes the image one 24-bit frame: frame's placement over pixels, which
    // it takes (freed on failure).
    BOOL TakeOnlyFrame(const ImageFrame& frame, HBUF pixels);
    int ReadImagePlane(HGLOBAL description, HBUF* buffer);
};

namespace qlm {
// The optimisation engine registers the writers behind SaveJpeg and SaveGif;
// until it does (or after null), the image's own plain writers stand in.
using ImageJpegWriter = int (*)(CQAikImage* image, const char* path, BYTE quality);
using ImageGifWriter = int (*)(CQAikImage* image, const char* path, int colours,
                               COLORREF background);
void SetImageWriters(ImageJpegWriter jpeg, ImageGifWriter gif);

// The layered-file import behind LoadMultiFrame, which the program registers
// at start (it may ask the user which layers to take): fills the target's
// frames from the file and returns their number, or 0 when the file is not a
// layered file it takes. Without one (or after null) LoadMultiFrame answers
// 0 and the loader of other formats takes the merged image.
using LayeredImport = int (*)(CQAikImage* target, const char* path);
void SetLayeredImport(LayeredImport import);
} // namespace qlm

// Moves a frame record into an empty one (source with a buffer, target
// with neither buffer nor mask); the source is zeroed. TRUE when moved.
BOOL MoveFrame(ImageFrame* target, ImageFrame* source);

// A canvas-size mask of one frame into *out (C allocator, caller frees);
// *out null means opaque. 0 on failure (1001 recorded).
BOOL MakeFullCanvasMask(int canvasWidth, int canvasHeight, const ImageFrame& frame, BYTE** out);

// Makes sure the buffer is of the frame storage kind; 0 on failure.
BOOL NormalizeBuffer(HBUF* buffer);

// The one per-pixel mask blend: three bytes R, G, B a pixel; target and
// source may be the same.
void BlendOverColor(BYTE* target, const BYTE* source, const BYTE* mask, const BYTE* background,
                    COLORREF colour, int width, int height, BOOL flag);

// A new 24-bit buffer of a frame's pixels (8-bit ones through the frame's
// palette, or as grey without one); 0 on failure.
HBUF Frame24Copy(const ImageFrame& frame);

// A new palette with the same entries; 0 for 0.
HPALETTE CopyPalette(HPALETTE palette);

// Reads the mask plane of a file description (q32File) into a new 8-bit
// buffer; 0 on failure.
BOOL ReadOtherFormatMask(HGLOBAL description, HBUF* buffer);

// Byte-unpacking of packed rows to one byte a pixel (bit depth 1, 2, 4 or
// 16); rows start on whole bytes. FALSE for other depths.
BOOL UnpackPixels(int bitDepth, const BYTE* data, int width, int height, BYTE* out);
