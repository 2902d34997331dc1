// The cell's own output file and its placement under the page, with the
// naming of the automatic batch runs.
#include "cell.h"

#include "atomic_file_writer.h"
#include "batch_outputs.h"
#include "batch_settings.h"
#include "cell_owner.h"
#include "codepage.h"
#include "files.h"
#include "launch_mode.h"
#include "message.h"
#include "temp_files.h"

#include <cstdio>
#include <memory>

namespace {

constexpr int kModule = 40033;
constexpr UINT kNoMemory = 1001;   // common library
constexpr UINT kNoTempName = 4010; // common library
constexpr UINT kCopyFailed = 13000;
constexpr UINT kInternalError = 20089;

// A path stays below this many bytes; the name is cut to keep room for a
// dot and a three-letter extension.
constexpr std::size_t kPathLimit = 250;

// SaveBatchImage adds to the sum only while the flag is set, so a batch calls
// StartOutputSizeCollection before its first image and FinishOutputSizeCollection after its last.
bool g_collecting = false;
std::uint64_t g_collected = 0;

bool IsAutomaticBatch() {
    return LaunchMode == kLaunchAutoBatch || LaunchMode == kLaunchAutoUrlBatch;
}

// Goes on behind the inserted text, so a replacement that itself holds the search text is not
// expanded again and the loop ends. The search text must not be empty, as an empty one is found at
// every position.
void ReplaceAll(std::string* text, const std::string& what, const std::string& with) {
    std::size_t at = 0;
    while ((at = text->find(what, at)) != std::string::npos) {
        text->replace(at, what.size(), with);
        at += with.size();
    }
}

const CQAikImage* PictureOf(const COwnedPtr& holder) {
    CObject* object = nullptr;
    holder.Get(&object);
    return dynamic_cast<const CQAikImage*>(object);
}

// The settings the cell's file is written with.
const CCellOpti& OutputSettings(const CCell& cell) {
    // An external image is written with its source's own settings; a source that is missing or has
    // none falls back to the cell's.
    if (cell.GetKind() == kCellExternalImage && cell.GetExternalSource() &&
        cell.GetExternalSource()->GetSettings())
        return *cell.GetExternalSource()->GetSettings();
    return cell.Opti();
}

} // namespace

namespace qlm {

void StartOutputSizeCollection() {
    g_collecting = true;
    g_collected = 0;
}

std::uint64_t FinishOutputSizeCollection() {
    const std::uint64_t total = g_collected;
    g_collecting = false;
    g_collected = 0;
    return total;
}

bool IsCollectingOutputSize() {
    return g_collecting;
}

std::uint64_t CollectedOutputSize() {
    return g_collected;
}

// Builds the name as prefix, planned title and suffix, then expands the placeholders in the whole
// of it, so they also work inside the title. Outside the automatic batch modes the planned path
// comes back unchanged.
std::string MakeBatchOutputPath(const std::string& plannedPath, const CCellOpti& settings) {
    if (!IsAutomaticBatch())
        return plannedPath;
    const std::string folder = GetFolderPart(plannedPath, FALSE);
    const std::string extension = GetFileExtension(plannedPath);
    std::string prefix, suffix;
    if (LaunchMode == kLaunchAutoUrlBatch) {
        if (UrlBatchStore.flag & kUrlBatchPrefix)
            prefix = UrlBatchStore.prefix;
        if (UrlBatchStore.flag & kUrlBatchSuffix)
            suffix = UrlBatchStore.suffix;
    } else {
        if (BatchStore.flag & kBatchPrefix)
            prefix = BatchStore.prefix;
        if (BatchStore.flag & kBatchSuffix)
            suffix = BatchStore.suffix;
    }
    std::string name = prefix + GetFileTitlePart(plannedPath) + suffix;
    // $[Setting] is expanded before $[Name]: a summary that contained $[Name] would be expanded in
    // turn, while a preset called $[Setting] stays as it is.
    if (name.find("$[Setting]") != std::string::npos) {
        std::string summary;
        settings.GetSummary(&summary, FALSE);
        ReplaceAll(&name, "$[Setting]", summary);
    }
    if (name.find("$[Name]") != std::string::npos) {
        std::string preset;
        settings.GetPresetName(&preset); // the summary when no preset matches
        ReplaceAll(&name, "$[Name]", preset);
    }
    // Prefix, suffix and preset names are settings, not paths: the file
    // stays in the planned folder.
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '_';
    // Measured after the expansion, since a summary or preset name can be long. With a folder of
    // 100 bytes a name of 200 gives 305, over the limit, and is cut to 245 - 100 = 145 bytes; a
    // folder of 245 bytes or more leaves nothing for the name.
    if (folder.size() + name.size() + 5 >= kPathLimit) {
        const std::size_t keep = folder.size() < 245 ? 245 - folder.size() : 0;
        name = CutToUtf8Bytes(name, keep);
    }
    return MakePath(GetFolderPart(plannedPath, TRUE), name,
                    extension.empty() ? nullptr : extension.c_str());
}

} // namespace qlm

// Returns the file the holder already has, or renders the cell's source picture to a temporary
// file and loads that into the holder, so the next call takes the short way.
BOOL CCell::GetOutputImageFile(std::string* out, int* written) {
    out->clear();
    if (!m_holder.IsEmpty() && !m_holder.GetPath().empty() && FileExists(m_holder.GetPath())) {
        *out = m_holder.GetPath();
        if (*written == 0)
            *written = 1;
        return TRUE;
    }
    ICellOwner* owner = qlm::GetActiveCellOwner();
    const int index = owner ? owner->GetCellIndex(m_row, m_column) : -1;
    // Released on every way out.
    const std::unique_ptr<CQAikImage> picture(index >= 0 ? owner->GetCellSourceImage(index)
                                                         : nullptr);
    // Also covers a missing owner: index is then -1 and picture null, which is why owner can be
    // used below without another test.
    if (!picture || picture->GetFrameCount() <= 0) {
        ReportError(kInternalError, kModule, 101, 1);
        return FALSE;
    }
    // The writer puts masked pixels over the backdrop; without a mask it is never read.
    if (m_secondCache.IsEmpty() && picture->AnyFrameHasMask()) {
        CQAikImage* backdrop = owner->MakeCellImage(index);
        if (!backdrop) {
            ShowMessageBox(nullptr, kNoMemory, 0, 0, kModule, 101, 50, FALSE);
            return FALSE;
        }
        // The cache takes over the backdrop, and later writes of this cell reuse it while the
        // cache is filled.
        m_secondCache.Attach(backdrop);
    }
    const std::string name = MakeTempFileName(CCellOpti::FormatExtension(m_opti.format));
    if (name.empty()) {
        ReportError(kNoTempName, kModule, 101, 4);
        return FALSE;
    }
    const CLMEArea noArea;
    const CLMEArea* area = owner->GetDocumentEmphasisArea();
    const OptimizedImageWriter writer = qlm::GetOptimizedImageWriter();
    if (!writer(m_opti, area ? *area : noArea, m_rect, *picture, PictureOf(m_secondCache),
                name.c_str(), 1)) {
        std::remove(name.c_str());
        return FALSE;
    }
    m_holder.Load(name.c_str(), 1);
    if (m_holder.IsEmpty()) {
        // Written but unreadable: no page may refer to it.
        std::remove(name.c_str());
        ReportError(kInternalError, kModule, 101, 6);
        return FALSE;
    }
    *written = 1;
    *out = name;
    return TRUE;
}

// First of three steps, followed by WriteOutputJob and TakeOutputJob. FALSE also means that the
// cell has its file already and needs no job.
BOOL CCell::PrepareOutputJob(int index, CellOutputJob* job) const {
    if (!m_holder.IsEmpty() && !m_holder.GetPath().empty() && FileExists(m_holder.GetPath()))
        return FALSE;
    job->owner = qlm::GetActiveCellOwner();
    job->index = index;
    if (!job->owner || index < 0)
        return FALSE;
    job->area = std::make_unique<CLMEArea>();
    if (const CLMEArea* area = job->owner->GetDocumentEmphasisArea())
        job->area->Assign(*area);
    // Created at once: the names of files not yet written must not repeat.
    const char* extension = CCellOpti::FormatExtension(m_opti.format);
    job->path = qlm::CreateTempFileExclusive(qlm::ProcessTempDir(), extension ? extension : "tmp");
    return job->path.empty() ? FALSE : TRUE;
}

// Changes only the job, not the cell. A picture with masks is left alone because its backdrop may
// have to be made and cached in the cell, which GetOutputImageFile does; written then keeps the
// value it had.
void CCell::WriteOutputJob(CellOutputJob* job) const {
    const qlm::ScopedWorkerErrors quiet;
    const std::unique_ptr<CQAikImage> picture(job->owner->GetCellSourceImage(job->index));
    if (!picture || picture->GetFrameCount() <= 0 || picture->AnyFrameHasMask())
        return;
    const OptimizedImageWriter writer = qlm::GetOptimizedImageWriter();
    job->written = writer(m_opti, *job->area, m_rect, *picture, PictureOf(m_secondCache),
                          job->path.c_str(), 1) != FALSE;
}

void CCell::TakeOutputJob(CellOutputJob* job) {
    if (job->written && !job->path.empty())
        m_holder.Load(job->path.c_str(), 1);
    // Unless the holder now refers to this very path, the file created by PrepareOutputJob is
    // removed. This covers a job that was not written and a file that could not be loaded.
    if (!job->path.empty() && (m_holder.IsEmpty() || m_holder.GetPath() != job->path))
        std::remove(job->path.c_str());
    // An empty path makes a second call do nothing.
    job->path.clear();
}

// Gets the cell's file from the external source or from GetOutputImageFile, then copies it to the
// batch name. The caller's path is updated first and so holds the final name even when a later
// step fails.
BOOL CCell::SaveBatchImage(std::string* targetPath, int* written) {
    const std::string target = qlm::MakeBatchOutputPath(*targetPath, OutputSettings(*this));
    if (target != *targetPath)
        *targetPath = target;
    std::string source;
    if (m_kind == kCellExternalImage) {
        if (!m_external) {
            ReportError(kInternalError, kModule, 102, 2);
            return FALSE;
        }
        if (!m_external->PrepareOutputFile(&source, written))
            return FALSE;
    } else if (!GetOutputImageFile(&source, written)) {
        return FALSE;
    }
    // Claimed only once a source exists, so a cell that yields no file does not take the name.
    if (!qlm::ClaimBatchOutput(target))
        return FALSE;
    if (source != target && !CopyFileClearReadOnly(source, target, FALSE, FALSE)) {
        ReportError(kCopyFailed, kModule, 102, 1);
        return FALSE;
    }
    *written = 1;
    if (IsAutomaticBatch() && g_collecting) {
        DWORD size = 0;
        // A page's file may still wait for the rest of its set.
        if (FileExists(qlm::PendingFilePath(target), &size))
            g_collected += size;
    }
    return TRUE;
}
