// The image-map data file (.qvm) and the image-map block of presets: export,
// import clipped to the current image, and the undo-recording import.
#include "slicer_doc.h"

#include "archive.h"
#include "atomic_file_writer.h"
#include "file_exception.h"
#include "image_map_stream.h"
#include "message.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr UINT kMsgCannotImportMap = 20034;
constexpr UINT kMsgNoImageMap = 20035;
constexpr UINT kDetailNotMapFile = 20037;
constexpr UINT kDetailMapOutside = 20105;
constexpr int kModuleMapFile = 3002;
constexpr int kSubExport = 200;
constexpr int kSubImport = 300;

// The class library's default prompts of a failed save or load.
constexpr UINT kPromptInvalidFileName = 0xF100;
constexpr UINT kPromptFailedToSave = 0xF104;
constexpr UINT kPromptInvalidFormat = 0xF108;

// Stands in for the path in messages about maps that travel as a memory block, not as a file.
constexpr const char* kMemoryFileName = "Memory File";

// Far above any real map; a larger file is refused before it is read.
constexpr off_t kMaxMapFileBytes = off_t(64) << 20;

// Reads a whole regular file; on failure *error holds the errno-based cause.
bool ReadWholeFile(const char* path, std::vector<BYTE>* out, CFileException::Cause* error) {
    // On success `out` holds exactly the size fstat gave. An empty file succeeds with no bytes, so
    // judging the content is left to the stream import. The descriptor is closed on each path once
    // the open has worked.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = CFileException::FromErrno(errno);
        return false;
    }
    struct stat info {};
    // Only regular files pass, since st_size bounds the read below; a directory or a pipe has no
    // such usable size.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok) *error = CFileException::badPath;
    // A file of exactly 64 MiB still passes; one byte more is refused before the buffer grows.
    if (ok && info.st_size > kMaxMapFileBytes) {
        *error = CFileException::invalidFile;
        ok = false;
    }
    if (ok) {
        out->resize(std::size_t(info.st_size));
        std::size_t done = 0;
        while (ok && done < out->size()) {
            // read may deliver fewer bytes than asked, so the loop goes on from `done`. A signal's
            // EINTR is retried, and a return of 0 before the full size means the file shrank
            // meanwhile and counts as endOfFile.
            const ssize_t n = ::read(fd, out->data() + done, out->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                *error = n < 0 ? CFileException::FromErrno(errno) : CFileException::endOfFile;
                ok = false;
            } else {
                done += std::size_t(n);
            }
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

BOOL CQSlicerDoc::WriteImageMapArchive(CArchive& ar) {
    // The `::` is needed: inside the class the plain name finds this member, not the free function
    // that does the writing. A failure is reported here, so callers just return.
    if (::WriteImageMapArchive(ar, m_imageMap)) return TRUE;
    const CArchiveException error(CArchiveException::generic);
    ReportSaveLoadException(kMemoryFileName, &error, TRUE, kPromptFailedToSave);
    return FALSE;
}

bool CQSlicerDoc::HasImageMap() const {
    return HasImage() && m_imageMap.GetCount() > 0;
}

BOOL CQSlicerDoc::ExportImageMap(const char* path) {
    if (!HasImageMap()) {
        ShowMessageBox(nullptr, kMsgNoImageMap, 0, MB_OK, kModuleMapFile, kSubExport, 10, TRUE);
        return FALSE;
    }
    std::vector<BYTE> bytes;
    {
        // The inner scope ends the archive before its bytes go to the file.
        CArchive ar(&bytes);
        if (!WriteImageMapArchive(ar)) return FALSE;
    }
    // Beside the target, then renamed: a failed write leaves the old file.
    qlm::AtomicFileWriter file;
    // Cleared so that a missing path, which fails before any system call, doesn't pick up a stale
    // errno; the cause then stays 0 and becomes `generic`.
    errno = 0;
    if (!path || !*path || !file.Open(path) || !file.Write(bytes.data(), bytes.size()) ||
        !file.Commit()) {
        const int cause = file.Error() ? file.Error() : errno;
        const CFileException error(cause ? CFileException::FromErrno(cause)
                                         : CFileException::generic,
                                   path ? path : "", cause);
        ReportSaveLoadException(path, &error, TRUE, kPromptInvalidFileName);
        return FALSE;
    }
    return TRUE;
}

std::vector<BYTE> CQSlicerDoc::ImageMapToBlock() {
    std::vector<BYTE> bytes;
    // An empty result means either no areas or a failed write, and only the failed write has shown
    // a message. Unlike the file export, this doesn't ask for an image.
    if (m_imageMap.GetCount() == 0) return bytes;
    CArchive ar(&bytes);
    if (!WriteImageMapArchive(ar)) bytes.clear();
    return bytes;
}

void CQSlicerDoc::ShowImageMapWorkMode() {
    // The slicer, JavaScript and image-map modes stay as they are; any other mode is switched to
    // image map.
    if (m_workMode != kWorkModeSlicer && m_workMode != kWorkModeJavaScript &&
        m_workMode != kWorkModeImageMap)
        qlm::DocHost().SetWorkMode(*this, kWorkModeImageMap);
}

BOOL CQSlicerDoc::ImportImageMapBytes(std::span<const BYTE> bytes, const char* name) {
    // Read and clipped into a map of its own: the document's map changes
    // only when the whole stream was good and some area meets the image.
    CQImageMap imported;
    CArchiveException::Cause cause = CArchiveException::none;
    const ImageMapStreamResult result = ImportImageMapStream(
        bytes, m_workImage.Width(), m_workImage.Height(), &imported, &cause);
    switch (result) {
    case ImageMapStreamResult::kOk:
        break;
    case ImageMapStreamResult::kBadMark:
        ShowMessageBox(nullptr, kMsgCannotImportMap, kDetailNotMapFile, MB_OK, kModuleMapFile,
                       kSubImport, 10, TRUE, name);
        return FALSE;
    case ImageMapStreamResult::kBadStream: {
        // The report needs a real cause, so a bad stream that left `none` is shown as badIndex.
        const CArchiveException error(cause == CArchiveException::none
                                          ? CArchiveException::badIndex
                                          : cause);
        ReportSaveLoadException(name, &error, FALSE, kPromptInvalidFormat);
        return FALSE;
    }
    case ImageMapStreamResult::kNothingInside:
        ShowMessageBox(nullptr, kMsgCannotImportMap, kDetailMapOutside, MB_OK, 0, 0, 0, FALSE,
                       name);
        return FALSE;
    }
    // Reached only with kOk. The imported areas replace the current map; they aren't merged into
    // it.
    m_imageMap.CopyFrom(&imported);
    SetModifiedFlag(TRUE);
    qlm::DocHost().UpdatePropertyBar();
    return TRUE;
}

BOOL CQSlicerDoc::ImportImageMap(const char* path) {
    // The mode changes before the file is read, so it stays changed even when the import fails.
    ShowImageMapWorkMode();
    std::vector<BYTE> bytes;
    CFileException::Cause cause = CFileException::generic;
    // With a null or empty path nothing is read and `cause` keeps its initial `generic`.
    if (!path || !*path || !ReadWholeFile(path, &bytes, &cause)) {
        const CFileException error(cause, path ? path : "");
        ReportSaveLoadException(path, &error, FALSE, kPromptInvalidFileName);
        return FALSE;
    }
    return ImportImageMapBytes(bytes, path);
}

BOOL CQSlicerDoc::ImageMapFromBlock(const void* data, int length) {
    ShowImageMapWorkMode();
    // Tested before the cast below, where a negative length would turn into a huge size_t.
    if (!data || length <= 0) {
        const CArchiveException error(CArchiveException::endOfFile);
        ReportSaveLoadException(kMemoryFileName, &error, FALSE, kPromptInvalidFormat);
        return FALSE;
    }
    return ImportImageMapBytes(
        std::span<const BYTE>(static_cast<const BYTE*>(data), std::size_t(length)),
        kMemoryFileName);
}

BOOL CQSlicerDoc::ImportImageMapWithUndo(const char* path) {
    if (!HasImage()) return FALSE;
    // The undo step must be recorded while the old map is still in place. A failed import leaves
    // that map untouched, so the step is discarded again and the user gets no undo that does
    // nothing.
    RecordUndo(kUndoImportMap);
    if (ImportImageMap(path)) return TRUE;
    m_undo.DiscardLast();
    return FALSE;
}
