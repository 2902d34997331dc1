// The background of the HTML page the system writes: white, black or an own
// colour, optionally with a tiled image placed at an offset. The image part
// of the object holds the background image. It fills pixel buffers with the
// background for the views and gives the page writer the BODY attributes.
#pragma once

#include "aik_image.h"
#include "wintypes.h"

#include <string>

class CPageBackground : public CQAikImage {
    QLM_DECLARE_DYNAMIC(CPageBackground)

public:
    static constexpr int kWhite = 0;
    static constexpr int kBlack = 1;
    static constexpr int kOwnColor = 2;
    static constexpr COLORREF kDefaultColor = 0x00FF00;

    // How the BODY attributes are written.
    static constexpr int kModePage = 0;      // a page saved to a file
    static constexpr int kModePreview = 1;   // the preview page in the temporary folder
    static constexpr int kModeClipboard = 2; // table code for the clipboard

    CPageBackground();
    // Deletes the temporary copy.
    ~CPageBackground() override;

    // Always a converting, normalising load: the tiles are copied as 24-bit
    // pixels whatever the caller asks.
    int Load(const char* path, BOOL convert, BOOL normalise) override;
    // No image, offsets 0, white, the default own colour; the temporary copy
    // deleted.
    void Clear() override;

    // Kind 0 white, 1 black; any other kind is taken (and stored) as 2, the
    // own colour.
    void GetColor(BYTE* red, BYTE* green, BYTE* blue);
    COLORREF GetColorRef();
    // Stores the kind (outside 0..2: white) and own colour. A used image whose
    // first frame has a mask is blended in place over the new colour, which a
    // later colour does not undo. FALSE when the pixels cannot be reached.
    BOOL SetColor(int kind, COLORREF colour);

    // Clears, then takes the page background of the preferences. A background
    // image that cannot be loaded is dropped from the preferences. TRUE when
    // the colour was applied and any image asked for loaded.
    BOOL LoadFromPreferences();

    // Fills width x height pixels (R, G, B, rows one after the other) with
    // the background; with a part rectangle its size is filled, as seen from
    // its top-left corner. A used image of no size is dropped and message
    // 20002 kept for ShowPendingMessage; the colour is filled instead.
    BOOL FillBuffer(int width, int height, const RECT* part, BYTE* pixels);
    // Shows a message kept by FillBuffer; call after painting.
    void ShowPendingMessage(HWND parent);
    BOOL HasPendingMessage() const { return m_pendingMessage != 0; }

    // The attributes of the page's BODY tag: BGCOLOR, and BACKGROUND with the
    // image copied or written next to the page (into pageFolder's image
    // sub-folder for modes 0 and 2, as a temporary copy for mode 1). A
    // failure shows message 20044 and leaves the colour alone.
    BOOL GetHtmlAttributes(std::string& out, int mode, const std::string& pageFolder);

    BOOL IsImageUsed() const { return m_imageUsed != 0; }
    void SetImageUsed(BOOL used) { m_imageUsed = used ? 1 : 0; }
    int GetColorKind() const { return m_colorKind; }
    COLORREF GetOwnColor() const { return m_color; }
    const std::string& GetImagePath() const { return m_imagePath; }
    void SetImagePath(const std::string& path) { m_imagePath = path; }
    // Where the first tile starts (the preferences' offsets negated).
    int GetOffsetX() const { return m_offsetX; }
    int GetOffsetY() const { return m_offsetY; }
    void SetOffset(int x, int y) {
        m_offsetX = x;
        m_offsetY = y;
    }
    const std::string& GetTempCopy() const { return m_tempCopy; }

private:
    void DeleteTempCopy();
    BOOL WriteImageCopy(const std::string& target, BOOL asGif);

    int m_imageUsed = 0;
    int m_colorKind = kWhite;
    COLORREF m_color = kDefaultColor;
    std::string m_imagePath;
    int m_offsetX = 0;
    int m_offsetY = 0;
    std::string m_tempCopy;
    UINT m_pendingMessage = 0;
};
