/*
 * Turns a loaded picture file, a picture handed over in memory or a plain colour into what a cell
 * shows: pixels for drawing, an HTML page attribute or an optimised output file. LoadFile fills
 * m_sourceImage, from which BuildImage derives m_frameImage and m_outputImage; SetImage bypasses
 * these and fills only m_sourcePicture. PrepareOutputFile gives m_sourcePicture and
 * m_backgroundPicture to the installed writer and leaves the resulting file with m_holder, which
 * owns it. A changed picture or size must therefore drop both m_sourcePicture and the held file,
 * or stale output would be reused. A new backdrop has to be set after loading or copying, before a
 * file can be written.
 */
#include "cell_image_source.h"

#include "file_reference.h"
#include "cell_owner.h"
#include "files.h"
#include "img_com.h"
#include "message.h"
#include "original_format.h"
#include "prefer_settings.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

namespace {

constexpr int kModule = 3101;
constexpr UINT kNoMemory = 1001;   // common library
constexpr UINT kNoTempName = 4010; // common library
constexpr UINT kBackgroundMissing = 20002;
constexpr UINT kInternalError = 20089;
constexpr UINT kCopyFailed = 20044;
constexpr int kBuildMode = 2;
constexpr int kHtmlPreview = 1;

// Starts at 1 and is atomic, so sources constructed on different threads still get distinct ids.
std::atomic<DWORD> g_nextId{1};

// The plain writers of the image stand in for the optimised writer until the
// optimisation engine replaces them: the picture over its backdrop.
BOOL PlainWriter(const CCellOpti& settings, const CLMEArea&, const RECT&, const CQAikImage& picture,
                 const CQAikImage* background, const char* path, int) {
    if (picture.GetFrameCount() <= 0)
        return FALSE;
    // Only frame 0 is flattened and written, so an animation comes out of this writer as a still
    // picture.
    CQAikImage flat;
    if (!flat.SetFromFrameOver(*picture.GetFrame(0), background))
        return FALSE;
    if (settings.format == 0)
        return flat.SaveJpeg(path, settings.jpegOptions.quality) > 0;
    if (settings.format == 1)
        return flat.SaveGif(path, settings.gifOptions.Colours(), CCellImageSource::kWhite) > 0;
    // Any format other than 0 and 1 is refused without a message; PrepareOutputFile passes the
    // FALSE on.
    return FALSE;
}

OptimizedImageWriter g_writer = &PlainWriter;

// The pointer is borrowed: the COwnedPtr keeps the picture, so don't use it after that holder is
// reset or given another object. The result is null when the holder is empty or holds another
// type.
const CQAikImage* PictureOf(const COwnedPtr& holder) {
    CObject* object = nullptr;
    holder.Get(&object);
    return dynamic_cast<const CQAikImage*>(object);
}

} // namespace

namespace qlm {

// Null brings back the plain writer, so g_writer can be called without a null check.
void SetOptimizedImageWriter(OptimizedImageWriter writer) {
    g_writer = writer ? writer : &PlainWriter;
}

OptimizedImageWriter GetOptimizedImageWriter() {
    return g_writer;
}

// Checks the text first, then the real directories. An empty folder passes, meaning the page's own
// folder; an absolute path, a backslash, a NUL or a ".." part is refused. With an empty pageFolder
// only the text is checked.
bool IsSafeSubfolder(const std::string& folder, const std::string& pageFolder) {
    if (folder.empty())
        return true;
    if (folder[0] == '/' || folder.find('\\') != std::string::npos ||
        folder.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start < folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        // Compares whole parts between slashes: "a/../b" is refused, while a name such as "a..b"
        // passes.
        if (folder.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    if (pageFolder.empty())
        return true;
    // A link among the sub-folder's parts may lead out of the page's folder.
    namespace fs = std::filesystem;
    std::error_code ec;
    // weakly_canonical resolves links in the part of the path that exists and accepts a remainder
    // that does not, so a sub-folder still to be created can be checked.
    const fs::path page = fs::weakly_canonical(fs::absolute(pageFolder, ec), ec);
    if (ec)
        return false;
    const fs::path below = fs::weakly_canonical(page / folder, ec);
    if (ec)
        return false;
    // The page's parts must all open the resolved path. Comparing part by part keeps "/site2" from
    // passing as a folder inside "/site", as a plain string prefix would.
    auto part = below.begin();
    for (const fs::path& own : page) {
        // A trailing slash on the page folder yields an empty last part, which has no counterpart
        // to match.
        if (own.empty())
            continue;
        if (part == below.end() || *part != own)
            return false;
        ++part;
    }
    return true;
}

// Finds a scale for which int(scale * size + 0.5) is exactly target, so that rounding cannot leave
// the picture a pixel off. For size 200 and target 100 the first guess 0.5 gives int(100.5) = 100
// and the loop ends at once. A size or target of zero or less gives 1.0.
double FitScale(int size, int target) {
    if (size <= 0 || target <= 0)
        return 1.0;
    double scale = double(target) / size;
    // Each step moves size * scale by 0.9, so it cannot jump over the target;
    // the bound only guards against a caller's absurd sizes.
    for (int guard = 0; guard < 64; ++guard) {
        const int n = int(scale * size + 0.5);
        if (n < target)
            scale += 0.9 / size;
        else if (n > target)
            scale -= 0.9 / size;
        else
            break;
    }
    return scale;
}

} // namespace qlm

CCellImageSource::CCellImageSource() : m_id(g_nextId++) {}

CCellImageSource::~CCellImageSource() {
    m_sourcePicture.Reset();
    m_backgroundPicture.Reset();
}

// Afterwards the holder exists and is empty: an earlier output file is deleted with its parts, and
// clearing an existing holder marks the document modified. The next PrepareOutputFile then has to
// write a new file.
void CCellImageSource::EnsureHolderCleared() {
    if (!m_holder)
        m_holder = std::make_unique<CCellImageHolder>();
    else
        m_holder->Clear(TRUE);
}

// Resets existing settings to defaults first, so nothing from an earlier picture survives. The
// picture's own format is applied on top only when the preference asks for it, the run is not
// automatic and a format was given.
void CCellImageSource::PrepareSettings(const COriginalFormat* format) {
    if (!m_settings)
        m_settings = std::make_unique<CCellOpti>();
    m_settings->SetDefaults();
    if ((PreferFlags & kPreferDetectSettings) && !qlm::IsAutomaticRun() && format)
        format->ApplyKeepOptions(m_settings.get());
}

// The old images are dropped before the new file is tried, so a failed load does not leave the
// former picture on show. The path, file size and settings change only after the new picture has
// been built.
BOOL CCellImageSource::LoadFile(const char* path) {
    m_frameImage.reset();
    m_area.RemoveAll();
    m_outputImage.reset();
    m_sourceImage.Clear();
    m_currentFrame = 0;

    DWORD size = 0;
    // The order matters: each test relies on the one before it, as BuildImage needs the frames
    // LoadChecked has read.
    if (!path || !*path || !FileExists(path, &size) || m_sourceImage.LoadChecked(path) <= 0 ||
        !RebuildFrameImage(kBuildMode) || !BuildImage(nullptr)) {
        // A negative frame index makes BuildImage fail until a later load, SetImage or CopyFrom
        // sets another.
        m_currentFrame = -1;
        return FALSE;
    }
    m_fileSize = int(size);
    m_path = path;
    PrepareSettings(&m_sourceImage.OriginalFormat());
    m_settings->m_comment = m_sourceImage.Comment();
    EnsureHolderCleared();
    // GetFrameImage builds a separate image here, so m_sourcePicture and m_frameImage each own
    // their own and can be freed independently.
    m_sourcePicture.Attach(GetFrameImage(kBuildMode));
    m_backgroundPicture.Reset();
    return TRUE;
}

// Takes over a picture that has no file behind it. m_sourceImage stays empty, so BuildImage fails
// for such a source and GetImageSize reports 0 by 0; PrepareOutputFile works from m_sourcePicture
// directly.
void CCellImageSource::SetImage(std::unique_ptr<CQAikImage> image, const COriginalFormat* format,
                                const CImgCom* comment) {
    m_outputImage.reset();
    m_frameImage.reset();
    m_sourceImage.Clear();
    m_currentFrame = 0;
    m_path.clear();
    // Existing settings win: format and comment are used only when the source has no settings yet.
    if (!m_settings) {
        PrepareSettings(format);
        if (comment)
            m_settings->m_comment = *comment;
    }
    EnsureHolderCleared();
    m_sourcePicture.Attach(image.release());
    m_backgroundPicture.Reset();
}

// The caller owns the returned image; it is null when no frames are loaded. The mode argument has
// no effect.
CQAikImage* CCellImageSource::GetFrameImage(int) const {
    return m_sourceImage.GetFrameCount() > 0 ? m_sourceImage.BuildOutputImage(-1) : nullptr;
}

BOOL CCellImageSource::RebuildFrameImage(int mode) {
    m_frameImage.reset(GetFrameImage(mode));
    return m_frameImage != nullptr;
}

// Scales the loaded picture to the target size when both target sides are set, then rebuilds the
// frame and output images. A backdrop passed in takes precedence over the stored one; it is used
// for this build and not kept.
BOOL CCellImageSource::BuildImage(const CQAikImage* background) {
    const int w = m_sourceImage.Width();
    const int h = m_sourceImage.Height();
    if (m_targetWidth > 0 && m_targetHeight > 0 && w > 0 && h > 0) {
        const RECT& crop = m_sourceImage.Crop();
        const bool hasCrop = crop.left || crop.top || crop.right || crop.bottom;
        // Equal sizes are not enough: a leftover scale or crop would still change the result, so
        // both must be neutral to skip the scaling.
        const bool asIs = w == m_targetWidth && h == m_targetHeight &&
                          m_sourceImage.ScaleX() == 1.0 && m_sourceImage.ScaleY() == 1.0 &&
                          !hasCrop;
        if (!asIs) {
            const double sx = qlm::FitScale(w, m_targetWidth);
            const double sy = qlm::FitScale(h, m_targetHeight);
            if (!m_sourceImage.ResizeMasks(m_targetWidth, m_targetHeight, FALSE))
                return FALSE;
            m_sourceImage.SetScaleCrop(sx, sy, RECT{});
            // The picture and the file were made at the former size. Dropping both makes
            // PrepareOutputFile rebuild them; the holder's parts are kept.
            m_sourcePicture.Reset();
            if (m_holder)
                m_holder->Clear(FALSE);
        }
    }
    m_outputImage.reset();
    RebuildFrameImage(kBuildMode);
    // The result of RebuildFrameImage is not tested above because a missing image ends here as a
    // null frame.
    const ImageFrame* frame =
        m_frameImage && m_currentFrame >= 0 ? m_frameImage->GetFrame(m_currentFrame) : nullptr;
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return FALSE;
    auto output = std::make_unique<CQAikImage>();
    const CQAikImage* backdrop = background ? background : PictureOf(m_backgroundPicture);
    // With a backdrop the output is the current frame alone, flattened; without one it is built
    // from the source image as a whole.
    if (backdrop) {
        if (!output->SetFromFrameOver(*frame, backdrop))
            return FALSE;
    } else {
        output.reset(m_sourceImage.BuildOutputImage(-1));
        if (!output)
            return FALSE;
    }
    m_outputImage = std::move(output);
    return TRUE;
}

// Red sits in the lowest byte: m_colour 0x102030 gives r 0x30, g 0x20 and b 0x10, which
// WriteHtmlAttributes prints as "#302010". Null pointers are skipped.
void CCellImageSource::GetColorRGB(BYTE* r, BYTE* g, BYTE* b) const {
    if (r)
        *r = BYTE(m_colour & 0xFF);
    if (g)
        *g = BYTE((m_colour >> 8) & 0xFF);
    if (b)
        *b = BYTE((m_colour >> 16) & 0xFF);
}

// Fills rgb with three bytes per pixel and no row padding, so it must hold width * height * 3
// bytes. An area replaces width and height and shifts the tiling, so that a part drawn alone lines
// up with the whole.
BOOL CCellImageSource::FillBuffer(int width, int height, BYTE* rgb, const RECT* area) {
    int ox = 0, oy = 0;
    if (area) {
        width = area->right - area->left;
        height = area->bottom - area->top;
        ox = -area->left;
        oy = -area->top;
    }
    if (width <= 0 || height <= 0 || !rgb)
        return TRUE;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (!m_isFile) {
        BYTE r, g, b;
        GetColorRGB(&r, &g, &b);
        for (std::size_t i = 0; i < pixels; ++i) {
            rgb[i * 3] = r;
            rgb[i * 3 + 1] = g;
            rgb[i * 3 + 2] = b;
        }
        return TRUE;
    }
    if (!m_outputImage)
        BuildImage(nullptr);
    const ImageFrame* tile = m_outputImage ? m_outputImage->GetFrame(0) : nullptr;
    if (!tile || tile->width <= 0 || tile->height <= 0) {
        // Turns the source into a plain colour, so the message appears once and later calls fill
        // with m_colour.
        m_isFile = 0;
        ShowMessageBox(nullptr, kBackgroundMissing, 0, 0, kModule, 1000, 10, FALSE);
        return TRUE;
    }
    const int tw = tile->width;
    const int th = tile->height;
    // The phase is brought to zero or below so that x - ox is never negative in the loop. With
    // area left 30 and a tile 20 wide, ox goes from -30 to -10 and the first pixel reads tile
    // column 10; with left -5, ox goes from 5 to -15 and reads column 15.
    ox %= tw;
    if (ox > 0)
        ox -= tw;
    oy %= th;
    if (oy > 0)
        oy -= th;
    qlm::ScopedBuf source(Frame24Copy(*tile));
    if (!source)
        return FALSE;
    std::vector<BYTE> tilePixels;
    // The tiling is assembled here first, so a failed allocation or pixel read leaves the caller's
    // rgb untouched.
    std::vector<BYTE> buffer;
    try {
        tilePixels.resize(std::size_t(tw) * std::size_t(th) * 3);
        buffer.resize(pixels * 3);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    if (!buf32GetMem(source.Get(), 0, 0, tw, th, tilePixels.data()))
        return FALSE;
    // Tiles start at the phase and run to the right and bottom edges.
    for (int y = 0; y < height; ++y) {
        const BYTE* row = tilePixels.data() + std::size_t((y - oy) % th) * std::size_t(tw) * 3;
        BYTE* out = buffer.data() + std::size_t(y) * std::size_t(width) * 3;
        for (int x = 0; x < width; ++x)
            std::memcpy(out + x * 3, row + ((x - ox) % tw) * 3, 3);
    }
    std::memcpy(rgb, buffer.data(), buffer.size());
    return TRUE;
}

// Appends one attribute to *out and returns a copy of the whole text. When no file can be prepared
// or copied, *out stays as it was.
std::string CCellImageSource::WriteHtmlAttributes(std::string* out, int htmlOutputKind) {
    if (!m_isFile) {
        BYTE r, g, b;
        GetColorRGB(&r, &g, &b);
        char text[32];
        std::snprintf(text, sizeof(text), " BGCOLOR=\"#%02X%02X%02X\"", r, g, b);
        *out += text;
        return *out;
    }
    std::string file;
    if (m_holder && !m_holder->IsEmpty()) {
        file = m_holder->GetPath();
    } else {
        int written = 0;
        if (!PrepareOutputFile(&file, &written))
            return *out;
    }
    std::string reference;
    // A preview names the held file directly by its file name; other output kinds copy it into the
    // page's image sub-folder first.
    if (htmlOutputKind == kHtmlPreview) {
        reference = GetFileNamePart(file);
    } else {
        const std::string folder = GetImageSubfolder(FALSE);
        // The copy is named after the source picture but takes the extension of the output
        // settings: "photo.bmp" written as a "jpg" becomes "photo.jpg". A source without a path
        // uses the held file's title.
        const std::string title = GetFileTitlePart(m_path.empty() ? file : m_path);
        const char* extension = m_settings ? m_settings->GetExtension() : nullptr;
        const std::string name = title + "." + (extension ? extension : "");
        // The copy stays inside the page's folder and its image sub-folder.
        if (!qlm::IsSafeSubfolder(folder, qlm::RememberedPageFolder()) || title.empty() ||
            !qlm::IsSafeOutputName(name))
            return *out;
        const std::string target = MakePath(qlm::RememberedPageFolder(), folder + name);
        if (!CopyFileClearReadOnly(file, target, FALSE, TRUE)) {
            // The page must not name a file that is not there.
            ReportError(kCopyFailed, kModule, 102, 1);
            return *out;
        }
        reference = GetImageSubfolder(TRUE) + GetFileNamePart(target);
    }
    *out += " BACKGROUND=\"" + qlm::EncodeFileReference(reference) + "\"";
    return *out;
}

// Returns the file written earlier while it is still on disk, else writes a new temporary one.
// Writing needs a picture and a backdrop; without a backdrop it reports an error and fails.
BOOL CCellImageSource::PrepareOutputFile(std::string* path, int* written) {
    path->clear();
    if (m_holder && !m_holder->IsEmpty() && !m_holder->GetPath().empty() &&
        FileExists(m_holder->GetPath())) {
        *path = m_holder->GetPath();
        if (*written == 0)
            *written = 1;
        return TRUE;
    }
    // BuildImage and CopyFrom empty m_sourcePicture, so it is rebuilt from the loaded frames when
    // next needed.
    if (m_sourcePicture.IsEmpty())
        m_sourcePicture.Attach(GetFrameImage(kBuildMode));
    const CQAikImage* picture = PictureOf(m_sourcePicture);
    if (!picture)
        return FALSE;
    const CQAikImage* background = PictureOf(m_backgroundPicture);
    if (!background) {
        ReportError(kInternalError, kModule, 101, 1);
        return FALSE;
    }
    if (picture->GetFrameCount() <= 0) {
        ReportError(kInternalError, kModule, 101, 2);
        return FALSE;
    }
    // Visible unless every frame has a mask of zeros only.
    int visible = 0;
    for (int i = 0; i < picture->GetFrameCount() && !visible; ++i) {
        const ImageFrame* f = picture->GetFrame(i);
        // A frame without a mask is fully opaque, which settles the question for the whole
        // picture.
        if (!f->mask) {
            visible = 1;
            break;
        }
        const std::size_t n = std::size_t(f->width) * std::size_t(f->height);
        for (std::size_t k = 0; k < n; ++k)
            if (f->mask[k]) {
                visible = 1;
                break;
            }
    }
    if (!m_settings)
        PrepareSettings(nullptr);
    const std::string name = MakeTempFileName(m_settings->GetExtension());
    if (name.empty()) {
        ReportError(kNoTempName, kModule, 101, 4);
        return FALSE;
    }
    const RECT rect{0, 0, m_targetWidth, m_targetHeight};
    if (!g_writer(*m_settings, m_area, rect, *picture, background, name.c_str(), 1))
        return FALSE;
    if (!m_holder)
        m_holder = std::make_unique<CCellImageHolder>();
    // From here the holder owns the file and deletes it when cleared or destroyed. The visible
    // flag is stored as its kept value, to be read back with GetKept.
    m_holder->Load(name.c_str(), visible);
    *written = 1;
    *path = name;
    return TRUE;
}

void CCellImageSource::GetImageSize(SIZE* out) const {
    if (m_sourceImage.GetFrameCount() > 0) {
        out->cx = m_sourceImage.Width();
        out->cy = m_sourceImage.Height();
    } else {
        out->cx = 0;
        out->cy = 0;
    }
}

// Copies picture, sizes, colour and settings, while this source keeps its own m_id. The step
// records which stage failed and goes into the error message. Null or the source itself counts as
// success and changes nothing.
BOOL CCellImageSource::CopyFrom(const CCellImageSource* other) {
    if (!other || other == this)
        return TRUE;
    int step = 0;
    // The frames are copied first because they are the likeliest to fail; the fields below then
    // stay unchanged.
    if (other->m_sourceImage.GetFrameCount() > 0 && !m_sourceImage.CopyFrom(other->m_sourceImage))
        step = 10;
    if (!step) {
        m_path = other->m_path;
        m_fileSize = other->m_fileSize;
        m_currentFrame = other->m_currentFrame;
        m_targetWidth = other->m_targetWidth;
        m_targetHeight = other->m_targetHeight;
        m_sourceWidth = other->m_sourceImage.Width();
        m_sourceHeight = other->m_sourceImage.Height();
        m_area.Assign(other->m_area);
        m_enabled = other->m_enabled;
        m_isFile = other->m_isFile;
        m_colour = other->m_colour;
        if (other->m_settings) {
            try {
                if (!m_settings)
                    m_settings = std::make_unique<CCellOpti>();
                m_settings->CopyFrom(other->m_settings.get());
            } catch (const std::bad_alloc&) {
                step = 20;
            }
        }
    }
    if (!step && m_sourceImage.GetFrameCount() > 0) {
        try {
            // The output file and both pictures belong to the former content. The source picture
            // is rebuilt on demand, but the backdrop has to be set again.
            EnsureHolderCleared();
        } catch (const std::bad_alloc&) {
            step = 30;
        }
        m_sourcePicture.Reset();
        m_backgroundPicture.Reset();
    }
    if (step) {
        ShowMessageBox(nullptr, kNoMemory, 0, 0, kModule, 1300, step, FALSE);
        return FALSE;
    }
    return TRUE;
}

// Frees the loaded and derived frames only. m_sourcePicture, the backdrop and the holder stay, so
// an output file already written remains available.
void CCellImageSource::ReleaseImages() {
    m_sourceImage.FreeFrames();
    if (m_frameImage)
        m_frameImage->FreeFrames();
    if (m_outputImage)
        m_outputImage->FreeFrames();
    m_frameImage.reset();
    m_outputImage.reset();
}

// Unlike PrepareSettings, this neither resets to defaults nor looks at the preference or the run
// mode; without settings it does nothing.
void CCellImageSource::ApplyOriginalFormat() {
    if (m_settings)
        m_sourceImage.OriginalFormat().ApplyKeepOptions(m_settings.get());
}

// Takes ownership of the picture. Set it before PrepareOutputFile, which returns an existing file
// without looking at the backdrop.
void CCellImageSource::SetBackgroundPicture(std::unique_ptr<CQAikImage> picture) {
    m_backgroundPicture.Attach(picture.release());
}

const CQAikImage* CCellImageSource::GetBackgroundPicture() const {
    return PictureOf(m_backgroundPicture);
}
