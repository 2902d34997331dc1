// A frames-and-cells bar that hands out solid test images, for the frame
// lists of the painter and pane tests.
#pragma once

#include "aik_image.h"
#include "cell_image_holder.h"
#include "cell_image_provider.h"
#include "cell_owner.h"
#include "cell_opti.h"
#include "geometry.h"
#include "owned_ptr.h"
#include "q32base.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qlm::test {

// Builds one packed RGB buffer and merges it into each frame, so the frames come out identical and
// no mask is set here. Returns null when the frames cannot be allocated; otherwise the caller owns
// the image.
inline std::unique_ptr<CQAikImage> Solid(int w, int h, COLORREF colour, int frames = 1) {
    auto image = std::make_unique<CQAikImage>();
    if (!image->AllocFrames(frames, w, h, 24))
        return nullptr;
    // Three bytes a pixel, red first, with no padding between rows: 100 by 80 takes 24000 bytes.
    std::vector<BYTE> rgb(std::size_t(w) * std::size_t(h) * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = GetRValue(colour), rgb[i + 1] = GetGValue(colour), rgb[i + 2] = GetBValue(colour);
    for (int f = 0; f < frames; ++f)
        buf32MergeMem(image->GetFrame(f)->buffer, 0, 0, rgb.data(), w, h);
    return image;
}

// Replaces the frame's mask with one byte a pixel, taken from value(x, y) row by row without
// padding. The frame must already exist in the image.
inline void SetMask(CQAikImage& image, int frame, const std::function<BYTE(int, int)>& value) {
    ImageFrame& f = *image.GetFrame(frame);
    // The old mask goes first, or it would leak; free accepts null, so a frame without a mask
    // works too.
    std::free(f.mask);
    f.mask = static_cast<BYTE*>(std::malloc(std::size_t(f.width) * std::size_t(f.height)));
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            f.mask[y * f.width + x] = value(x, y);
}

// One entry of the fake bar and what it hands out.
struct Entry {
    // Handed out by address, so a test changes what the consumer reads by setting fields here
    // before the run.
    CCellOpti settings;
    CCellImageHolder file{false};
    COwnedPtr sourceImage;
    COwnedPtr sourcePiece;
    CRect rect;
    // Functions rather than stored images, because the caller takes ownership of the result and
    // may ask again. A test must set one before it is called; an empty std::function throws.
    std::function<std::unique_ptr<CQAikImage>()> image, piece;
};

class FakeBar : public CellImageProvider {
public:
    // Lookups use operator[], which creates a default entry for an unknown number. Map nodes stay
    // put on insertion, so the addresses handed out below survive later additions.
    std::map<int, Entry> entries;
    int sourceFileSize = -1;

    // The pointers lead into the stored entry, so whatever the caller puts in the holders stays
    // there for the test to inspect. There is no area, hence the null.
    void GetSourceImageSet(int entry, CCellOpti** settings, CCellImageHolder** file,
                           COwnedPtr** sourceImage, COwnedPtr** sourcePiece, CLMEArea** area,
                           int) override {
        Entry& e = entries[entry];
        *settings = &e.settings;
        *file = &e.file;
        *sourceImage = &e.sourceImage;
        *sourcePiece = &e.sourcePiece;
        *area = nullptr;
    }
    std::unique_ptr<CQAikImage> GetSourceImage(int entry, int) override {
        return entries[entry].image();
    }
    std::unique_ptr<CQAikImage> GetSourcePiece(int entry, int) override {
        return entries[entry].piece();
    }
    void GetSourceRect(RECT* out, int entry) override { *out = entries[entry].rect; }
    void GetSourceSize(SIZE* out, int entry) override {
        *out = SIZE{entries[entry].rect.Width(), entries[entry].rect.Height()};
    }
    void GetSourceFileSize(int, int* out) override { *out = sourceFileSize; }
    BOOL UsesDocumentImage(int) override { return TRUE; }
    void GetCellImages(int, CCellOpti**, COwnedPtr*, COwnedPtr*) override {}
    void GetCellRect(RECT* out, int cell) override { *out = entries[cell].rect; }
    void GetCellImageSize(SIZE* out, int cell) override { GetSourceSize(out, cell); }
    BOOL HasNoOwnImage(int) override { return TRUE; }
    std::unique_ptr<CQAikImage> GetCellImage(int, COwnedPtr*) override { return nullptr; }
    std::unique_ptr<CQAikImage> GetCellPiece(int, COwnedPtr*) override { return nullptr; }
};

// The bar as the document's cells: each cell hands out its image and its
// backdrop; a refused cell has neither rectangle nor size.
class FakeCells : public FakeBar {
public:
    std::set<int> refused;
    // Lets a test notice a rebuild: writing a list of two cells again raises it by two.
    int pieceCalls = 0;

    // Goes through the virtual getters below, so a piece fetched here is counted as well. Either
    // holder may be null and is then skipped; Attach takes over the released image.
    void GetCellImages(int cell, CCellOpti** settings, COwnedPtr* image,
                       COwnedPtr* piece) override {
        *settings = &entries[cell].settings;
        if (image)
            image->Attach(GetCellImage(cell, image).release());
        if (piece)
            piece->Attach(GetCellPiece(cell, piece).release());
    }
    // A refused cell gives an empty rectangle, matching the zero size below, which is how a test
    // makes building the list fail.
    void GetCellRect(RECT* out, int cell) override {
        *out = refused.count(cell) ? RECT{} : RECT(entries[cell].rect);
    }
    void GetCellImageSize(SIZE* out, int cell) override {
        *out = refused.count(cell) ? SIZE{0, 0}
                                   : SIZE{entries[cell].rect.Width(), entries[cell].rect.Height()};
    }
    std::unique_ptr<CQAikImage> GetCellImage(int cell, COwnedPtr*) override {
        return entries[cell].image();
    }
    std::unique_ptr<CQAikImage> GetCellPiece(int cell, COwnedPtr*) override {
        ++pieceCalls;
        return entries[cell].piece();
    }
};

// An active document that counts how often it is marked modified.
class RecordingCellOwner : public ICellOwner {
public:
    int modified = 0;
    std::string GetTableKey() const override { return "LumivoPro"; }
    int GetCellCount() const override { return 2; }
    // The argument is ignored, so a call that clears the flag counts too.
    void SetModifiedFlag(BOOL) override { ++modified; }
    BOOL IsBlankTable() const override { return FALSE; }
    BOOL IsSingleCellRollover() const override { return TRUE; }
};

} // namespace qlm::test
