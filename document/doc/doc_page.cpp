// The page writer: the page head and body tag, the marked table block with
// the cells' maps, images and links, and the files the page refers to. The
// page is built as UTF-8 and written in the character set its META names,
// into a new file beside the old page that replaces it only once complete.
#include "slicer_doc.h"
#include "wait_cursor.h"

#include "atomic_file_writer.h"
#include "cell_image_source.h"
#include "cell_owner.h"
#include "file_exception.h"
#include "file_reference.h"
#include "files.h"
#include "html_charset.h"
#include "html_escape.h"
#include "image_map_area.h"
#include "launch_mode.h"
#include "message.h"
#include "page_markers.h"
#include "prefer_settings.h"
#include "q32comm.h"
#include "shape_rect.h"

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr int kModulePage = 3008;
constexpr int kSubTable = 100;
constexpr int kSubOutputFiles = 500;
// Spacer images that cannot be written (the page must not refer to them).
constexpr int kSubSpacer = 700;

constexpr UINT kMsgNoMemory = 1001;
constexpr UINT kMsgBuildFailed = 20042;
constexpr UINT kMsgCopyImageFailed = 20045;

constexpr UINT kStrTitle = 10056;
constexpr UINT kStrMeta = 10057;
constexpr UINT kStrScriptOpen = 8404;
constexpr UINT kStrVariables = 8405;
constexpr UINT kStrBgSoundScript = 8429;

// The class library's default prompts of a failed create and a failed write.
constexpr UINT kPromptInvalidFileName = 0xF100;
constexpr UINT kPromptFailedToSave = 0xF104;

void ShowBuildFailure(int sub, int step) {
    ShowMessageBox(nullptr, kMsgBuildFailed, 0, 0, kModulePage, sub, step, TRUE);
}

void Fail(UINT recorded, int sub, int recordStep, int messageStep) {
    ReportError(recorded, kModulePage, sub, recordStep);
    ShowBuildFailure(sub, messageStep);
}

std::string OwnString(UINT id) {
    const char* text = qlm::LoadOwnString(id);
    return text ? std::string(text) : std::string();
}

std::string Printf(const char* format, int a, int b = 0, int c = 0, int d = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

bool IsAbsoluteLayout() {
    return (PreferFlags & kPreferLayers) != 0;
}
bool IsEditorMode() {
    return LaunchMode == kLaunchWebEditor;
}

// The folder the page's files go to: the page's own folder, or the preview
// page's for kind 1. "" for no path at all.
std::string PageFolder(const char* pagePath) {
    if (!pagePath || !*pagePath)
        return {};
    const std::string folder = GetFolderPart(pagePath, TRUE);
    // A bare file name lies in the current folder.
    return folder.empty() ? std::string(".") : folder;
}

// Background images of cells and of the page are copied to the remembered
// page folder; it names the page's folder while the page is built.
class ScopedPageFolder {
public:
    explicit ScopedPageFolder(const std::string& folder)
        : m_previous(qlm::RememberedPageFolder()), m_set(!folder.empty()) {
        if (m_set)
            qlm::SetRememberedPageFolder(folder);
    }
    ~ScopedPageFolder() {
        if (m_set)
            qlm::SetRememberedPageFolder(m_previous);
    }
    ScopedPageFolder(const ScopedPageFolder&) = delete;
    ScopedPageFolder& operator=(const ScopedPageFolder&) = delete;

private:
    std::string m_previous;
    bool m_set;
};

// Writes the spacer image where the page expects it and gives its
// reference. A spacer that cannot be written fails the build of a page (it
// would lay out wrongly) and is reported; the table code only refers to it,
// so there a spacer that cannot be written, or has no folder to go to, is
// passed over.
bool PlaceSpacer(int kind, const char* pagePath, std::string* reference) {
    const std::string sub = kind == kHtmlPreview ? std::string() : GetImageSubfolder(TRUE);
    *reference = sub + qlm::kShimGifName;
    const std::string folder = PageFolder(pagePath);
    if (!folder.empty() && qlm::IsSafeSubfolder(sub, folder) &&
        qlm::WriteShimGif(MakePath(folder, *reference)))
        return true;
    if (kind == kHtmlClipboard)
        return true;
    Fail(kMsgCopyImageFailed, kSubSpacer, 10, 10);
    return false;
}

} // namespace

BOOL CQSlicerDoc::SaveHtml(const char* path, int kind, BOOL onlyBuild) {
    if (!path || !*path)
        return FALSE;
    WaitCursor wait;
    const ScopedPageFolder pageFolder(kind == kHtmlPreview ? std::string() : PageFolder(path));
    if (onlyBuild) {
        std::string scratch;
        return BuildTableHtml(&scratch, kind, path);
    }

    // The failure shown carries only what this save recorded.
    c32ResetDLLErrInfo();
    // A page that fails leaves its old images as they were (a preview's
    // files are the program's own).
    qlm::ReplacedFilesKeeper keeper(kind == kHtmlPreview ? std::string() : PageFolder(path));
    // A page reached through a link is written where it really lies, as the
    // page update does.
    qlm::AtomicFileWriter file;
    if (!file.Open(qlm::RealFilePath(path))) {
        const auto error = CFileException::FromSystemError(file.Error(), path);
        ReportSaveLoadException(path, &error, TRUE, kPromptInvalidFileName);
        return FALSE;
    }
    std::string head, table, tail;
    BuildHtmlHead(&head, kind);
    if (!BuildTableHtml(&table, kind, path))
        return FALSE; // reported; the old page stays
    BuildHtmlTail(&tail);

    const std::string charset = qlm::HtmlCharsetName(PreferSettings.charsetIndex);
    for (const std::string* block : {&head, &table, &tail}) {
        const std::string bytes = qlm::EncodeHtml(*block, charset);
        if (!file.Write(bytes.data(), bytes.size())) {
            const auto error = CFileException::FromSystemError(file.Error(), path);
            ReportSaveLoadException(path, &error, TRUE, kPromptFailedToSave);
            return FALSE;
        }
    }
    // The page and its images go into place as one set.
    if (!file.Commit() || !keeper.Commit()) {
        const auto error = CFileException::FromSystemError(file.Error() ? file.Error() : errno, path);
        ReportSaveLoadException(path, &error, TRUE, kPromptFailedToSave);
        return FALSE;
    }
    return TRUE;
}

void CQSlicerDoc::BuildHtmlHead(std::string* out, int kind) {
    *out = "<HTML>\r\n<HEAD>\r\n";
    if (const char* title = qlm::LoadOwnString(kStrTitle))
        *out += std::string(title) + "\r\n";
    std::string meta = OwnString(kStrMeta);
    if (const std::size_t at = meta.find("%s"); at != std::string::npos) {
        meta.replace(at, 2, qlm::HtmlCharsetName(PreferSettings.charsetIndex));
        *out += meta + "\r\n";
    }
    if (HasRolloverAudio() && !IsEditorMode())
        *out += std::string(qlm::kBgSoundLine) + "\r\n";
    *out += "</HEAD>\r\n\r\n";
    BuildBodyTag(out, kind);
}

void CQSlicerDoc::BuildBodyTag(std::string* out, int kind) {
    *out += "<BODY";
    if (!IsEditorMode()) {
        std::string attributes;
        // A failed image copy is shown there and leaves the colour.
        m_pageBackground.GetHtmlAttributes(attributes, kind, qlm::RememberedPageFolder());
        *out += attributes;
    }
    *out += ">\r\n\r\n";
}

void CQSlicerDoc::BuildHtmlTail(std::string* out) {
    *out = "\r\n</BODY>\r\n</HTML>\r\n\r\n";
}

BOOL CQSlicerDoc::BuildTableHtml(std::string* out, int kind, const char* pagePath) {
    if (!out)
        return FALSE;
    const ScopedPageFolder pageFolder(kind == kHtmlPreview ? std::string() : PageFolder(pagePath));
    // The failure shown at the end carries only what this build recorded.
    c32ResetDLLErrInfo();
    const std::string tableKey = GetTableKey();
    const std::string nameKey = qlm::MakeNameKey(tableKey);
    const int count = GetCellCount();
    BOOL rollover = FALSE;
    for (int event = 0; event < kRolloverEventCount; ++event)
        if (IsStateEnabled(event))
            rollover = TRUE;
    // Only table code may be built without a page to put files beside.
    if (!m_lines || count <= 0 || (kind != kHtmlClipboard && PageFolder(pagePath).empty())) {
        ShowBuildFailure(kSubTable, 20);
        return FALSE;
    }

    std::vector<int> hasMap, linkFlags;
    try {
        hasMap.assign(std::size_t(count), 0);
    } catch (const std::bad_alloc&) {
        Fail(kMsgNoMemory, kSubTable, 10, 10);
        return FALSE;
    }
    try {
        linkFlags.assign(std::size_t(count), 0);
    } catch (const std::bad_alloc&) {
        Fail(kMsgNoMemory, kSubTable, 20, 20);
        return FALSE;
    }

    // One MAP block for each cell that some area meets, closed by an area
    // over the whole cell that carries the cell's own link and ALT text.
    std::string maps;
    for (int i = 0; i < count; ++i) {
        const CCell& cell = *m_cells[std::size_t(i)];
        std::string size, block;
        cell.GetSizeText(&size);
        const RECT rect = cell.GetRect();
        if (!m_imageMap.WriteHtml(&block, nameKey + "-" + size, &rect))
            continue;
        hasMap[std::size_t(i)] = 1;
        maps += block;
        CQIMArea whole;
        whole.SetShape(std::make_unique<CQRect>(&rect, 0, nullptr, 0, 1, 0, 0, 0, 0));
        whole.GetLink().Assign(cell.Prop().GetLink());
        whole.SetAlt(cell.Prop().m_alt);
        std::string area;
        if (whole.WriteHtml(&area, &rect))
            maps += area;
        maps += "</MAP>\r\n";
    }

    std::vector<std::string> imageRefs;
    std::string soundLines;
    if (!PrepareOutputFiles(&imageRefs, &soundLines, hasMap, &linkFlags, &rollover, kind, pagePath))
        return FALSE;

    const bool absolute = IsAbsoluteLayout();
    const bool editor = IsEditorMode();
    out->clear();
    if (rollover) {
        *out += std::string(qlm::kVariablesStartMarker) + "\r\n";
        *out += "<SCRIPT LANGUAGE = \"JavaScript\">\r\n";
        *out += OwnString(kStrScriptOpen) + OwnString(kStrVariables);
        if (editor && HasRolloverAudio())
            *out += OwnString(kStrBgSoundScript);
        *out += "//-->\r\n</SCRIPT>\r\n";
        *out += std::string(qlm::kVariablesEndMarker) + "\r\n";
    }
    *out += "\r\n";
    if (absolute || editor) {
        *out += qlm::TableStartMarker(tableKey) + "\r\n";
        if (absolute) {
            *out += qlm::PageSoundBlock();
            *out += Printf("<DIV Style='position:absolute;left:%d;top:%d;'>\r\n",
                           -m_pageBackground.GetOffsetX(), -m_pageBackground.GetOffsetY());
        } else {
            *out += "<DIV>";
        }
    }
    if (rollover)
        BuildScriptBlock(out, &soundLines);
    if (!absolute && !editor)
        *out += qlm::TableStartMarker(tableKey) + "\r\n";
    *out += maps;

    *out += Printf("<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0 WIDTH=%d HEIGHT=%d",
                   m_lines->GetWidth(), m_lines->GetHeight());
    if (m_tableBackground.m_enabled) {
        if (m_tableBackground.m_isFile && !m_tableBackground.GetBackgroundPicture()) {
            std::unique_ptr<CQAikImage> fill(MakeTableBackgroundFill());
            if (!fill) {
                Fail(kMsgNoMemory, kSubTable, 30, 30);
                return FALSE;
            }
            m_tableBackground.SetBackgroundPicture(std::move(fill));
        }
        m_tableBackground.WriteHtmlAttributes(out, kind);
    }
    *out += ">\r\n";

    const int rows = m_lines->GetRowCount();
    const int columns = m_lines->GetColumnCount();
    const bool spacerColumn = m_lines->NeedsSpacers(FALSE) != FALSE;
    const bool spacerRow = m_lines->NeedsSpacers(TRUE) != FALSE;
    std::string spacer;
    if ((spacerColumn || spacerRow) && !PlaceSpacer(kind, pagePath, &spacer))
        return FALSE;
    const std::string spacerRef = qlm::EncodeFileReference(spacer);

    int index = 0;
    for (int r = 0; r < rows; ++r) {
        *out += "<TR>\r\n";
        const int inRow = m_lines->GetCellCountInRow(r);
        for (int i = 0; i < inRow; ++i, ++index) {
            RECT span{};
            int rowSpan = 0, colSpan = 0;
            if (index >= count || !m_lines->GetCell(r, i, &span, &rowSpan, &colSpan)) {
                ShowBuildFailure(kSubTable, 20);
                return FALSE;
            }
            CCell& cell = *m_cells[std::size_t(index)];
            const RECT& rect = cell.GetRect();
            const int width = rect.right - rect.left, height = rect.bottom - rect.top;
            *out += Printf("<TD ROWSPAN=%d COLSPAN=%d WIDTH=%d HEIGHT=%d", rowSpan, colSpan, width,
                           height);
            if (CCellImageSource* background = cell.GetBackgroundSource();
                background && background->m_enabled) {
                if (background->m_isFile && !background->GetBackgroundPicture()) {
                    std::unique_ptr<CQAikImage> fill(MakeCellBackgroundFill(index));
                    if (!fill) {
                        Fail(kMsgNoMemory, kSubTable, 40, 40);
                        return FALSE;
                    }
                    background->SetBackgroundPicture(std::move(fill));
                }
                background->WriteHtmlAttributes(out, kind);
            }
            *out += ">\r\n";

            // On a rollover page the anchor carries the event handlers; a
            // cell without handlers keeps its plain link.
            std::string link;
            bool linked = rollover && BuildRolloverAnchor(index, nameKey, kind, &link);
            if (!linked) {
                link.clear();
                linked = cell.Prop().GetLink().WriteAttributes(&link, TRUE) != FALSE;
            }
            if (linked)
                *out += link;

            const std::string& reference = imageRefs[std::size_t(index)];
            if (!reference.empty()) {
                const std::string name = kind == kHtmlPreview ? "JS" + std::to_string(index)
                                                              : nameKey + std::to_string(index);
                *out += "\t<IMG NAME=\"" + name + "\" SRC=\"" +
                        qlm::EncodeFileReference(reference) + "\"" +
                        Printf(" WIDTH=%d HEIGHT=%d BORDER=0 ", width, height);
                if (!cell.Prop().m_alt.empty())
                    *out += "ALT=\"" + qlm::EscapeHtmlAttribute(cell.Prop().m_alt) + "\"";
                if (hasMap[std::size_t(index)]) {
                    std::string size;
                    cell.GetSizeText(&size);
                    *out += " USEMAP=\"#" + nameKey + "-" + size + "\"";
                }
                *out += ">";
            }
            if (linked)
                *out += "</A>";
            *out += "</TD>\r\n";
        }
        if (spacerColumn) {
            const int h =
                m_lines->GetLinePosition(FALSE, r + 1) - m_lines->GetLinePosition(FALSE, r);
            *out += Printf("<TD ROWSPAN=1 COLSPAN=1 WIDTH=1 HEIGHT=%d>", h);
            *out += "<IMG SRC=\"" + spacerRef + "\"" + Printf(" WIDTH=1 HEIGHT=%d BORDER=0>", h);
            *out += "</TD>\r\n";
        }
        *out += "</TR>\r\n";
    }
    if (spacerRow) {
        *out += "<TR>\r\n";
        for (int j = 1; j <= columns; ++j) {
            const int w = m_lines->GetLinePosition(TRUE, j) - m_lines->GetLinePosition(TRUE, j - 1);
            *out += Printf("<TD ROWSPAN=1 COLSPAN=1 WIDTH=%d HEIGHT=1>", w);
            *out += "<IMG SRC=\"" + spacerRef + "\"" + Printf(" WIDTH=%d HEIGHT=1 BORDER=0>", w);
            *out += "</TD>\r\n";
        }
        *out += "</TR>\r\n";
    }

    *out += "</TABLE>\r\n";
    if (absolute || editor)
        *out += "</DIV>\r\n";
    if (!absolute)
        *out += qlm::PageSoundBlock();
    *out += qlm::TableEndMarker(tableKey) + "\r\n";
    return TRUE;
}

BOOL CQSlicerDoc::PrepareOutputFiles(std::vector<std::string>* imageRefs, std::string* soundLines,
                                     const std::vector<int>& hasMap, std::vector<int>* linkFlags,
                                     BOOL* rollover, int kind, const char* pagePath) {
    const int count = GetCellCount();
    imageRefs->clear();
    soundLines->clear();
    qlm::PageSoundBlock().clear();
    for (int i = 0; i < count; ++i)
        (*linkFlags)[std::size_t(i)] =
            (hasMap[std::size_t(i)] || !m_cells[std::size_t(i)]->Prop().GetLink().GetUrl().empty())
                ? 1
                : 0;

    const std::string folder = PageFolder(pagePath);
    std::string spacer; // the reference once the spacer is in place
    std::vector<CellOutputJob> ahead;
    if (kind == kHtmlPage)
        ahead = WriteCellFilesAhead();
    struct AheadCleaner {
        std::vector<CellOutputJob>& jobs;
        ~AheadCleaner() {
            for (CellOutputJob& job : jobs)
                if (!job.path.empty())
                    std::remove(job.path.c_str());
        }
    } cleaner{ahead};
    for (int i = 0; i < count; ++i) {
        CCell& cell = *m_cells[std::size_t(i)];
        int& flag = (*linkFlags)[std::size_t(i)];
        std::string reference;
        if (cell.GetKind() == kCellNoImage) {
            // Shown as the spacer stretched to the cell, in every output.
            if (spacer.empty() && !PlaceSpacer(kind, pagePath, &spacer))
                return FALSE;
            reference = spacer;
        } else if (kind == kHtmlClipboard) {
            std::string name;
            cell.GetFileName(&name, TRUE);
            reference = GetImageSubfolder(FALSE) + name;
            flag = 1;
        } else {
            CCellImageSource* external =
                cell.GetKind() == kCellExternalImage ? cell.GetExternalSource() : nullptr;
            if (external && !external->GetBackgroundPicture()) {
                std::unique_ptr<CQAikImage> picture(MakeCellImage(i));
                if (!picture) {
                    Fail(kMsgNoMemory, kSubOutputFiles, 10, kind == kHtmlPage ? 140 : 150);
                    return FALSE;
                }
                external->SetBackgroundPicture(std::move(picture));
            }
            if (kind == kHtmlPage) {
                std::string name;
                cell.GetFileName(&name, TRUE);
                std::string target = MakePath(folder, GetImageSubfolder(FALSE) + name);
                // A name that would leave the page's folders, or has no title,
                // is never written.
                const bool safe = qlm::IsSafeOutputName(name) && !GetFileTitlePart(name).empty() &&
                                  qlm::IsSafeSubfolder(GetImageSubfolder(FALSE), folder);
                if (safe && std::size_t(i) < ahead.size())
                    cell.TakeOutputJob(&ahead[std::size_t(i)]);
                if (!safe || !cell.SaveBatchImage(&target, &flag)) {
                    Fail(kMsgCopyImageFailed, kSubOutputFiles, 30, 30);
                    return FALSE;
                }
                reference = GetImageSubfolder(TRUE) + GetFileNamePart(target);
            } else {
                std::string file;
                const BOOL made = external ? external->PrepareOutputFile(&file, &flag)
                                           : cell.GetOutputImageFile(&file, &flag);
                if (!made) {
                    ShowBuildFailure(kSubOutputFiles, 40);
                    return FALSE;
                }
                reference = GetFileNamePart(file);
            }
        }
        imageRefs->push_back(reference);
        if (*rollover && !PrepareRolloverOutput(i, kind, pagePath, soundLines, rollover))
            return FALSE;
    }
    return TRUE;
}

std::vector<CellOutputJob> CQSlicerDoc::WriteCellFilesAhead() {
    std::vector<CellOutputJob> jobs(m_cells.size());
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        const CCell& cell = *m_cells[i];
        if (cell.GetKind() == kCellDocumentImage && cell.PrepareOutputJob(int(i), &jobs[i]))
            todo.push_back(i);
        else
            jobs[i] = CellOutputJob{}; // nothing made: no file to delete
    }
    const std::size_t threads =
        std::min<std::size_t>(todo.size(), std::max(1u, std::thread::hardware_concurrency()));
    if (threads < 2) {
        // Nothing to share out: the walk writes the file itself.
        for (CellOutputJob& job : jobs)
            if (!job.path.empty())
                std::remove(job.path.c_str());
        return {};
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k = next++; k < todo.size(); k = next++) {
            CellOutputJob& job = jobs[todo[k]];
            try {
                m_cells[todo[k]]->WriteOutputJob(&job);
            } catch (...) {
                job.written = false; // the walk writes it again and reports
            }
        }
    };
    std::vector<std::thread> pool;
    try {
        for (std::size_t t = 1; t < threads; ++t)
            pool.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads: this one takes what is left.
    }
    work();
    for (std::thread& t : pool)
        t.join();
    return jobs;
}

BOOL CQSlicerDoc::NeedsTable() const {
    if (m_cells.empty())
        return FALSE;
    if (m_cells.size() >= 2)
        return TRUE;
    const CCellProp& prop = m_cells.front()->Prop();
    return !prop.m_alt.empty() || !prop.GetLink().GetTarget().empty() ||
           !prop.GetLink().GetUrl().empty();
}

BOOL CQSlicerDoc::HasRolloverImages() const {
    for (int event = 0; event < kRolloverEventCount; ++event) {
        if (!IsStateEnabled(event))
            continue;
        for (const auto& cell : m_cells) {
            const CRolloverState& entry = cell->Java().Entry(event);
            if (entry.GetOwnImage())
                return TRUE;
            for (int t = 0; t < entry.GetTargetCount(); ++t)
                if (entry.GetTargetImage(t))
                    return TRUE;
        }
    }
    return FALSE;
}
