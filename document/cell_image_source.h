// CCellImageSource: what a page shows that is not cut from the document
// image: a cell's external image, a cell or table background and each
// rollover image. It is a colour or an image (from a file or from memory),
// fitted to the size of what it serves, composed over a backdrop, written as
// an optimised file when the page needs one and named in the page.
#pragma once

#include "base_image.h"
#include "cell_image_holder.h"
#include "cell_opti.h"
#include "emphasis_area.h"
#include "object.h"
#include "owned_ptr.h"
#include "wintypes.h"

#include <memory>
#include <string>

class CImgCom;
class COriginalFormat;

// The optimised-image writer: the settings, the emphasis area, the part of
// the picture written, the picture, the backdrop it is composed over and
// the file. TRUE when the file was written.
using OptimizedImageWriter = BOOL (*)(const CCellOpti& settings, const CLMEArea& area,
                                      const RECT& rect, const CQAikImage& picture,
                                      const CQAikImage* background, const char* path, int flag);

namespace qlm {
// Until the optimisation engine registers its writer, JPEG and GIF are
// written through the image's own plain writers and PNG is refused.
void SetOptimizedImageWriter(OptimizedImageWriter writer);
// The writer in use, for the cells' own output files.
OptimizedImageWriter GetOptimizedImageWriter();
} // namespace qlm

class CCellImageSource : public CObject {
public:
    static constexpr COLORREF kWhite = 0xFFFFFF;

    CCellImageSource();
    ~CCellImageSource() override;
    CCellImageSource(const CCellImageSource&) = delete;
    CCellImageSource& operator=(const CCellImageSource&) = delete;

    // Loads the file as the source image and fits it; FALSE (nothing
    // loaded, current frame -1) when the file is missing or unreadable.
    BOOL LoadFile(const char* path);
    // The source becomes an image in memory (taken over).
    void SetImage(std::unique_ptr<CQAikImage> image, const COriginalFormat* format,
                  const CImgCom* comment);
    // All frames at the output size; the caller owns the result.
    CQAikImage* GetFrameImage(int mode) const;
    BOOL RebuildFrameImage(int mode);
    // Fits the source to the target size and builds the output image, over
    // the background when one is given.
    BOOL BuildImage(const CQAikImage* background);
    void GetColorRGB(BYTE* r, BYTE* g, BYTE* b) const;
    void SetColor(COLORREF colour) { m_colour = colour; }
    COLORREF GetColor() const { return m_colour; }
    // Fills width x height RGB bytes (or the area's size, tiled from the
    // area's corner) the way a browser shows this background. FALSE only
    // when memory runs out.
    BOOL FillBuffer(int width, int height, BYTE* rgb, const RECT* area);
    // Appends BGCOLOR or BACKGROUND to out and returns a copy of it.
    std::string WriteHtmlAttributes(std::string* out, int htmlOutputKind);
    // The optimised output file, written when there is none yet.
    BOOL PrepareOutputFile(std::string* path, int* written);
    void GetImageSize(SIZE* out) const;
    void GetPath(std::string* out) const { *out = m_path; }
    const std::string& GetPath() const { return m_path; }
    DWORD GetStamp() const { return m_sourceImage.GetStamp(); }
    // Identity within the run for snapshots; never reused.
    DWORD GetId() const { return m_id; }
    BOOL CopyFrom(const CCellImageSource* other);
    void ReleaseImages();
    void ApplyOriginalFormat();

    void SetTargetSize(int width, int height) {
        m_targetWidth = width;
        m_targetHeight = height;
    }
    int GetTargetWidth() const { return m_targetWidth; }
    int GetTargetHeight() const { return m_targetHeight; }
    CLMBaseImage& SourceImage() { return m_sourceImage; }
    const CLMBaseImage& SourceImage() const { return m_sourceImage; }
    CQAikImage* GetOutputImage() const { return m_outputImage.get(); }
    CCellOpti* GetSettings() const { return m_settings.get(); }
    CCellImageHolder* GetHolder() const { return m_holder.get(); }
    CLMEArea& Area() { return m_area; }
    int GetCurrentFrame() const { return m_currentFrame; }
    int GetFileSize() const { return m_fileSize; }
    // Takes the picture (the document's cell image) the output is composed
    // over.
    void SetBackgroundPicture(std::unique_ptr<CQAikImage> picture);
    // The picture the output is composed over, null when none.
    const CQAikImage* GetBackgroundPicture() const;
    // Drops the picture the output file is made from, so that the next
    // file is made from the frames as they are now.
    void ResetSourcePicture() { m_sourcePicture.Reset(); }
    // The holders of the picture and of its backdrop, which the optimiser's
    // frame entries share.
    COwnedPtr& SourceHolder() { return m_sourcePicture; }
    COwnedPtr& BackdropHolder() { return m_backgroundPicture; }

    int m_enabled = 0;
    int m_isFile = 0;

private:
    // Settings with the program's defaults (and the original format where
    // the preferences ask for it); made when missing.
    void PrepareSettings(const COriginalFormat* format);
    void EnsureHolderCleared();

    CLMBaseImage m_sourceImage;
    std::string m_path;
    CLMEArea m_area;
    int m_fileSize = -1;
    int m_currentFrame = -1;
    std::unique_ptr<CQAikImage> m_outputImage;
    std::unique_ptr<CQAikImage> m_frameImage;
    int m_targetWidth = 0;
    int m_targetHeight = 0;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    COLORREF m_colour = kWhite;
    std::unique_ptr<CCellOpti> m_settings;
    std::unique_ptr<CCellImageHolder> m_holder;
    COwnedPtr m_sourcePicture;
    COwnedPtr m_backgroundPicture;
    DWORD m_id;
};

namespace qlm {
// Image and sound sub-folders come from the preferences: they may name
// folders below the page's ("" is the page's own), never an absolute path,
// one with a backslash or one with a ".." part. With the page's folder
// given, the sub-folder must also stay below it with links followed.
bool IsSafeSubfolder(const std::string& folder, const std::string& pageFolder = {});

// The scale that makes size * scale + 0.5, truncated, equal target: the
// search starts at target / size and moves by 0.9 / size.
double FitScale(int size, int target);
} // namespace qlm
