// Image lists: rows of equally sized images cut from one bitmap, drawn with
// their mask colour transparent; and the program's three shared lists.
#pragma once

#include "wintypes.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <vector>

class QPainter;

constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
// The light grey the program's bitmaps use as their transparent colour.
constexpr COLORREF kBitmapMaskColour = 0xC0C0C0;

class CImageList {
public:
    // Makes an empty list of cx x cy images; a masked list makes the mask
    // colour of added bitmaps transparent. Earlier images are dropped.
    BOOL Create(int cx, int cy, BOOL masked);
    void DeleteImageList();
    bool IsCreated() const { return m_created; }

    // Adds the bitmap cut into images of the list's width, left to right
    // (a remainder narrower than one image is dropped); mask is the colour
    // made transparent in a masked list, or CLR_NONE. Returns the index of
    // the first image added, -1 when nothing was added.
    int Add(const QImage& bitmap, COLORREF mask);

    int GetImageCount() const { return int(m_images.size()); }
    QSize GetImageSize() const { return m_size; }
    // The image (ARGB, masked pixels transparent); a null image for a bad index.
    QImage Image(int index) const;
    // Draws the image with its top-left corner at the point; FALSE for a bad index.
    BOOL Draw(QPainter& painter, int index, QPoint point) const;

private:
    bool m_created = false;
    bool m_masked = false;
    QSize m_size;
    std::vector<QImage> m_images;
};

// Empties the list, loads the program's bitmap resource and cuts it into
// count images of (width / count) x height, masked by the colour unless it is
// CLR_NONE. FALSE when the bitmap is missing or too narrow for count images.
BOOL LoadImageListFromBitmap(CImageList* list, UINT bitmapId, int count, COLORREF mask);

// The three shared image lists of the program, held by the application
// object and drawn from by pages, bars and dialogs.
enum SharedImageList { kToolImages = 0, kFormatImages = 1, kCommandImages = 2 };
constexpr int kSharedImageListCount = 3;
struct SharedImageListSource {
    UINT bitmapId;
    int count;
};
constexpr SharedImageListSource kSharedImageListSources[kSharedImageListCount] = {
    {151, 28}, {156, 3}, {217, 14}};

// Cuts the three lists from their bitmaps; FALSE when any of them fails.
BOOL LoadSharedImageLists(CImageList (&lists)[kSharedImageListCount]);

// Pictures of the tool list (bitmap 151) that the program names.
namespace ToolImage {
constexpr int kOptimizedOnly = 0;
constexpr int kTableMode = 1;
constexpr int kSave = 2;
constexpr int kHistoryMenu = 3;
constexpr int kOpen = 6; // the folder of browse buttons
constexpr int kZoomIn = 7;
constexpr int kZoomOut = 8;
constexpr int kActualSize = 9;
constexpr int kImport = 13;
constexpr int kLoadIntoOptimizer = 15;
constexpr int kCellMode = 18;
constexpr int kBothImages = 19;
constexpr int kComment = 20;
constexpr int kAlphaChannel = 21;
constexpr int kInterlace = 22;
constexpr int kRemoveAll = 25;
constexpr int kLineSpeed = 26;
constexpr int kRemoveDuplicates = 27;
} // namespace ToolImage

// Pictures of the command list (bitmap 217); the format list (bitmap 156)
// holds the three format pictures at the same indexes.
namespace CommandImage {
constexpr int kJpeg = 0;
constexpr int kGif = 1;
constexpr int kPng = 2;
constexpr int kUp = 6;
constexpr int kDown = 7;
constexpr int kToTop = 8;
constexpr int kToBottom = 9;
constexpr int kRename = 10;
constexpr int kDelete = 11;
} // namespace CommandImage
