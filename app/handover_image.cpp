/*
 * Takes over work handed to the program in files: one reader loads an image with its palette,
 * slice lines and masks into the document, the other turns a list of paths and display names into
 * two parallel "|"-separated strings. Both delete their file on return, success or not, and report
 * most failures with a text id and a step number. The image reader checks the header against the
 * file size, allocates, reads the sections at their header offsets, and collects everything in
 * PendingImage until the document accepts it. Masks are imported after that, because they need the
 * image in place.
 */
#include "handover_image.h"

#include "codepage.h"
#include "decode_limits.h"
#include "doc_template.h"
#include "frame_wnd.h"
#include "files.h"
#include "launch_mode.h"
#include "launch_mutex.h"
#include "message.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "slicer_app.h"
#include "slicer_doc.h"
#include "temp_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kModuleHandover = 1002;
constexpr int kSubExchangeFile = 102;
constexpr int kSubPluginList = 104;
constexpr UINT kTextNoMemory = 1001;
constexpr UINT kTextBadFile = 3200;
constexpr UINT kTextCannotOpen = 4004;
constexpr UINT kTextCannotRead = 4020;
constexpr UINT kTextInternalError = 20089;
constexpr UINT kTextPluginRunning = 20093;

// Sole owner of a descriptor. A negative one from a failed open is kept as it is, for the caller
// to test, and not closed.
class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() {
        if (m_fd >= 0) close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Reads length bytes at offset; false on a failed or short read.
bool ReadAt(int fd, std::int64_t offset, void* out, std::size_t length) {
    // Each pread names its own offset, so the file position plays no part and sections can be read
    // in any order. Interrupted calls are retried; end of file before length bytes is a failure,
    // and out may then be partly filled.
    auto* p = static_cast<BYTE*>(out);
    while (length > 0) {
        const ssize_t n = pread(fd, p, length, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += n;
        length -= std::size_t(n);
    }
    return true;
}

int OpenForReading(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here; RegularFileSize
    // rejects such a file afterwards.
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// The file's size when it is a regular file; -1 otherwise.
std::int64_t RegularFileSize(int fd) {
    struct stat st;
    // Asks about the open descriptor, not the path, so the answer holds for the very file that is
    // read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return std::int64_t(st.st_size);
}

// A NUL-terminated field of a record; the bytes after the first NUL are not
// part of it.
std::string FieldText(const char* bytes, std::size_t size) {
    return std::string(bytes, strnlen(bytes, size));
}

// What the reader holds until the document takes it over.
struct PendingImage {
    qlm::ScopedBuf pixels;
    BYTE* mask = nullptr; // C allocator, as the frame record wants it
    ImageFrame* frame = nullptr;
    std::unique_ptr<CSLineMgr> lines;
    // Runs on every early return. Once the document owns the mask and frame, their pointers must
    // be set to null here, or they would be freed twice.
    ~PendingImage() {
        std::free(mask);
        std::free(frame);
    }
};

// A width x height mask of 255 with 0 where the pixel matches; null when no
// pixel matches (no mask) or allocation failed (*noMemory set).
BYTE* MakeColourMask(const BYTE* pixels, std::size_t count, int bytesPerPixel,
                     const BYTE* colour, bool* noMemory) {
    *noMemory = false;
    // Allocated with malloc because PendingImage releases the mask with free.
    auto* mask = static_cast<BYTE*>(std::malloc(count));
    if (!mask) {
        *noMemory = true;
        return nullptr;
    }
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        // Pixels are taken as one run without gaps between rows, so the caller must make sure the
        // rows have no padding.
        const BYTE* p = pixels + i * std::size_t(bytesPerPixel);
        const bool match = std::memcmp(p, colour, std::size_t(bytesPerPixel)) == 0;
        mask[i] = match ? 0 : 255;
        any = any || match;
    }
    if (!any) {
        // Null with noMemory still false tells the caller that the image simply has no transparent
        // pixel.
        std::free(mask);
        return nullptr;
    }
    return mask;
}

} // namespace

// Readers ----------------------------------------------------------------------------

BOOL CQSlicerApp::ReadExchangeImage(const std::string& path) {
    // The step number tells apart failures that share a text, such as the different short reads.
    auto fail = [](UINT textId, int step) {
        ReportError(textId, kModuleHandover, kSubExchangeFile, step);
        return FALSE;
    };
    // Whatever happens below, the exchange file does not outlive the read.
    struct DeleteOnReturn {
        // Holds a reference, so path must stay alive until the reader returns, as the caller's
        // argument does.
        const std::string& path;
        ~DeleteOnReturn() { qlm::DeleteHandoverFile(path); }
    } deleteOnReturn{path};

    CSingleDocTemplate* docTemplate = GetDocTemplate();
    auto* doc = docTemplate ? dynamic_cast<CQSlicerDoc*>(docTemplate->GetDocument()) : nullptr;
    if (!doc) return fail(kTextInternalError, 1001);
    // Done before the file is looked at, so a failure further down still leaves the document
    // having gone through OnNewDocument.
    doc->SetModifiedFlag(FALSE);
    doc->OnNewDocument();

    if (path.empty() || !FileExists(path)) return fail(kTextBadFile, 1);
    if (LaunchMode != kLaunchPluginBatch) {
        // Negative means the mutex could not be made, positive that another plug-in run holds it,
        // and zero lets the read go on. The batch launch skips this step here; ReadPluginBatchList
        // makes the same check for its list.
        const int mutex = OpenPluginMutex();
        if (mutex < 0) return fail(kTextNoMemory, 301);
        if (mutex > 0) return fail(kTextPluginRunning, 201);
    }

    // Declared after deleteOnReturn, so it is destroyed first: the file is closed before it is
    // deleted.
    const FileHandle file(OpenForReading(path));
    if (file.Get() < 0) return fail(kTextCannotOpen, 2);
    const std::int64_t fileSize = RegularFileSize(file.Get());
    if (fileSize < 0) return fail(kTextCannotOpen, 3);
    BYTE headerBytes[kHandoverHeaderSize];
    if (!ReadAt(file.Get(), 0, headerBytes, sizeof headerBytes)) return fail(kTextCannotRead, 4);
    const HandoverImageHeader h = HandoverImageHeader::FromBytes(headerBytes);
    // Nothing is allocated from a header that does not describe this file.
    if (!h.Fits(fileSize)) return fail(kTextBadFile, 5);

    const int width = h.width;
    const int height = h.height;
    const std::size_t pixelCount = std::size_t(width) * std::size_t(height);
    // Anything else is handled as one byte per pixel, an index into a table of 256 colours.
    const bool rgb = h.bytesPerPixel == 3;

    PendingImage pending;
    // Gives 24 bits for three bytes per pixel and 8 for one; the 8-bit buffer is temporary and is
    // expanded below.
    if (!buf32Alloc(pending.pixels.Out(), 8 * h.bytesPerPixel, width, height, kBufKindPlain,
                    nullptr))
        return fail(kTextNoMemory, 6);
    // Zeroed, so the frame fields not filled in below start as zero. It comes from the C allocator
    // to match the free in PendingImage.
    pending.frame = static_cast<ImageFrame*>(std::calloc(1, sizeof(ImageFrame)));
    if (!pending.frame) return fail(kTextNoMemory, 61);
    std::unique_ptr<BYTE[]> maskRead;
    if (h.maskCount > 0) {
        // One buffer serves every mask in turn. It is obtained now so that a shortage shows before
        // the document is given the image.
        maskRead.reset(new (std::nothrow) BYTE[pixelCount]);
        if (!maskRead) return fail(kTextNoMemory, 7);
    }
    const int lineCount = h.horizontalLines + h.verticalLines;
    std::vector<std::int32_t> positions;
    if (lineCount > 0) {
        // This new returns null on shortage while resize throws, hence the two different checks
        // that end in the same error.
        pending.lines.reset(new (std::nothrow) CSLineMgr);
        try {
            positions.resize(std::size_t(lineCount));
        } catch (const std::bad_alloc&) {
            return fail(kTextNoMemory, 8);
        }
        if (!pending.lines) return fail(kTextNoMemory, 8);
        if (!pending.lines->Init(width, height)) return fail(kTextNoMemory, 9);
    }

    // The pixels, straight into the buffer.
    {
        const qlm::BufLock lock(pending.pixels.Get());
        if (!lock.Pixels()) return FALSE;
        const std::size_t rowBytes = std::size_t(width) * std::size_t(h.bytesPerPixel);
        // File rows are packed, buffer rows may be padded. At width 5 and 3 bytes a file row is 15
        // bytes; with a stride of, say, 16, row 2 is read from file offset 30 to buffer offset 32.
        // Equal sizes allow a single read.
        const std::size_t stride = Buf32RowBytes(8 * h.bytesPerPixel, width);
        if (stride == rowBytes) {
            if (!ReadAt(file.Get(), h.pixelOffset, lock.Pixels(), rowBytes * std::size_t(height)))
                return fail(kTextCannotRead, 11);
        } else {
            for (int y = 0; y < height; ++y)
                if (!ReadAt(file.Get(), h.pixelOffset + std::int64_t(y) * std::int64_t(rowBytes),
                            lock.Pixels() + std::size_t(y) * stride, rowBytes))
                    return fail(kTextCannotRead, 11);
        }
    }

    if (!rgb) {
        BYTE table[256 * 4];
        if (h.paletteCount > 0) {
            // Indexes beyond the stored palette come out white: with 16 entries, a pixel of value
            // 200 finds 255, 255, 255.
            std::memset(table, 0xFF, sizeof table);
            if (!ReadAt(file.Get(), h.paletteOffset, table, std::size_t(h.paletteCount) * 4))
                return fail(kTextCannotRead, 102);
        } else {
            // Without a palette the index is the grey level, so value 128 becomes 128, 128, 128.
            for (int i = 0; i < 256; ++i) {
                table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = BYTE(i);
                table[4 * i + 3] = 0;
            }
        }
        qlm::ScopedBuf expanded;
        if (!buf32Alloc(expanded.Out(), 24, width, height, kBufKindPlain, nullptr))
            return fail(kTextNoMemory, 104);
        {
            const qlm::BufLock source(pending.pixels.Get());
            const qlm::BufLock target(expanded.Get());
            if (!source.Pixels() || !target.Pixels()) return FALSE;
            const std::size_t sourceStride = Buf32RowBytes(8, width);
            const std::size_t targetStride = Buf32RowBytes(24, width);
            // The transparent index must lie inside the stored palette: with 16 entries, 15 counts
            // and 16 is ignored. An image without a palette therefore gets no mask from this
            // setting.
            const bool transparent =
                h.transparent && h.transparentValue >= 0 && h.transparentValue < h.paletteCount;
            if (transparent) {
                pending.mask = static_cast<BYTE*>(std::malloc(pixelCount));
                if (!pending.mask) return fail(kTextNoMemory, 103);
            }
            bool anyTransparent = false;
            for (int y = 0; y < height; ++y) {
                const BYTE* in = source.Pixels() + std::size_t(y) * sourceStride;
                BYTE* out = target.Pixels() + std::size_t(y) * targetStride;
                for (int x = 0; x < width; ++x) {
                    // Table entries are four bytes; the first three are copied in their stored
                    // order and the fourth is not used.
                    const BYTE* entry = table + 4 * std::size_t(in[x]);
                    out[3 * x] = entry[0];
                    out[3 * x + 1] = entry[1];
                    out[3 * x + 2] = entry[2];
                    if (transparent) {
                        // Compares the index, not the colour, so another palette entry with the
                        // same colour stays opaque. The mask has one byte per pixel and no row
                        // padding, unlike the pixel buffers.
                        const bool match = in[x] == h.transparentValue;
                        pending.mask[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                            match ? 0 : 255;
                        anyTransparent = anyTransparent || match;
                    }
                }
            }
            // A mask of nothing but 255 carries no information and is dropped. When transparency
            // is off the pointer is already null and free does nothing.
            if (!anyTransparent) {
                std::free(pending.mask);
                pending.mask = nullptr;
            }
        }
        // Both locks ended with the block above, so neither buffer is locked while they change
        // hands. From here on the pixels are 24-bit whichever way they were read.
        pending.pixels = std::move(expanded);
    } else if (h.transparent) {
        // The lowest byte is matched against the first byte of a pixel: a value of 0x0000FF looks
        // for the bytes 255, 0, 0.
        const BYTE colour[3] = {BYTE(h.transparentValue), BYTE(h.transparentValue >> 8),
                                BYTE(h.transparentValue >> 16)};
        const qlm::BufLock lock(pending.pixels.Get());
        if (!lock.Pixels()) return FALSE;
        // The buffer rows are tight for 24 bits (checked when reading above).
        bool noMemory = false;
        // MakeColourMask steps three bytes at a time across row ends, which is right just when a
        // buffer row is exactly width times 3.
        if (Buf32RowBytes(24, width) == std::size_t(width) * 3)
            pending.mask = MakeColourMask(lock.Pixels(), pixelCount, 3, colour, &noMemory);
        if (noMemory) return fail(kTextNoMemory, 105);
    }

    if (lineCount > 0) {
        std::vector<BYTE> raw(std::size_t(lineCount) * 4);
        if (!ReadAt(file.Get(), h.slicePositionOffset, raw.data(), raw.size()))
            return fail(kTextCannotRead, 13);
        // Positions are stored as 32-bit little-endian numbers and decoded byte by byte, so the
        // host's byte order does not matter.
        for (int i = 0; i < lineCount; ++i) positions[std::size_t(i)] = qlm::ReadLe32(&raw[4 * std::size_t(i)]);
        for (int i = 0; i < lineCount; ++i) {
            // Horizontal lines come first in the file. With 2 horizontal and 3 vertical lines,
            // indexes 0 and 1 run across the width and 2 to 4 down the height.
            const bool vertical = i >= h.horizontalLines;
            const int extent = vertical ? height : width;
            if (!pending.lines->AddSegment(positions[std::size_t(i)], 0, extent, vertical ? TRUE : FALSE))
                return fail(kTextNoMemory, vertical ? 15 : 14);
        }
    }

    ImageFrame* frame = pending.frame;
    frame->width = width;
    frame->height = height;
    // The frame borrows the buffer and mask for now; PendingImage still owns them until the import
    // succeeds.
    frame->buffer = pending.pixels.Get();
    frame->mask = pending.mask;
    // The line manager is passed on by move, while the frame goes as a plain pointer, so its
    // ownership has to be settled by hand on both outcomes.
    if (!doc->ImportImageBuffer(frame, 1, std::move(pending.lines), 0, FALSE)) {
        // A frame the image refused to attach is still ours to free.
        if (doc->DocImage().GetFrameCount() > 0 && doc->DocImage().GetFrame(0) == frame) {
            // The attached frame refers to this buffer and mask, so letting go here keeps
            // PendingImage from freeing memory that the document's image uses.
            pending.pixels.Release();
            pending.mask = nullptr;
            pending.frame = nullptr;
        }
        return FALSE;
    }
    pending.pixels.Release();
    pending.mask = nullptr;
    pending.frame = nullptr;

    IDocHost& host = qlm::DocHost();
    // Two cursors, since masks and names lie in separate sections: one moves by a mask's pixel
    // count, the other by the fixed name size.
    std::int64_t maskAt = h.maskOffset;
    std::int64_t nameAt = h.maskNameOffset;
    for (int i = 0; i < h.maskCount; ++i) {
        // A short mask section keeps the masks read so far.
        if (!ReadAt(file.Get(), maskAt, maskRead.get(), pixelCount)) break;
        maskAt += std::int64_t(pixelCount);
        std::string name;
        if (h.maskNameOffset != 0) {
            char field[kHandoverMaskNameSize];
            // Running out of names also ends the loop, and the mask just read is not imported.
            if (!ReadAt(file.Get(), nameAt, field, sizeof field)) break;
            nameAt += kHandoverMaskNameSize;
            name = qlm::Gb18030ToUtf8(FieldText(field, sizeof field));
        }
        // A missing or empty name is passed as null rather than as an empty string.
        if (!doc->ImportMask(maskRead.get(), int(pixelCount), FALSE,
                             name.empty() ? nullptr : name.c_str()))
            return FALSE;
        // Just the first mask of a three-byte image also becomes the frame's own mask; the others,
        // and those of palette images, are imported and nothing more.
        if (i != 0 || !rgb) continue;

        const bool optimizer = doc->GetWorkMode() == kWorkModeOptimizer;
        if (optimizer) host.OptimizerRefresh(FALSE);
        CLMBaseImage& image = doc->DocImage();
        BYTE* frameMask = image.CreateFrameMask(0);
        if (frameMask) {
            std::memcpy(frameMask, maskRead.get(), pixelCount);
            image.CommitFrameMask(0);
        }
        // The frame image and then the work image are rebuilt from the new mask. On failure the
        // last undo entry is dropped and FALSE returned, although the image itself is already in
        // the document.
        if (!frameMask || !doc->MakeFrameImage() || !doc->BuildWorkImage()) {
            doc->UndoManager().DiscardLast();
            return FALSE;
        }
        doc->UpdateCellsFromLines(kCellsDropImages);
        host.RefreshView(FALSE);
        host.UpdatePropertyBar();
        // Pairs with the FALSE call above, so in optimizer mode the refresh is switched back after
        // the view and property bar have been updated.
        if (optimizer) host.OptimizerRefresh(TRUE);
    }

    host.UpdatePropertyBar();
    host.UpdateCellNavigator(0, 2);
    host.UpdateRolloverBar(2, 1);
    host.RefreshView(TRUE);
    // Set last, when the image, masks and bars are in place. Any launch other than the plain one
    // takes the hosted start mode.
    host.SetWorkMode(*doc, LaunchMode != kLaunchPlain ? PreferSettings.hostedStartWorkMode
                                                      : PreferSettings.plainStartWorkMode);
    return TRUE;
}

BOOL CQSlicerApp::ReadPluginBatchList(const std::string& path) {
    auto fail = [](UINT textId, int step) {
        ReportError(textId, kModuleHandover, kSubPluginList, step);
        return FALSE;
    };
    struct DeleteOnReturn {
        const std::string& path;
        ~DeleteOnReturn() { qlm::DeleteHandoverFile(path); }
    } deleteOnReturn{path};

    if (path.empty() || !FileExists(path)) return fail(kTextBadFile, 1);
    const FileHandle file(OpenForReading(path));
    if (file.Get() < 0) return fail(kTextCannotOpen, 2);
    const std::int64_t fileSize = RegularFileSize(file.Get());
    if (fileSize < 0) return fail(kTextCannotOpen, 3);

    std::string listed;
    std::string names;
    // Rounds up so that a cut-off last record is noticed: a file of one record and one byte gives
    // 2, the second path read fails, and the whole list is refused. An empty file gives 0 and two
    // empty lists.
    const std::int64_t count = (fileSize + kHandoverListRecordSize - 1) / kHandoverListRecordSize;
    for (std::int64_t i = 0; i < count; ++i) {
        HandoverListRecord record;
        const std::int64_t at = i * kHandoverListRecordSize;
        if (!ReadAt(file.Get(), at, record.path, sizeof record.path))
            return fail(kTextCannotRead, 4);
        if (!ReadAt(file.Get(), at + kHandoverPathSize, record.displayName,
                    sizeof record.displayName))
            return fail(kTextCannotRead, 5);
        // The path keeps its bytes unconverted, as the file system is asked for exactly these; the
        // display name is converted because it is text.
        const std::string entry = FieldText(record.path, sizeof record.path);
        std::string name =
            qlm::Gb18030ToUtf8(FieldText(record.displayName, sizeof record.displayName));
        // "|" ends an entry of the lists: a path holding one cannot be listed.
        if (entry.empty() || entry.find('|') != std::string::npos || !FileExists(entry)) continue;
        // A "|" inside a name would split it in two and shift later names against their paths.
        // "p|q" is listed as "p q|".
        std::replace(name.begin(), name.end(), '|', ' ');
        // Path and name are added together and skipped together, so the n-th entry of one list
        // belongs to the n-th of the other.
        listed += entry + "|";
        names += name + "|";
    }

    const int mutex = OpenPluginMutex();
    if (mutex < 0) return fail(kTextNoMemory, 301);
    if (mutex > 0) return fail(kTextPluginRunning, 201);
    // The members change just after every check has passed, so a failed read leaves the earlier
    // lists and cursor as they were.
    m_listedFiles = listed;
    m_displayNames = names;
    m_listCursor = 0;
    return TRUE;
}
