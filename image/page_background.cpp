/*
 * Keeps a page background and turns it into pixels or into HTML attributes. LoadFromPreferences
 * sets the state up: image first, then offsets and path, then the colour, because SetColor blends
 * a masked image over it. FillBuffer reads that state to paint the flat colour or the tiled first
 * frame, and GetHtmlAttributes writes the same colour and an image file for a page. FillBuffer
 * only records a missing image; ShowPendingMessage has to be called afterwards to report it.
 */
#include "page_background.h"

#include "file_reference.h"
#include "files.h"
#include "message.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "temp_files.h"

#include <cstdio>
#include <cstring>

QLM_IMPLEMENT_DYNAMIC(CPageBackground, CQAikImage)

namespace {

constexpr int kModule = 5002;
constexpr UINT kBackgroundMissing = 20002;
constexpr UINT kBackgroundCopyFailed = 20044;
constexpr int kJpegQuality = 75;
constexpr int kGifColours = 256;

// Brings the tile origin into -w < ox <= 0 and -h < oy <= 0.
void PageTileOrigin(int w, int h, int* ox, int* oy) {
    // The remainder takes the sign of the dividend, so a positive result is moved one tile back.
    // With w = 100, an origin of 30 becomes -70 and one of -130 becomes -30. The test on the size
    // also keeps a zero out of the division.
    if (w > 0) {
        *ox %= w;
        if (*ox > 0)
            *ox -= w;
    }
    if (h > 0) {
        *oy %= h;
        if (*oy > 0)
            *oy -= h;
    }
}

} // namespace

CPageBackground::CPageBackground() = default;

CPageBackground::~CPageBackground() {
    DeleteTempCopy();
}

void CPageBackground::DeleteTempCopy() {
    // Only a file of our own temporary root is ever deleted here.
    if (!m_tempCopy.empty() && qlm::IsInsideTempRoot(m_tempCopy))
        std::remove(m_tempCopy.c_str());
    // The path is forgotten even when the file was not deleted, so a second call does nothing.
    m_tempCopy.clear();
}

int CPageBackground::Load(const char* path, BOOL, BOOL) {
    return CQAikImage::Load(path, TRUE, TRUE);
}

void CPageBackground::Clear() {
    m_imageUsed = 0;
    m_offsetX = 0;
    m_offsetY = 0;
    m_colorKind = kWhite;
    m_color = kDefaultColor;
    // The image path is not reset here; LoadFromPreferences sets it anew after its own Clear.
    DeleteTempCopy();
    CQAikImage::Clear();
}

void CPageBackground::GetColor(BYTE* red, BYTE* green, BYTE* blue) {
    const COLORREF c = GetColorRef();
    *red = GetRValue(c);
    *green = GetGValue(c);
    *blue = GetBValue(c);
}

COLORREF CPageBackground::GetColorRef() {
    switch (m_colorKind) {
    case kWhite:
        return RGB(255, 255, 255);
    case kBlack:
        return RGB(0, 0, 0);
    default:
        // An unknown kind is corrected in the object as well, which is why this getter is not
        // const.
        m_colorKind = kOwnColor;
        return m_color;
    }
}

BOOL CPageBackground::SetColor(int kind, COLORREF colour) {
    m_colorKind = kind < kWhite || kind > kOwnColor ? kWhite : kind;
    m_color = colour;
    // Without a used image whose first frame has a mask there is nothing to blend, and storing the
    // colour is enough.
    if (!m_imageUsed || GetFrameCount() == 0 || !FrameHasMask(0))
        return TRUE;
    ImageFrame* frame = GetFrame(0);
    int w = 0, h = 0, bits = 0;
    // The blend writes three bytes a pixel over the frame's size: the buffer
    // must be exactly that.
    if (!buf32GetWHU(frame->buffer, &w, &h, &bits) || bits != 24 || w != frame->width ||
        h != frame->height)
        return FALSE;
    qlm::BufLock lock(frame->buffer, kLockReadWrite);
    if (!lock)
        return FALSE;
    // Source and target are the same pixels. GetColorRef gives the colour in effect, so with kind
    // white the blend is over white, whatever own colour was passed.
    BlendOverColor(lock.Pixels(), lock.Pixels(), frame->mask, nullptr, GetColorRef(), w, h, FALSE);
    return TRUE;
}

BOOL CPageBackground::LoadFromPreferences() {
    Clear();
    BOOL result = TRUE;
    if (PreferFlags & kPreferBackgroundImage) {
        // On failure the flag and the path are both cleared in the preferences. The lines below
        // read them again, so the object ends up with no image in use and an empty path.
        if (!FileExists(PreferBackFile) || Load(PreferBackFile.c_str(), TRUE, TRUE) <= 0) {
            PreferFlags &= ~kPreferBackgroundImage;
            PreferBackFile.clear();
            result = FALSE;
        }
    }
    m_imageUsed = (PreferFlags & kPreferBackgroundImage) ? 1 : 0;
    // A preference offset of 10 puts the first tile at -10, so the page starts 10 pixels inside
    // the image.
    m_offsetX = -int(PreferSettings.backgroundOffsetX);
    m_offsetY = -int(PreferSettings.backgroundOffsetY);
    m_imagePath = PreferBackFile;
    // This must follow the load and m_imageUsed: SetColor skips the blend while no image is in
    // use.
    if (!SetColor(int(PreferSettings.pageBackgroundKind),
                  COLORREF(PreferSettings.pageBackgroundColor)))
        result = FALSE;
    return result;
}

BOOL CPageBackground::FillBuffer(int width, int height, const RECT* part, BYTE* pixels) {
    if (!pixels)
        return FALSE;
    int ox = m_offsetX, oy = m_offsetY;
    if (part) {
        // The corners may come in either order. Moving the origin by the part's corner keeps the
        // tiles in step with the whole page: with offset 0 and left = 40, ox becomes -40 and the
        // row starts at image column 40.
        const LONG left = part->left < part->right ? part->left : part->right;
        const LONG top = part->top < part->bottom ? part->top : part->bottom;
        width = int(part->right > part->left ? part->right - part->left : part->left - part->right);
        height =
            int(part->bottom > part->top ? part->bottom - part->top : part->top - part->bottom);
        ox -= int(left);
        oy -= int(top);
    }
    if (width <= 0 || height <= 0)
        return FALSE;
    const std::size_t count = std::size_t(width) * std::size_t(height);

    const ImageFrame* frame = m_imageUsed && GetFrameCount() > 0 ? GetFrame(0) : nullptr;
    if (m_imageUsed && (!frame || frame->width <= 0 || frame->height <= 0)) {
        // Shown after painting: a box from inside a paint would re-enter it.
        m_imageUsed = 0;
        m_pendingMessage = kBackgroundMissing;
    }
    if (!m_imageUsed) {
        const BYTE rgb[3] = {GetRValue(GetColorRef()), GetGValue(GetColorRef()),
                             GetBValue(GetColorRef())};
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(pixels + i * 3, rgb, 3);
        return TRUE;
    }

    const int w = frame->width, h = frame->height;
    int bw = 0, bh = 0, bits = 0;
    // The copy below takes three bytes a pixel and w * 3 bytes a row, so a buffer of another depth
    // or size is refused.
    if (!buf32GetWHU(frame->buffer, &bw, &bh, &bits) || bits != 24 || bw != w || bh != h)
        return FALSE;
    qlm::BufLock lock(frame->buffer, kLockRead);
    if (!lock)
        return FALSE;
    PageTileOrigin(w, h, &ox, &oy);
    // Pixel (x, y) shows image pixel ((x - ox) mod w, (y - oy) mod h): the
    // tiles laid from the origin over the whole area.
    const std::size_t rowBytes = std::size_t(w) * 3;
    for (int y = 0; y < height; ++y) {
        // After PageTileOrigin oy is zero or negative, so y - oy cannot be negative and the
        // remainder is a valid row.
        const BYTE* src = lock.Pixels() + std::size_t((y - oy) % h) * rowBytes;
        BYTE* dst = pixels + std::size_t(y) * std::size_t(width) * 3;
        int sx = -ox; // 0 <= sx < w
        for (int x = 0; x < width;) {
            // Copies up to the end of the tile or of the row, whichever comes first. With w = 100,
            // ox = -70 and width = 250 the runs are 30, 100, 100 and 20 pixels.
            const int run = std::min(w - sx, width - x);
            std::memcpy(dst + std::size_t(x) * 3, src + std::size_t(sx) * 3, std::size_t(run) * 3);
            x += run;
            sx = 0;
        }
    }
    return TRUE;
}

void CPageBackground::ShowPendingMessage(HWND parent) {
    const UINT message = m_pendingMessage;
    // Cleared before the box opens, so the message is shown once even if this is called again
    // meanwhile.
    m_pendingMessage = 0;
    if (message)
        ShowMessageBox(parent, message, 0, 0, kModule, 200, 10, FALSE);
}

BOOL CPageBackground::WriteImageCopy(const std::string& target, BOOL asGif) {
    const int source = GetSourceFormat();
    // A source already in the wanted format is copied as a file, not encoded again; when it is its
    // own target there is nothing to copy.
    if ((source == kSourceGif && asGif) || (source == kSourceJpeg && !asGif)) {
        if (target == m_imagePath)
            return TRUE;
        return CopyFileClearReadOnly(m_imagePath, target, FALSE, TRUE);
    }
    return asGif ? SaveGif(target.c_str(), kGifColours, GetColorRef()) > 0
                 : SaveJpeg(target.c_str(), BYTE(kJpegQuality)) > 0;
}

BOOL CPageBackground::GetHtmlAttributes(std::string& out, int mode, const std::string& pageFolder) {
    BYTE r = 0, g = 0, b = 0;
    GetColor(&r, &g, &b);
    char colour[32];
    // The own colour 0x0080FF has red in its low byte and is written as #FF8000.
    std::snprintf(colour, sizeof colour, " BGCOLOR=\"#%02X%02X%02X\"", r, g, b);
    out = colour;
    if (!m_imageUsed)
        return TRUE;
    if (!FileExists(m_imagePath)) {
        ShowMessageBox(nullptr, kBackgroundCopyFailed, 0, 0, kModule, 200, 10, FALSE);
        return FALSE;
    }

    // JPEG can hold neither several frames nor transparency, so such images go out as GIF, as does
    // a GIF source.
    const BOOL asGif = GetSourceFormat() == kSourceGif || GetFrameCount() > 1 || FrameHasMask(0);
    const char* extension = asGif ? "gif" : "jpg";
    std::string target, url;
    if (mode == kModePreview) {
        DeleteTempCopy();
        target = MakeTempFileName(extension);
        // Recorded before the file is written, so DeleteTempCopy also covers a copy whose writing
        // failed.
        m_tempCopy = target;
        url = GetFileNamePart(target);
    } else {
        const std::string name = GetFileTitlePart(m_imagePath) + "." + extension;
        // An empty folder stays empty rather than becoming "/", which would point at the root.
        const std::string folder =
            pageFolder.empty() || pageFolder.back() == '/' ? pageFolder : pageFolder + "/";
        target = folder + GetImageSubfolder(FALSE) + name;
        url = GetImageSubfolder(TRUE) + name;
    }
    if (target.empty() || !WriteImageCopy(target, asGif)) {
        ShowMessageBox(nullptr, kBackgroundCopyFailed, 0, 0, kModule, 200, 20, FALSE);
        return FALSE;
    }
    out += " BACKGROUND=\"" + qlm::EncodeFileReference(url) + "\"";
    return TRUE;
}
