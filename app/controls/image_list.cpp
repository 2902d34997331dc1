/*
 * Cuts a bitmap into equally sized ARGB images and draws them by index. Create fixes the image
 * size and the masked flag that Add works with, so Add returns -1 until a Create has succeeded.
 * LoadImageListFromBitmap runs the whole path for one resource: empty the list, load the bitmap,
 * derive the image width from the count, then Create and Add.
 */
#include "image_list.h"

#include "bitmaps.h"

#include <QPainter>

BOOL CImageList::Create(int cx, int cy, BOOL masked) {
    m_images.clear();
    m_created = cx > 0 && cy > 0;
    m_masked = masked != 0;
    m_size = m_created ? QSize(cx, cy) : QSize();
    return m_created;
}

void CImageList::DeleteImageList() {
    m_images.clear();
    m_created = false;
    m_size = QSize();
}

int CImageList::Add(const QImage& bitmap, COLORREF mask) {
    if (!m_created || bitmap.isNull() || bitmap.height() < m_size.height())
        return -1;
    // A bitmap 70 pixels wide in a list of 16 pixel images gives 70 / 16 = 4 images. m_created
    // guarantees a width above 0 for the division.
    const int count = bitmap.width() / m_size.width();
    if (count == 0)
        return -1;
    const QImage source = bitmap.convertToFormat(QImage::Format_ARGB32);
    const bool keyed = m_masked && mask != CLR_NONE;
    const QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
    const int first = GetImageCount();
    for (int i = 0; i < count; ++i) {
        QImage image = source.copy(i * m_size.width(), 0, m_size.width(), m_size.height());
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // The comparison leaves out the alpha byte. Pixels that don't match are forced
                // opaque, so alpha in the source bitmap is not kept.
                if (keyed && (row[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                    row[x] = 0;
                else
                    row[x] |= 0xFF000000;
            }
        }
        m_images.push_back(std::move(image));
    }
    return first;
}

QImage CImageList::Image(int index) const {
    if (index < 0 || index >= GetImageCount())
        return {};
    return m_images[size_t(index)];
}

BOOL CImageList::Draw(QPainter& painter, int index, QPoint point) const {
    if (index < 0 || index >= GetImageCount())
        return FALSE;
    painter.drawImage(point, m_images[size_t(index)]);
    return TRUE;
}

BOOL LoadImageListFromBitmap(CImageList* list, UINT bitmapId, int count, COLORREF mask) {
    if (!list)
        return FALSE;
    // Emptied before loading, so a missing bitmap leaves no earlier images behind.
    list->DeleteImageList();
    const QImage bitmap = qlm::LoadBitmapResource(bitmapId);
    if (bitmap.isNull() || count <= 0 || bitmap.width() < count)
        return FALSE;
    if (!list->Create(bitmap.width() / count, bitmap.height(), mask != CLR_NONE))
        return FALSE;
    return list->Add(bitmap, mask) >= 0 ? TRUE : FALSE;
}

BOOL LoadSharedImageLists(CImageList (&lists)[kSharedImageListCount]) {
    for (int i = 0; i < kSharedImageListCount; ++i) {
        const SharedImageListSource& source = kSharedImageListSources[i];
        // The first failure ends the loop: lists before it stay filled, later ones are not
        // touched.
        if (!LoadImageListFromBitmap(&lists[i], source.bitmapId, source.count, kBitmapMaskColour))
            return FALSE;
    }
    return TRUE;
}
