// Small images for the engine tests.
#pragma once

#include "aik_image.h"
#include "q32base.h"
#include "qlmgifsa.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace qlm::test {

// Fills frame i of the image from colour(x, y) as 0x00BBGGRR.
inline void PaintFrame(CQAikImage& image, int i, const std::function<COLORREF(int, int)>& colour) {
    // The frame is used unchecked, so the image must already have frames allocated and i must be
    // in range.
    ImageFrame& f = *image.GetFrame(i);
    std::vector<BYTE> rgb(std::size_t(f.width) * std::size_t(f.height) * 3);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const COLORREF c = colour(x, y);
            // Rows are packed without padding: in a frame 16 wide, pixel (2, 1) starts at byte (16
            // + 2) * 3 = 54.
            BYTE* p = rgb.data() + (std::size_t(y) * std::size_t(f.width) + std::size_t(x)) * 3;
            p[0] = GetRValue(c);
            p[1] = GetGValue(c);
            p[2] = GetBValue(c);
        }
    buf32MergeMem(f.buffer, 0, 0, rgb.data(), f.width, f.height);
}

// Gives frame i a mask from opaque(x, y) (255 or 0).
inline void MaskFrame(CQAikImage& image, int i, const std::function<BYTE(int, int)>& value) {
    ImageFrame& f = *image.GetFrame(i);
    // One byte per pixel, left with the frame. The frame should not hold a mask yet, since the
    // pointer is simply overwritten.
    f.mask = static_cast<BYTE*>(std::malloc(std::size_t(f.width) * std::size_t(f.height)));
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            f.mask[y * f.width + x] = value(x, y);
}

// The chunk records of a GIF file.
struct GifRead {
    GifFileRequest request;
    std::vector<const void*> records;
    explicit GifRead(const std::string& path) {
        // If the file cannot be opened, records stays empty and the size checks in the tests fail.
        if (AniGifAction(&request, 1, path.c_str(), nullptr) != 1)
            return;
        const int n = int(ChunkAction(request.chunks, 4, 0, nullptr));
        for (int i = 0; i < n; ++i)
            records.push_back(
                reinterpret_cast<const void*>(ChunkAction(request.chunks, 5, i, nullptr)));
    }
    // Releases the chunks, so pointers obtained from Of must not be used after this object is
    // gone.
    ~GifRead() {
        if (request.chunks)
            AniGifAction(&request, 2, nullptr, nullptr);
    }
    // Each record starts with an int giving its kind. The cast relies on the caller pairing that
    // kind with the matching T.
    template <typename T> std::vector<const T*> Of(int kind) const {
        std::vector<const T*> out;
        for (const void* r : records)
            if (*static_cast<const int*>(r) == kind)
                out.push_back(static_cast<const T*>(r));
        return out;
    }
};

} // namespace qlm::test
