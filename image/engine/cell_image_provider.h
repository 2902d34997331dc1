// What the optimiser's frame list asks of the frames-and-cells bar: the
// objects of one entry of the current image source, and of one cell. The bar
// implements it; the tests use a fake.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <memory>

class CCellImageHolder;
class CCellOpti;
class CLMEArea;
class COwnedPtr;
class CQAikImage;

class CellImageProvider {
public:
    virtual ~CellImageProvider() = default;

    // Entries of the current image source ------------------------------------

    // Hands out the objects of the entry; they stay owned by the cell,
    // document or bar. A slot that cannot be filled stays null.
    virtual void GetSourceImageSet(int entry, CCellOpti** settings, CCellImageHolder** file,
                                   COwnedPtr** sourceImage, COwnedPtr** sourcePiece,
                                   CLMEArea** area, int reserved) = 0;
    // The entry's source image as a new object (kind 0); null when none.
    virtual std::unique_ptr<CQAikImage> GetSourceImage(int entry, int kind) = 0;
    // The image whose first frame holds the pixels written for the entry
    // (kind 1): the cell-sized piece, or a table-sized image for the table
    // background; null on failure.
    virtual std::unique_ptr<CQAikImage> GetSourcePiece(int entry, int kind) = 0;
    // The entry's rectangle in its source image.
    virtual void GetSourceRect(RECT* out, int entry) = 0;
    virtual void GetSourceSize(SIZE* out, int entry) = 0;
    // Bytes of the entry's source file, -1 when not known.
    virtual void GetSourceFileSize(int entry, int* out) = 0;
    // TRUE when the pixels come from the document image, so that the
    // rectangle is in document coordinates.
    virtual BOOL UsesDocumentImage(int entry) = 0;

    // Cells ------------------------------------------------------------------

    // Hands out the cell's settings and fills the caller's holders with the
    // cell's images when it can.
    virtual void GetCellImages(int cell, CCellOpti** settings, COwnedPtr* sourceImage,
                               COwnedPtr* sourcePiece) = 0;
    virtual void GetCellRect(RECT* out, int cell) = 0;
    virtual void GetCellImageSize(SIZE* out, int cell) = 0;
    // TRUE when the cell takes its image from the document.
    virtual BOOL HasNoOwnImage(int cell) = 0;
    // The cell's own image, and its cell-sized piece, as new objects, or null.
    virtual std::unique_ptr<CQAikImage> GetCellImage(int cell, COwnedPtr* holder) = 0;
    virtual std::unique_ptr<CQAikImage> GetCellPiece(int cell, COwnedPtr* holder) = 0;
};
