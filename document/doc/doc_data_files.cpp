// Slice-table and rollover data files: export and import, and the cell
// records they (and the batch slicing preset) carry.
#include "slicer_doc.h"

#include "files.h"
#include "message.h"
#include "prefer_settings.h"
#include "preset_manager.h"
#include "rollover_state.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

namespace {

// Module and sub-operation numbers go to ShowMessageBox together with a step number, so the same
// message id can be traced to the operation that raised it. For example, kCannotImportSlice is
// shown by both the slice import and the rollover import, under different sub numbers.
constexpr int kModule = 3006;
constexpr int kSubExportSlice = 1500;
constexpr int kSubImportSlice = 1600;
constexpr int kSubExportRollover = 1700;
constexpr int kSubImportRollover = 1800;
constexpr UINT kNoMemory = 1001;
constexpr UINT kCannotLoad = 4005;
constexpr UINT kNoTable = 20036;
constexpr UINT kCannotExportSlice = 20029;
constexpr UINT kCannotImportSlice = 20033;
constexpr UINT kFileNotFound = 20062;
constexpr UINT kCannotExportRollover = 20118;
constexpr UINT kNoRolloverData = 20119;
constexpr UINT kCannotImportRollover = 20120;
constexpr UINT kNotSliceFile = 20015;
constexpr UINT kNotRolloverFile = 20110;

HWND MainWindow() { return qlm::DocHost().MainWindow(); }

// A preference folder resolved against the program's folder.
std::string FallbackFolder(const std::string& stored) { return qlm::ResolveStoredFolder(stored); }

// Any format other than 0 or 1 counts as PNG here, so the caller has to pass a format that has
// already been through IsFormatValid.
std::size_t BlockBytes(int format) {
    return format == 0 ? sizeof(JpegOptions) : format == 1 ? sizeof(GifOptions)
                                                           : sizeof(PngOptions);
}

// Format, preset id found for the block (0 when none) and the block.
void ApplyRecordOutput(OutputFormatSettings& out, BYTE storedFormat, const BYTE* storedOptions) {
    // IsFormatValid takes the address, so the format used from here on is the one it leaves
    // behind, which need not be the stored byte.
    int format = storedFormat;
    CCellOpti::IsFormatValid(&format);
    // Normalising works in place and the stored block is const, hence the local copy. All 20 bytes
    // are read whatever the format, so storedOptions must point to at least that many.
    BYTE options[20];
    std::memcpy(options, storedOptions, sizeof(options));
    qlm::NormaliseRecordOptions(BYTE(format), options);
    out.format = format;
    const CPresetManager* presets = GetPresetManager();
    switch (format) {
    case 0:
        // Only the block of the chosen format is overwritten; the other two keep the settings they
        // had. The preset is looked up from the normalised block, after the copy.
        std::memcpy(&out.jpegOptions, options, sizeof(JpegOptions));
        out.jpegPresetId = presets ? presets->FindJpegPreset(out.jpegOptions) : 0;
        break;
    case 1:
        std::memcpy(&out.gifOptions, options, sizeof(GifOptions));
        out.gifPresetId = presets ? presets->FindGifPreset(out.gifOptions) : 0;
        break;
    default:
        std::memcpy(&out.pngOptions, options, sizeof(PngOptions));
        out.pngPresetId = presets ? presets->FindPngPreset(out.pngOptions) : 0;
        break;
    }
}

// The counterpart of ApplyRecordOutput. It copies just the bytes of the chosen format's block, so
// the tail of out->options keeps what was there. The caller therefore passes a freshly cleared
// record.
void StoreRecordOutput(const OutputFormatSettings& in, SliceCellRecord* out) {
    int format = in.format;
    CCellOpti::IsFormatValid(&format);
    out->format = BYTE(format);
    const void* block = format == 0 ? static_cast<const void*>(&in.jpegOptions)
                        : format == 1 ? static_cast<const void*>(&in.gifOptions)
                                      : static_cast<const void*>(&in.pngOptions);
    std::memcpy(out->options, block, BlockBytes(format));
    // Normalised on the way out as well as on the way in, so the stored bytes and the bytes
    // compared with presets follow the same form.
    qlm::NormaliseRecordOptions(out->format, out->options);
}

// Every path a record would store fits its field.
bool RecordPathsFit(const SliceCellRecord& record, const CCell& cell) {
    // The record's kinds decide which paths matter, so MakeSliceCellRecord must have filled it
    // first. The lengths are taken from the cell's own paths, because the text in the record may
    // already have been cut to fit.
    const CCellImageSource* external = cell.GetExternalSource();
    const CCellImageSource* background = cell.GetBackgroundSource();
    if (record.kind == kCellExternalImage && external &&
        !qlm::FitsRecordText(kRecordPathBytes, external->GetPath()))
        return false;
    if (record.backgroundKind == 2 && background &&
        !qlm::FitsRecordText(kRecordPathBytes, background->GetPath()))
        return false;
    return true;
}

// The lines of a file's block at the document's size; null (recorded) when
// the block is malformed.
std::unique_ptr<CSLineMgr> LinesFromBlock(const CSLineMgr& current,
                                          const std::vector<BYTE>& block, int sub,
                                          UINT notDataFile) {
    std::unique_ptr<CSLineMgr> lines;
    try {
        // BuildFromBlock is called on the const current lines and returns a separate object, so
        // the document keeps its own lines until the caller installs the result.
        lines = current.BuildFromBlock(std::span<const BYTE>(block));
    } catch (const std::bad_alloc&) {
        ReportError(kNoMemory, 24001, sub, 8);
        return nullptr;
    }
    // Step 9 marks a malformed block and step 8 above a lack of memory. Both come back as null, so
    // the caller needs one test only.
    if (!lines) ReportError(notDataFile, 24001, sub, 9);
    return lines;
}

} // namespace

// Fills a record from a cell for both the slice and the rollover export. The record is cleared
// first, so a missing cell gives an empty record and unused fields hold no leftovers.
void CQSlicerDoc::MakeSliceCellRecord(int index, SliceCellRecord* out) const {
    *out = SliceCellRecord{};
    const CCell* cell = GetCell(index);
    if (!cell) return;
    const CCellImageSource* external = cell->GetExternalSource();
    // A cell marked external but without a source fails this test and is stored further down as a
    // document image, so an external record is not written without a source behind it.
    const bool externalKind = cell->GetKind() == kCellExternalImage && external;
    const OutputFormatSettings* settings = &cell->Opti();
    // An external image may carry its own output settings, which then take precedence over the
    // cell's. ApplySliceCellRecord writes them back to the same place.
    if (externalKind && external->GetSettings()) settings = external->GetSettings();
    StoreRecordOutput(*settings, out);
    qlm::SetRecordText(out->url, cell->Prop().GetLink().GetUrl());
    qlm::SetRecordText(out->target, cell->Prop().GetLink().GetTarget());
    qlm::SetRecordText(out->alt, cell->Prop().m_alt);
    if (externalKind) {
        out->kind = kCellExternalImage;
        qlm::SetRecordText(out->externalPath, external->GetPath());
    } else {
        out->kind = BYTE(cell->GetKind() == kCellNoImage ? kCellNoImage : kCellDocumentImage);
    }
    const CCellImageSource* background = cell->GetBackgroundSource();
    // A switched-off background is stored as kind 0, without its colour or path, so an import
    // cannot bring these back.
    if (!background || !background->m_enabled) {
        out->backgroundKind = 0;
    } else if (background->m_isFile) {
        out->backgroundKind = 2;
        qlm::SetRecordText(out->backgroundPath, background->GetPath());
    } else {
        out->backgroundKind = 1;
        out->backgroundColor = background->GetColor();
    }
}

// Applies one current-format record to a cell. It returns FALSE only when memory runs out; a
// missing or unloadable picture still gives TRUE, and so does a missing cell. The changes are made
// in place, so after FALSE the cell may be partly updated and the caller should still refresh the
// images.
BOOL CQSlicerDoc::ApplySliceCellRecord(int index, const SliceCellRecord& record,
                                       const std::string& fallbackFolder,
                                       const CellRecordSteps& steps) {
    CCell* cell = GetCell(index);
    if (!cell) return TRUE;
    const HWND parent = steps.ownerIsMain ? MainWindow() : nullptr;
    auto noMemory = [&](int step) {
        ShowMessageBox(parent, kNoMemory, 0, MB_OK, steps.module, steps.sub, step, FALSE);
        return FALSE;
    };
    auto missing = [&](const std::string& path, int step) {
        if (steps.showMissing)
            ShowMessageBox(parent, kFileNotFound, 0, MB_OK, steps.module, steps.sub, step, FALSE,
                           path.c_str());
    };
    // The size comes from the cell as it stands now, so the caller must have installed the new
    // lines and updated the cells before applying records.
    const RECT rect = cell->GetRect();

    // Kind and external image.
    bool external = false;
    if (record.kind == kCellExternalImage) {
        const std::string stored = qlm::RecordText(record.externalPath);
        bool viaFolder = false;
        const std::string file = qlm::FindStoredFile(stored, fallbackFolder, &viaFolder);
        // Picks the step number for messages: 1 when the file was found through the fallback
        // folder, 0 otherwise. The target images in ImportRolloverData use the opposite order.
        const int at = viaFolder ? 1 : 0;
        if (file.empty()) {
            if (!stored.empty()) missing(stored, steps.missingExternal[at]);
        } else {
            std::unique_ptr<CCellImageSource> source(new (std::nothrow) CCellImageSource);
            if (!source) return noMemory(steps.externalSource[at]);
            // If loading fails, external stays false and the cell falls back below to the
            // document's image or to none.
            if (source->LoadFile(file.c_str())) {
                cell->SecondCache().Reset();
                source->SetTargetSize(rect.right - rect.left, rect.bottom - rect.top);
                // The backdrop is made while the cell still has its former kind and source; the
                // new source is installed only once its image has been built. An early return thus
                // frees the half-made source and leaves the old one in place.
                std::unique_ptr<CQAikImage> backdrop(MakeCellImage(index));
                if (!backdrop) return noMemory(steps.externalBackdrop[at]);
                source->SetBackgroundPicture(std::move(backdrop));
                if (!source->BuildImage(nullptr)) return noMemory(steps.externalBackdrop[at]);
                cell->SetExternalSource(std::move(source));
                cell->SetKind(kCellExternalImage);
                external = true;
            }
        }
    }
    // Reached for the other kinds and also when an external picture was not found or not loaded.
    // In that last case the cell shows the document's image, unless the table is blank, where it
    // gets none.
    if (!external) {
        cell->SetExternalSource(nullptr);
        cell->SetKind(record.kind == kCellNoImage || m_blankTable ? kCellNoImage
                                                                  : kCellDocumentImage);
    }

    // Output settings, link.
    CCellImageSource* source = cell->GetExternalSource();
    if (external && source->GetSettings())
        ApplyRecordOutput(*source->GetSettings(), record.format, record.options);
    else
        ApplyRecordOutput(cell->Opti(), record.format, record.options);
    // The link's own name is handed back to it, so the record replaces the URL and the target but
    // not the name.
    cell->Prop().GetLink().SetStrings(qlm::RecordText(record.url), qlm::RecordText(record.target),
                                      cell->Prop().GetLink().GetName());
    cell->Prop().m_alt = qlm::RecordText(record.alt);

    // Background.
    if (record.backgroundKind == 1) {
        std::unique_ptr<CCellImageSource> colour(new (std::nothrow) CCellImageSource);
        if (!colour) return noMemory(steps.colour);
        colour->m_enabled = 1;
        colour->m_isFile = 0;
        colour->SetColor(record.backgroundColor);
        cell->SetBackgroundSource(std::move(colour));
    } else if (record.backgroundKind == 2) {
        const std::string stored = qlm::RecordText(record.backgroundPath);
        bool viaFolder = false;
        const std::string file = qlm::FindStoredFile(stored, fallbackFolder, &viaFolder);
        const int at = viaFolder ? 1 : 0;
        // Stays null when the path is empty, the file is missing or loading fails. Setting it
        // below then removes the old background instead of leaving it under a record that asked
        // for another.
        std::unique_ptr<CCellImageSource> image;
        if (file.empty()) {
            if (!stored.empty()) missing(stored, steps.missingBackground[at]);
        } else {
            image.reset(new (std::nothrow) CCellImageSource);
            if (!image) return noMemory(steps.backgroundFile[at]);
            if (image->LoadFile(file.c_str())) {
                image->m_enabled = 1;
                image->m_isFile = 1;
            } else {
                image.reset();
            }
        }
        cell->SetBackgroundSource(std::move(image));
    } else {
        // Kind 0 and any unknown kind both clear the background.
        cell->SetBackgroundSource(nullptr);
    }
    return TRUE;
}

// Converts the record to the current layout, then takes only output settings, link and alternative
// text from it. The cell's kind, external picture and background are left as they are, so there is
// no picture to load and no result to return.
void CQSlicerDoc::ApplyOldSliceCellRecord(int index, const OldSliceCellRecord& old) {
    CCell* cell = GetCell(index);
    if (!cell) return;
    const SliceCellRecord record = qlm::FromOldRecord(old);
    ApplyRecordOutput(cell->Opti(), record.format, record.options);
    cell->Prop().GetLink().SetStrings(qlm::RecordText(record.url), qlm::RecordText(record.target),
                                      cell->Prop().GetLink().GetName());
    cell->Prop().m_alt = qlm::RecordText(record.alt);
}

BOOL CQSlicerDoc::ExportSliceTable(const char* path) {
    const HWND main = MainWindow();
    // Cells and lines are both needed, since the file holds the lines and, unless the preference
    // says otherwise, one record per cell.
    if (!HasImage() || m_cells.empty() || !m_lines) {
        ShowMessageBox(main, kNoTable, 0, MB_OK, kModule, kSubExportSlice, 10, FALSE);
        return FALSE;
    }
    const std::string target = path ? path : "";
    std::vector<SliceCellRecord> records;
    const bool linesOnly = (PreferFlags & kPreferSliceLinesOnly) != 0;
    if (!linesOnly) {
        try {
            records.resize(m_cells.size());
        } catch (const std::bad_alloc&) {
            ShowMessageBox(main, kNoMemory, 0, MB_OK, kModule, kSubExportSlice, 20, FALSE);
            return FALSE;
        }
        // Records are stored in cell order without naming their cell; the import pairs them up
        // again by index, so this order must stay.
        for (std::size_t i = 0; i < m_cells.size(); ++i) {
            MakeSliceCellRecord(int(i), &records[i]);
            // A cut path would name another file: refuse rather than store it.
            if (!RecordPathsFit(records[i], *m_cells[i])) {
                ShowMessageBox(main, kCannotExportSlice, 0, MB_OK, kModule, kSubExportSlice, 20,
                               FALSE, target.c_str());
                return FALSE;
            }
        }
        SetCurrentCell(m_currentCell);
    }
    // Writing starts only after all records are built and their paths checked, so a refusal above
    // leaves an existing target file untouched. A null record list tells the writer to store the
    // lines alone.
    if (!qlm::WriteSliceFile(target, *m_lines, linesOnly ? nullptr : &records)) {
        ShowMessageBox(main, kCannotExportSlice, 0, MB_OK, kModule, kSubExportSlice, 20, TRUE,
                       target.c_str());
        return FALSE;
    }
    return TRUE;
}

// Replaces the slice table with the one in the file. With keepOutputSettings, the output settings
// of the current cell are given to all new cells and the file's cell records are ignored.
BOOL CQSlicerDoc::ImportSliceTable(const char* path, BOOL keepOutputSettings) {
    const HWND main = MainWindow();
    const std::string source = path ? path : "";
    CCellOpti kept;
    const CCell* current = GetCell(m_currentCell);
    // Copied before the new lines are installed, because the cells are then updated from them.
    // Further down, current serves only as a test that there was a cell to copy from and must not
    // be dereferenced.
    if (current) kept.CopyFrom(&current->Opti());
    const std::string folder = FallbackFolder(PreferDefaultImageDir);

    // The whole file is read and checked before the document changes.
    qlm::SliceFileContents contents;
    std::unique_ptr<CSLineMgr> lines;
    // Each condition guards the next, and any failure leaves lines null, so the single test below
    // covers no image, an unreadable file and a malformed block.
    if (HasImage() && m_lines && qlm::ReadSliceFile(source, &contents))
        lines = LinesFromBlock(*m_lines, contents.lineBlock, 103, kNotSliceFile);
    if (!lines) {
        ShowMessageBox(main, kCannotImportSlice, 0, MB_OK, kModule, kSubImportSlice, 10, TRUE,
                       source.c_str());
        return FALSE;
    }

    InstallLines(std::move(lines));
    // The old lines are already replaced at this point, so a failure cannot go back to them; the
    // document gets a single-cell grid instead, which keeps lines and cells in agreement.
    if (!UpdateCellsFromLines(kCellsDefaults)) {
        MakeEvenGrid(1, 1, TRUE);
        ShowMessageBox(main, kCannotImportSlice, 0, MB_OK, kModule, kSubImportSlice, 20, FALSE,
                       source.c_str());
        return FALSE;
    }
    // Set before the records are applied, so an import that stops halfway still counts as a
    // change.
    SetModifiedFlag(TRUE);
    // Returning here skips the records altogether, so links, alternative texts and pictures from
    // the file are not applied either.
    if (keepOutputSettings && current) {
        ApplyOutputToAllCells(kept);
        return TRUE;
    }
    if (PreferFlags & kPreferSliceLinesOnly) return TRUE;

    CellRecordSteps steps;
    steps.sub = kSubImportSlice;
    // The file and the table may disagree on the number of cells. With 9 cells and 12 records the
    // first 9 are used; with 9 cells and 5 records, cells 5 to 8 keep their defaults.
    const std::size_t count = std::min(m_cells.size(), contents.current
                                                           ? contents.records.size()
                                                           : contents.oldRecords.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!contents.current) {
            ApplyOldSliceCellRecord(int(i), contents.oldRecords[i]);
        } else if (!ApplySliceCellRecord(int(i), contents.records[i], folder, steps)) {
            // The cells done so far keep their new content, so the images are invalidated on
            // failure too.
            InvalidateImages(1);
            return FALSE;
        }
    }
    if (contents.current) InvalidateImages(1);
    return TRUE;
}

// Builds the file in two passes over the cells: first a record per cell with its events, then a
// flat list of the targets those events act on. Nothing is written until both lists are complete.
BOOL CQSlicerDoc::ExportRolloverData(const char* path) {
    const HWND main = MainWindow();
    if (!HasImage() || m_cells.empty() || !m_lines) {
        ShowMessageBox(main, kNoRolloverData, 0, MB_OK, kModule, kSubExportRollover, 10, FALSE);
        return FALSE;
    }
    const std::string target = path ? path : "";
    const int count = int(m_cells.size());
    std::vector<RolloverCellRecord> records;
    std::vector<RolloverTargetRecord> targets;
    bool fits = true;
    // One handler covers the resize, the growing target list and any strings made on the way; the
    // lists are local, so running out of memory leaves no partial file.
    try {
        records.resize(m_cells.size());
        for (int i = 0; i < count; ++i) {
            SliceCellRecord cellPart;
            MakeSliceCellRecord(i, &cellPart);
            // The result is gathered over the whole loop and tested once after both passes, so a
            // path that does not fit stops the export before the writer is called.
            fits = fits && RecordPathsFit(cellPart, *m_cells[std::size_t(i)]);
            RolloverCellRecord& record = records[std::size_t(i)];
            qlm::SetCellPart(&record, cellPart);
            const CCellJava& java = m_cells[std::size_t(i)]->Java();
            for (int event = 0; event < kRolloverEventCount; ++event) {
                const CRolloverState& entry = java.Entry(event);
                RolloverEventBlock& block = record.events[event];
                qlm::SetRecordText(block.statePath, entry.GetStateImagePath());
                block.soundFlag = entry.m_soundFlag;
                qlm::SetRecordText(block.soundPath, entry.GetSoundPath());
            }
        }
        for (int i = 0; i < count; ++i) {
            const CCellJava& java = m_cells[std::size_t(i)]->Java();
            for (int event = 0; event < kRolloverEventCount; ++event) {
                const CRolloverState& entry = java.Entry(event);
                // An entry's target list may be longer or shorter than the cell table. The smaller
                // number keeps t inside the list and stops the file from naming a cell that does
                // not exist.
                const int limit = std::min(entry.GetTargetCount(), count);
                for (int t = 0; t < limit; ++t) {
                    if (!entry.GetTargetFlag(t)) continue;
                    const CCellImageSource* image = entry.GetTargetImage(t);
                    // A flagged target counts when it has a picture of its own or the entry has
                    // its own image. In the second case the record goes out with an empty path,
                    // and the import sets the flag without loading a picture.
                    if (!image && !entry.GetOwnImage()) continue;
                    RolloverTargetRecord record;
                    // The source is the cell that owns the event and the target is the cell it
                    // acts on: event 0 of cell 2 acting on cell 5 is stored as source 2, target 5,
                    // event 0.
                    record.source = i;
                    record.target = t;
                    record.event = event;
                    if (image) {
                        fits = fits && qlm::FitsRecordText(kRecordPathBytes, image->GetPath());
                        qlm::SetRecordText(record.imagePath, image->GetPath());
                    }
                    targets.push_back(record);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        ShowMessageBox(main, kNoMemory, 0, MB_OK, kModule, kSubExportRollover, 20, FALSE);
        return FALSE;
    }
    if (!fits) {
        ShowMessageBox(main, kCannotExportRollover, 0, MB_OK, kModule, kSubExportRollover, 20,
                       FALSE, target.c_str());
        return FALSE;
    }
    SetCurrentCell(m_currentCell);
    // Done before the enables and the selector are read, so the file receives the normalised
    // flags.
    qlm::NormaliseRolloverFlags();
    std::array<std::int32_t, 4> enables{};
    for (int event = 0; event < kRolloverEventCount; ++event)
        enables[std::size_t(event)] = qlm::RolloverEventEnabled(event);
    // Event and scope share one number, the event in the units and the scope in the tens. Event 2
    // with scope 1 gives 12, which the import splits with 12 % 10 = 2 and 12 / 10 = 1. The clamp
    // keeps the event from spilling into the tens.
    const int selector =
        std::clamp(qlm::CurrentRolloverEvent(), 0, 3) + 10 * qlm::RolloverScopeCode();
    if (!qlm::WriteRolloverFile(target, *m_lines, records, selector, enables, targets)) {
        ShowMessageBox(main, kCannotExportRollover, 0, MB_OK, kModule, kSubExportRollover, 20,
                       TRUE, target.c_str());
        return FALSE;
    }
    return TRUE;
}

namespace {

// A rollover image for a target cell: the found file loaded, sized to the
// cell, on the cell's backdrop. Null when it cannot be loaded (*noMemory
// set when memory ran out).
std::unique_ptr<CCellImageSource> LoadTargetImage(CQSlicerDoc& doc, const std::string& file,
                                                  int target, bool* noMemory, bool* notLoaded) {
    *noMemory = false;
    *notLoaded = false;
    // The two out flags tell the reasons for null apart: the caller stops the import on noMemory
    // but reports notLoaded and goes on.
    std::unique_ptr<CCellImageSource> source(new (std::nothrow) CCellImageSource);
    if (!source) {
        *noMemory = true;
        return nullptr;
    }
    if (!source->LoadFile(file.c_str())) {
        *notLoaded = true;
        return nullptr;
    }
    // The cell is used without a test, so target must be a valid index; ImportRolloverData checks
    // it against the cell count before coming here.
    const CCell* cell = doc.GetCell(target);
    const RECT rect = cell->GetRect();
    source->SetTargetSize(rect.right - rect.left, rect.bottom - rect.top);
    // The backdrop comes from the target cell, not from the cell whose event shows the picture,
    // because the picture is drawn in the target's place.
    std::unique_ptr<CQAikImage> backdrop(doc.MakeCellImage(target));
    if (!backdrop) {
        *noMemory = true;
        return nullptr;
    }
    source->SetBackgroundPicture(std::move(backdrop));
    if (!source->BuildImage(nullptr)) {
        *noMemory = true;
        return nullptr;
    }
    return source;
}

} // namespace

// Step numbers for the messages of ApplySliceCellRecord during a rollover import. Index 1 is for
// files found through the fallback folder, index 0 for the rest: running out of memory for an
// external source reports 40 in the first case and 70 in the second.
RolloverRecordSteps::RolloverRecordSteps() {
    cell.sub = kSubImportRollover;
    cell.missingExternal[0] = 60;
    cell.missingExternal[1] = 30;
    cell.missingBackground[0] = 110;
    cell.missingBackground[1] = 90;
    cell.externalSource[0] = 70;
    cell.externalSource[1] = 40;
    cell.externalBackdrop[0] = 70;
    cell.externalBackdrop[1] = 50;
    cell.colour = 80;
    cell.backgroundFile[0] = 120;
    cell.backgroundFile[1] = 100;
}

// Replaces the table and its rollovers with the file's. The work runs in a fixed order: read and
// check, install lines, reset the targets, apply cells and events, then build the state images. A
// missing picture or sound is reported and skipped, while lack of memory ends the import.
BOOL CQSlicerDoc::ImportRolloverData(const char* path, const RolloverRecordSteps& codes) {
    const HWND main = MainWindow();
    const std::string source = path ? path : "";
    const std::string imageFolder = FallbackFolder(PreferDefaultImageDir);
    const std::string audioFolder = FallbackFolder(PreferDefaultAudioDir);
    const int module = codes.cell.module, sub = codes.cell.sub;
    auto show = [&](UINT id, int step, const std::string& arg) {
        ShowMessageBox(main, id, 0, MB_OK, module, sub, step, FALSE, arg.c_str());
    };

    qlm::RolloverFileContents contents;
    std::unique_ptr<CSLineMgr> lines;
    if (HasImage() && m_lines && qlm::ReadRolloverFile(source, &contents)) {
        const int event = contents.selector % 10, scope = contents.selector / 10;
        // The largest selector accepted is 23, event 3 with scope 2; 14 fails because its event is
        // 4. The sign needs its own test, since -1 gives event -1 and scope 0, which both pass the
        // upper limits.
        if (contents.selector < 0 || event > 3 || scope > 2)
            ReportError(kNotRolloverFile, 24001, 104, 16);
        else
            lines = LinesFromBlock(*m_lines, contents.lineBlock, 104, kNotRolloverFile);
    }
    // Up to this point the document has not been changed, so a bad file leaves the old table in
    // place.
    if (!lines) {
        ShowMessageBox(main, kCannotImportRollover, 0, MB_OK, module, sub, 10, TRUE,
                       source.c_str());
        return FALSE;
    }

    InstallLines(std::move(lines));
    if (!UpdateCellsFromLines(kCellsDefaults)) {
        MakeEvenGrid(1, 1, TRUE);
        show(kCannotImportSlice, 20, source);
        return FALSE;
    }
    SetModifiedFlag(TRUE);
    IDocHost& host = qlm::DocHost();
    qlm::SetCurrentRolloverEvent(contents.selector % 10);
    qlm::SetRolloverScopeCode(contents.selector / 10);
    // Stored enables are reduced to 0 or 1. A file in the old layout supplies events 0 to 2 only,
    // so event 3 is switched off for it.
    for (int event = 0; event < kRolloverEventCount; ++event)
        qlm::SetRolloverEventEnabled(event, contents.current || event < 3
                                                ? (contents.enables[std::size_t(event)] ? 1 : 0)
                                                : 0);
    host.UpdateCellNavigator(0, 2);
    host.UpdateRolloverBar(2, 1);

    const int count = int(m_cells.size());
    const CellRecordSteps& steps = codes.cell;
    // Events whose state image was not found: their paths are ignored from then on.
    std::array<bool, kRolloverEventCount> stateSkipped{};
    // The skip mark belongs to the event, not to the cell: once the picture for event 1 is missing
    // in cell 0, the path for event 1 in cell 4 is not tried either, and the message appears once
    // for that event.
    auto takeStatePath = [&](CRolloverState& entry, int event, const char* stored,
                             std::size_t size, int stepFolder, int stepNone) {
        const std::string path = qlm::RecordText(stored, size);
        if (path.empty() || stateSkipped[std::size_t(event)]) return;
        bool viaFolder = false;
        const std::string file = qlm::FindStoredFile(path, imageFolder, &viaFolder);
        if (file.empty() || !entry.SetStateImagePath(file)) {
            show(kFileNotFound, viaFolder ? stepFolder : stepNone, path);
            stateSkipped[std::size_t(event)] = true;
        }
    };
    // Returns false only when memory runs out. An empty path, a missing file or one that cannot be
    // loaded returns true, and the entry keeps the target flag its caller has set.
    auto takeTargetImage = [&](CRolloverState& entry, int target, const char* stored,
                               const int stepsOf[6]) -> bool {
        // stepsOf: not found (folder, none), cannot load (folder, none),
        // no memory (folder, none).
        const std::string path = qlm::RecordText(stored, kRecordPathBytes);
        if (path.empty()) return true;
        bool viaFolder = false;
        const std::string file = qlm::FindStoredFile(path, imageFolder, &viaFolder);
        // Here 0 means found through the folder and 1 means not, matching the pairs in stepsOf.
        // With the old-file table, a file found directly that cannot be loaded uses index 2 + 1
        // and reports step 330.
        const int at = viaFolder ? 0 : 1;
        if (file.empty()) {
            show(kFileNotFound, stepsOf[at], path);
            return true;
        }
        bool noMemory = false, notLoaded = false;
        std::unique_ptr<CCellImageSource> image =
            LoadTargetImage(*this, file, target, &noMemory, &notLoaded);
        if (noMemory) {
            ShowMessageBox(main, kNoMemory, 0, MB_OK, module, sub, stepsOf[4 + at], FALSE);
            return false;
        }
        if (notLoaded) {
            ShowMessageBox(main, kCannotLoad, 0, MB_OK, module, sub, stepsOf[2 + at], FALSE,
                           file.c_str());
            return true;
        }
        entry.SetTargetImage(target, std::move(image));
        return true;
    };
    // Every return from here on goes through this, so the view and the bars are brought up to date
    // even when the import stops halfway.
    auto finish = [&](BOOL result) {
        InvalidateImages(1);
        host.UpdatePropertyBar();
        host.UpdateCellNavigator(0, 2);
        host.UpdateRolloverBar(2, 1);
        host.RefreshView(TRUE);
        return result;
    };

    if (contents.current) {
        PreferFlags &= ~kPreferSnapToImage;
        const int records = std::min(count, int(contents.records.size()));
        // All cells are reset, including those without a record, because a target record may name
        // any of them. The lists are sized to the new cell count before any flag is set, and -1
        // stands for no chosen target, which the code below tests.
        for (int i = 0; i < count; ++i)
            for (int event = 0; event < kRolloverEventCount; ++event)
                m_cells[std::size_t(i)]->Java().Entry(event).ResetTargets(count, -1);
        for (int i = 0; i < records; ++i) {
            const RolloverCellRecord& record = contents.records[std::size_t(i)];
            if (!ApplySliceCellRecord(i, qlm::CellPartOf(record), imageFolder, steps))
                return finish(FALSE);
            for (int event = 0; event < kRolloverEventCount; ++event) {
                CRolloverState& entry = m_cells[std::size_t(i)]->Java().Entry(event);
                const RolloverEventBlock& block = record.events[event];
                entry.m_soundFlag = block.soundFlag ? 1 : 0;
                takeStatePath(entry, event, block.statePath, sizeof(block.statePath),
                              codes.stateMissing[0], codes.stateMissing[1]);
                const std::string sound = qlm::RecordText(block.soundPath);
                if (!sound.empty()) {
                    bool viaFolder = false;
                    const std::string file = qlm::FindStoredFile(sound, audioFolder, &viaFolder);
                    if (file.empty() || !entry.SetSoundPath(file)) {
                        // A sound found nowhere is not kept from the cell it replaced.
                        entry.SetSoundPath({});
                        show(kFileNotFound, codes.soundMissing[viaFolder ? 0 : 1], sound);
                    }
                }
            }
        }
        // Handled after the cell records, because a target's backdrop is made from its cell, which
        // by now has its imported picture and background. A record with an index out of range is
        // dropped alone and the rest still apply.
        for (const RolloverTargetRecord& record : contents.targets) {
            if (record.source < 0 || record.source >= count || record.target < 0 ||
                record.target >= count || record.event < 0 || record.event > 3)
                continue;
            CRolloverState& entry = m_cells[std::size_t(record.source)]->Java().Entry(record.event);
            entry.SetTargetFlag(record.target, 1);
            // The first target in the file becomes the chosen one; later ones only add flags. If
            // cell 2 lists targets 5 and 7 for an event, both are flagged and 5 is chosen.
            if (entry.m_chosenTarget == -1) entry.m_chosenTarget = record.target;
            if (!takeTargetImage(entry, record.target, record.imagePath, codes.targetSteps))
                return finish(FALSE);
        }
        for (int i = 0; i < count; ++i)
            for (int event = 0; event < kRolloverEventCount; ++event) {
                CRolloverState& entry = m_cells[std::size_t(i)]->Java().Entry(event);
                // An entry that got no target record points at its own cell. The flag is set only
                // when the entry has its sound switched on; otherwise the entry has a chosen
                // target but no flagged one.
                if (entry.m_chosenTarget != -1) continue;
                entry.m_chosenTarget = i;
                if (entry.m_soundFlag) entry.SetTargetFlag(i, 1);
            }
    } else {
        const int records = std::min(count, int(contents.oldRecords.size()));
        static constexpr int kOldTargetSteps[6] = {270, 310, 290, 330, 300, 340};
        // In the old layout an event has a single target, so each entry starts with its own cell
        // as the chosen one and the loop below moves it where the file says so.
        for (int i = 0; i < count; ++i)
            for (int event = 0; event < kRolloverEventCount; ++event)
                m_cells[std::size_t(i)]->Java().Entry(event).ResetTargets(count, i);
        for (int i = 0; i < records; ++i) {
            const OldRolloverCellRecord& record = contents.oldRecords[std::size_t(i)];
            ApplyOldSliceCellRecord(i, record.cell);
            // Old records hold three events, so event 3 stays as the reset left it.
            for (int event = 0; event < 3; ++event) {
                const OldRolloverEventBlock& block = record.events[event];
                CRolloverState& entry = m_cells[std::size_t(i)]->Java().Entry(event);
                takeStatePath(entry, event, block.statePath, sizeof(block.statePath), 250, 260);
                // A target outside the table leaves the entry on its own cell, and its target
                // picture is not loaded.
                if (block.target < 0 || block.target >= count) continue;
                // The own cell must be cleared before the stored target is set: when both are the
                // same cell, the opposite order would remove the flag just set.
                entry.SetTargetFlag(i, 0);
                entry.SetTargetFlag(block.target, 1);
                entry.m_chosenTarget = block.target;
                if (!takeTargetImage(entry, block.target, block.targetImagePath, kOldTargetSteps))
                    return finish(FALSE);
            }
        }
    }

    // The state images of the four events, built as in the all-cells scope.
    const int savedEvent = qlm::CurrentRolloverEvent();
    // LoadStateImage takes no arguments, so the event and the scope reach it through shared state.
    // Both are saved here and put back after the loop.
    const int savedMulti = m_multiCellRollover;
    m_multiCellRollover = 1;
    for (int event = 0; event < kRolloverEventCount; ++event) {
        qlm::SetCurrentRolloverEvent(event);
        const CCell* cell = GetCell(m_currentCell);
        // Entries that already have their own image are left alone, so it is not loaded twice.
        if (cell && !cell->Java().Entry(event).GetOwnImage()) LoadStateImage();
    }
    // Restored before finish, so the bars and the view are refreshed for the event chosen by the
    // file and not for the last one in the loop.
    qlm::SetCurrentRolloverEvent(savedEvent);
    m_multiCellRollover = savedMulti;
    return finish(TRUE);
}
