/*
 * Edits a frame's transparency in two byte buffers of equal size: m_working takes every edit, and
 * ApplyMask derives m_display from it for the panes and for writing to frames. Enter fills both
 * from the source image, and Leave empties them. Page commands change m_working, then run
 * ApplyMask, Commit and Reoptimize in that order, because Commit writes whatever m_display holds
 * at that moment. The tool calls ApplyMask for each painted point but commits once, when the
 * button is released. A byte of 255 is opaque and lower values are more transparent.
 */
#include "mask_mode.h"

#include "base_image.h"
#include "command_ids.h"
#include "dlg_optimizer.h"
#include "doc_host.h"
#include "image_pane.h"
#include "message.h"
#include "q32base.h"
#include "q32sel.h"
#include "qlmcvt.h"
#include "slicer_doc.h"
#include "tool_cursors.h"
#include "ui_settings.h"
#include "undo_manager.h"
#include "wait_cursor.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

CMaskMode* s_maskMode = nullptr;
// Borrowed pointer that nothing here deletes, so a dialog must stay alive while it is registered.
IRepeatMaskDialog* s_repeatDialog = nullptr;

constexpr int kModule = 40027;
constexpr int kSubApply = 200;
constexpr int kSubCommit = 300;
constexpr int kSubPaint = 400;
constexpr int kSubRepeat = 500;
constexpr UINT kNoMaskMemory = 20013;
constexpr BYTE kOpaque = 255;
constexpr int kCursorAdd = 144;

void Message(UINT id, int sub, int step) {
    ShowMessageBox(qlm::DocHost().MainWindow(), id, 0, 0, kModule, sub, step, FALSE);
}

// An empty mask counts as opaque, since all_of is true on an empty range.
bool AllOpaque(const std::vector<BYTE>& mask) {
    return std::all_of(mask.begin(), mask.end(), [](BYTE v) { return v == kOpaque; });
}

// Converts the mask to 1 bit with the method and expands it back to 0 and
// 255.
bool Dither(std::vector<BYTE>& mask, int width, int height, DWORD method) {
    qlm::ScopedBuf grey, mono;
    if (!buf32Alloc(grey.Out(), 8, width, height, kBufKindPlain, nullptr) ||
        !buf32MergeMem(grey.Get(), 0, 0, mask.data(), width, height))
        return false;
    CvtMonoOptions options;
    options.method = method;
    if (!cvt32BufType(2, 0, kCvtTypeGrey, kCvtTypeMono, grey.Get(), mono.Out(), options, 0, 0, 0,
                      0))
        return false;
    std::vector<BYTE> row(Buf32RowBytes(1, width));
    for (int y = 0; y < height; ++y) {
        // A failure here leaves the rows above already overwritten, so the caller must restore the
        // mask when the result is false.
        if (!buf32Line(mono.Get(), y, kLineOut, row.data()))
            return false;
        BYTE* out = mask.data() + std::size_t(y) * std::size_t(width);
        // The leftmost pixel sits in the top bit of its byte: x = 10 reads byte 1 and shifts it
        // right by 7 - 2 = 5.
        for (int x = 0; x < width; ++x)
            out[x] = (row[std::size_t(x) / 8] >> (7 - x % 8)) & 1 ? kOpaque : 0;
    }
    return true;
}

} // namespace

IRepeatMaskDialog* SetRepeatMaskDialog(IRepeatMaskDialog* dialog) {
    IRepeatMaskDialog* previous = s_repeatDialog;
    s_repeatDialog = dialog;
    return previous;
}

// CMaskMode --------------------------------------------------------------------------

CMaskMode::CMaskMode(CDlgOptimizer* pane) : CSourceOptMode(pane) { s_maskMode = this; }

CMaskMode::~CMaskMode() {
    // If a second mode was built before this one goes, the pointer already names the newer one and
    // must survive.
    if (s_maskMode == this)
        s_maskMode = nullptr;
}

CMaskMode* CMaskMode::GetInstance() { return s_maskMode; }

// Leaves m_on, m_adjust, m_maskPath and m_committed alone. A successful Enter sets the first two
// again.
void CMaskMode::Release() {
    ReleaseSource();
    m_original.clear();
    m_layers.clear();
    m_display.clear();
    m_working.clear();
    m_dirty = false;
}

BOOL CMaskMode::Enter() {
    Release();
    CLMEArea* area = nullptr;
    if (!LoadSource(kModule, false, &area))
        return FALSE;
    WaitCursor wait;
    const std::size_t pixels = std::size_t(m_width) * std::size_t(m_height);
    // Leaves the output empty when there is no record, no bytes, or a size other than the
    // source's. ResetMask and UseLayerMask rely on empty meaning that no mask exists. The size
    // test comes before CropPart because the crop works in the source's dimensions.
    auto copyOf = [&](int index, std::vector<BYTE>* out) {
        std::unique_ptr<CNamedMask> record(m_source->MakeOriginalMasks(index, m_frame));
        if (record && record->Bytes() && record->Width() == m_sourceWidth &&
            record->Height() == m_sourceHeight)
            CropPart(record->Bytes(), 1, out);
    };
    try {
        copyOf(0, &m_original);
        m_layers.resize(std::size_t(m_source->GetNamedMaskCount()));
        // MakeOriginalMasks takes 0 for the frame's own mask, so layer i is asked for as i + 1,
        // while GetNamedMask in GetLayerMaskName takes i itself.
        for (int i = 0; i < int(m_layers.size()); ++i)
            copyOf(i + 1, &m_layers[std::size_t(i)]);
        // A frame that has a mask starts with transparency on. Otherwise the working mask is
        // filled with 255, so later edits still find a buffer of the right size.
        if (const BYTE* current = m_source->GetMaskBytes(m_frame)) {
            CropPart(current, 1, &m_working);
            m_on = true;
        } else {
            m_working.assign(pixels, kOpaque);
            m_on = false;
        }
        // A plain copy is enough because m_adjust is set to none below.
        m_display = m_working;
    } catch (const std::bad_alloc&) {
        // Some buffers may be filled by now, so all are released and the mode is left not entered.
        ReportError(kNoMaskMemory, kModule, 100, 5);
        Release();
        return FALSE;
    }
    m_adjust = kMaskAdjustNone;
    return TRUE;
}

BOOL CMaskMode::Leave() {
    // The document's images are rebuilt once on leaving rather than at each commit. Clearing the
    // flag afterwards keeps a later visit without commits from rebuilding them again.
    if (m_committed) {
        if (CQSlicerDoc* doc = Document()) {
            doc->MakeFrameImage();
            doc->BuildWorkImage();
        }
    }
    m_committed = false;
    Release();
    return TRUE;
}

BOOL CMaskMode::IsToolAllowed(int tool) const {
    if (COptMode::IsToolAllowed(tool))
        return TRUE;
    return IsReady() && m_on &&
           (tool == int(kCmdToolEraseTransparent) || tool == int(kCmdToolAddTransparent));
}

BOOL CMaskMode::PaintTransparency(BOOL adding, int x, int y) {
    // The range check also guards the index computed next, which is used for both m_working and
    // m_pixels.
    if (!IsReady() || !m_on || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return FALSE;
    const std::size_t at = std::size_t(y) * std::size_t(m_width) + std::size_t(x);
    // The fade is a percentage held to 10 to 100: 40 gives 255 - 102 = 153, 100 gives 0 and 10
    // gives 230. Adding therefore cannot produce 255, the value that erasing writes.
    const int fade = int(std::clamp<LONG>(UiSettings.maskFade, 10, 100));
    const BYTE target = adding ? BYTE(255 - fade * 255 / 100) : kOpaque;
    // Only the pixel under the pointer is tested. During a drag this skips a new fill while the
    // pointer stays inside an area already painted.
    if (m_working[at] == target)
        return FALSE;
    if (UiFlags & kUiMaskNearColours) {
        Sel32Mask selection;
        const int tolerance = int(std::clamp<LONG>(UiSettings.maskNearTolerance, 0, 255));
        // The pixels are packed three bytes each with no row padding, hence a stride of m_width *
        // 3.
        if (!sel32MagicWandMakeMask(m_pixels.data(), m_width, m_height, LONG(m_width) * 3,
                                    POINT{x, y}, tolerance, &selection)) {
            Message(kNoMaskMemory, kSubPaint, 1);
            return FALSE;
        }
        const RECT& r = selection.rect;
        if (selection.bits.empty())
            return FALSE;
        const int sw = r.right - r.left;
        // The selection's bytes are counted from its own rectangle, not from the image. With left
        // 5, top 2 and right 9 a row is 4 wide, so pixel (6, 3) is at 1 * 4 + 1 = 5. The loops are
        // also cut to the image so that m_working is not indexed outside its bounds.
        for (int sy = std::max<LONG>(r.top, 0); sy < std::min<LONG>(r.bottom, m_height); ++sy)
            for (int sx = std::max<LONG>(r.left, 0); sx < std::min<LONG>(r.right, m_width); ++sx)
                if (selection.bits[std::size_t(sy - r.top) * std::size_t(sw) +
                                   std::size_t(sx - r.left)])
                    m_working[std::size_t(sy) * std::size_t(m_width) + std::size_t(sx)] = target;
    } else {
        // Without near colours every pixel of exactly this colour changes, wherever it lies in the
        // part and whether or not it touches the one clicked.
        const BYTE* seed = &m_pixels[at * 3];
        const BYTE r = seed[0], g = seed[1], b = seed[2];
        const std::size_t count = m_working.size();
        for (std::size_t i = 0; i < count; ++i) {
            const BYTE* p = &m_pixels[i * 3];
            if (p[0] == r && p[1] == g && p[2] == b)
                m_working[i] = target;
        }
    }
    ApplyMask();
    // Marks the edit as not yet in the frame. OnLButtonUp reads this to decide whether the stroke
    // needs a commit.
    m_dirty = true;
    return TRUE;
}

// Starts from m_working each time, so adjustments never pile up and going back to no adjustment
// restores the painted values.
void CMaskMode::ApplyMask() {
    if (m_on || GetToolCount() == 0) {
        m_display = m_working;
        // Values up to and including the threshold become fully transparent: at 100, a value of
        // 100 turns to 0 and 101 stays. Zero switches the step off, and the limit of 254 keeps
        // opaque pixels opaque.
        const int threshold = int(std::clamp<LONG>(UiSettings.maskAdjustment, 0, 254));
        if (m_adjust == kMaskAdjustThreshold && threshold > 0) {
            for (BYTE& v : m_display)
                if (v <= threshold)
                    v = 0;
        } else if ((m_adjust == kMaskAdjustPattern || m_adjust == kMaskAdjustDiffusion) &&
                   !m_display.empty()) {
            bool done = false;
            try {
                done = Dither(m_display, m_width, m_height, m_adjust == kMaskAdjustPattern ? 1 : 2);
            } catch (const std::bad_alloc&) {
            }
            // Dither may have changed some rows before it failed, so the unadjusted mask is copied
            // again. The edit goes on without the dithering.
            if (!done) {
                Message(kNoMaskMemory, kSubApply, 2);
                m_display = m_working;
            }
        }
        for (int i = 0; i < GetToolCount(); ++i) {
            // The tool list may hold other kinds of tool. Their panes still receive the mask, but
            // only a transparency tool has an off state to clear.
            if (auto* tool = dynamic_cast<CTransparencyTool*>(GetTool(i)))
                tool->SetOff(false);
            if (CImagePane* pane = GetTool(i)->GetPane())
                pane->SetMask(GetDisplayMask());
        }
        return;
    }
    // With transparency off, m_display keeps its last content. SetColorTransparency depends on
    // this when it compares the mask before and after.
    CPaneTool* first = GetTool(0);
    if (auto* tool = dynamic_cast<CTransparencyTool*>(first))
        tool->SetOff(true);
    if (CImagePane* pane = first ? first->GetPane() : nullptr)
        pane->SetMask(nullptr);
}

bool CMaskMode::WriteFrameMask(int frame) {
    BYTE* bytes = m_source->GetMaskBytes(frame);
    if (!bytes)
        bytes = m_source->CreateFrameMask(frame);
    if (!bytes)
        return false;
    // Pastes only the part being edited, so when the source is cut the frame's other mask bytes
    // are left to PastePart's surroundings. CommitFrameMask must follow the paste, as it announces
    // the finished bytes.
    PastePart(m_display.data(), 1, bytes);
    m_source->CommitFrameMask(frame);
    return true;
}

// Transparency off for the part: the whole frame's mask goes when the part is
// all of it or nothing else of it is transparent; else the part turns opaque.
void CMaskMode::ClearFrameMask(int frame) {
    BYTE* bytes = IsCut() ? m_source->GetMaskBytes(frame) : nullptr;
    if (bytes) {
        // Only the size of m_display is used here, not its values.
        const std::vector<BYTE> opaque(m_display.size(), kOpaque);
        PastePart(opaque.data(), 1, bytes);
        const std::size_t n = std::size_t(m_sourceWidth) * std::size_t(m_sourceHeight);
        // The test runs over the whole frame after the paste, so a byte other than 255 found here
        // belongs to the area outside the part.
        if (!std::all_of(bytes, bytes + n, [](BYTE v) { return v == kOpaque; })) {
            m_source->CommitFrameMask(frame);
            return;
        }
    }
    m_source->ClearFrameMask(frame);
}

BOOL CMaskMode::Commit() {
    CQSlicerDoc* doc = Document();
    if (!IsReady() || !doc)
        return FALSE;
    // The undo record has to be taken before the frame's mask changes. If writing fails it is
    // discarded, so no undo step stands for an edit that did not happen.
    RecordUndo(kUndoTransparency);
    if (m_on) {
        if (!WriteFrameMask(m_frame)) {
            Message(kNoMaskMemory, kSubCommit, 1);
            DiscardUndo();
            return FALSE;
        }
    } else {
        ClearFrameMask(m_frame);
    }
    doc->OnImageChanged(m_source);
    m_dirty = false;
    doc->SetModifiedFlag(TRUE);
    // Tells Leave that the document's images must be rebuilt.
    m_committed = true;
    return TRUE;
}

void CMaskMode::Reoptimize() {
    if (m_pane)
        m_pane->ReoptimizeAll();
}

void CMaskMode::ApplyAndCommit() {
    ApplyMask();
    // A failed commit changed nothing to optimise, so the costly new run is skipped.
    if (Commit())
        Reoptimize();
}

void CMaskMode::InvertMask() {
    if (!IsReady())
        return;
    // Partial values are mirrored too: 153 becomes 102. A second inversion restores the first mask
    // exactly.
    for (BYTE& v : m_working)
        v = BYTE(255 - v);
    ApplyAndCommit();
}

void CMaskMode::SetAdjustMode(int mode) {
    if (!IsReady() || mode == m_adjust)
        return;
    // Values out of range are pulled to the nearest mode, so 7 selects diffusion.
    m_adjust = std::clamp(mode, int(kMaskAdjustNone), int(kMaskAdjustDiffusion));
    ApplyAndCommit();
}

void CMaskMode::ResetMask() {
    if (!IsReady() || !m_on)
        return;
    // An empty m_original means no usable original mask was found on entry, so resetting means
    // fully opaque.
    if (m_original.empty())
        std::fill(m_working.begin(), m_working.end(), kOpaque);
    else
        m_working = m_original;
    ApplyAndCommit();
}

void CMaskMode::UseLayerMask(int index) {
    if (!IsReady() || index < 0 || index >= GetLayerMaskCount() ||
        m_layers[std::size_t(index)].empty())
        return;
    m_working = m_layers[std::size_t(index)];
    ApplyAndCommit();
}

std::string CMaskMode::GetLayerMaskName(int index) const {
    if (index < 0 || index >= GetLayerMaskCount() || m_layers[std::size_t(index)].empty() ||
        !m_source)
        return {};
    const CNamedMask* mask = m_source->GetNamedMask(index);
    return mask ? mask->m_name : std::string();
}

BOOL CMaskMode::LoadMaskFromFile(const char* path) {
    if (!IsReady())
        return FALSE;
    // Loading into a separate buffer keeps the working mask and the remembered paths as they were
    // when the file cannot be read.
    std::vector<BYTE> loaded;
    int w = 0, h = 0;
    {
        WaitCursor wait;
        if (LoadFileMask(path, m_width, m_height, true, &loaded, &w, &h) != 0)
            return FALSE;
    }
    m_working.swap(loaded);
    m_maskPath = path;
    MaskFilePath = path;
    ApplyAndCommit();
    return TRUE;
}

void CMaskMode::Rebuild() {
    if (!IsReady())
        return;
    // ApplyMask reads the threshold setting afresh, so this carries a changed setting into the
    // frame without any new painting.
    ApplyMask();
    m_dirty = true;
    if (Commit())
        Reoptimize();
}

void CMaskMode::SetColorTransparency(BOOL on) {
    const bool wanted = on ? true : false;
    if (!IsReady() || wanted == m_on)
        return;
    const bool before = AllOpaque(m_display);
    m_on = wanted;
    ApplyMask();
    // If the display mask is opaque both before and after the switch, the frame looks the same
    // either way. The commit, undo step and new optimisation are then skipped and only the panel
    // is refreshed.
    if (before && AllOpaque(m_display)) {
        if (m_pane)
            m_pane->RefreshOptiPanel();
        return;
    }
    m_dirty = true;
    if (Commit())
        Reoptimize();
}

void CMaskMode::RepeatMask() {
    CQSlicerDoc* doc = Document();
    if (!IsReady() || !doc || !s_repeatDialog)
        return;
    const int count = m_source->GetFrameCount();
    std::vector<int> frames;
    if (!s_repeatDialog->Run(count, m_frame, &frames))
        return;
    // One undo record covers all the chosen frames, so they are undone together.
    RecordUndo(kUndoTransparency);
    for (int frame : frames) {
        // The dialog's numbers are not relied on: those out of range are skipped, as is the frame
        // being edited.
        if (frame < 0 || frame >= count || frame == m_frame)
            continue;
        if (!m_on) {
            ClearFrameMask(frame);
        } else if (!WriteFrameMask(frame)) {
            Message(kNoMaskMemory, kSubRepeat, 1);
            DiscardUndo();
            return;
        }
    }
    doc->OnImageChanged(m_source);
    m_dirty = false;
    doc->SetModifiedFlag(TRUE);
    Reoptimize();
    m_committed = true;
}

// CTransparencyTool -------------------------------------------------------------------

CMaskMode* CTransparencyTool::Mode() const { return dynamic_cast<CMaskMode*>(m_mode); }

int CTransparencyTool::ToolId() const {
    IPaneOwner* owner = m_pane ? m_pane->GetOwner() : nullptr;
    return GetCurrentToolId(owner ? owner->PaneDocument() : nullptr);
}


// The index is ignored because the mode holds a single frame. ApplyMask comes after SetImage, to
// give the pane its mask and to bring m_off up to date.
void CTransparencyTool::SetFrame(int) {
    CMaskMode* mode = Mode();
    if (!m_pane || !mode)
        return;
    m_pane->SetImage(mode->GetWidth(), mode->GetHeight(), mode->GetPixels(), mode->GetBackdrop(),
                     nullptr);
    mode->ApplyMask();
}

BOOL CTransparencyTool::OnSetCursor(const QPoint& point) {
    if (!m_pane)
        return FALSE;
    const int tool = ToolId();
    const bool painting =
        tool == int(kCmdToolAddTransparent) || tool == int(kCmdToolEraseTransparent);
    // The select tool is handled here as well, so that it shows the colour under the pointer.
    // Other tools use the base behaviour.
    if (!painting && tool != int(kCmdToolSelect))
        return CPaneTool::OnSetCursor(point);
    CMaskMode* mode = Mode();
    if (m_off || !mode || !mode->IsReady() || !InImageClientRect(*m_pane, point)) {
        ShowStatus(-1, POINT{});
        m_pane->SetPaneCursor(0);
        return FALSE;
    }
    POINT p{point.x(), point.y()};
    m_pane->ClientPointToImage(&p);
    if (tool == int(kCmdToolAddTransparent)) {
        m_pane->SetPaneCursor(kCursorAdd);
    } else {
        m_pane->SetPaneCursor(tool == int(kCmdToolEraseTransparent) ? qlm::kCursorErase : 0);
    }
    ShowStatus(mode->GetPixelColour(p), p);
    return TRUE;
}

// Uses m_pane and Mode() without a null test. OnLButtonDown checks both before it starts a stroke.
void CTransparencyTool::PaintAt(const QPoint& point) {
    POINT p{point.x(), point.y()};
    m_pane->ClientPointToImage(&p);
    m_last = p;
    if (Mode()->PaintTransparency(ToolId() == int(kCmdToolAddTransparent), int(p.x), int(p.y)))
        m_pane->update();
}

void CTransparencyTool::OnLButtonDown(UINT flags, const QPoint& point) {
    if (!m_pane)
        return;
    const int tool = ToolId();
    if (tool != int(kCmdToolAddTransparent) && tool != int(kCmdToolEraseTransparent)) {
        CPaneTool::OnLButtonDown(flags, point);
        return;
    }
    if (m_pane->IsEmpty() || m_off || !Mode() || !InImageClientRect(*m_pane, point))
        return;
    // Painting on the press makes a click without movement count.
    PaintAt(point);
    m_painting = true;
    m_pane->Capture(true);
    m_pane->grabMouse();
}

void CTransparencyTool::OnMouseMove(UINT flags, const QPoint& point) {
    if (!m_pane)
        return;
    if (!m_painting) {
        CPaneTool::OnMouseMove(flags, point);
        return;
    }
    // The capture was lost during the drag, so the stroke ends without a commit. Its pixels stay
    // in the working mask.
    if (!m_pane->HasCapture()) {
        m_painting = false;
        m_pane->releaseMouse();
        return;
    }
    // Points outside the image are skipped but do not end the stroke, which resumes when the
    // pointer returns.
    if (InImageClientRect(*m_pane, point))
        PaintAt(point);
}

void CTransparencyTool::OnLButtonUp(UINT flags, const QPoint& point) {
    if (!m_pane)
        return;
    if (!m_painting) {
        CPaneTool::OnLButtonUp(flags, point);
        return;
    }
    m_painting = false;
    m_pane->Capture(false);
    m_pane->releaseMouse();
    CMaskMode* mode = Mode();
    // Committing here makes a whole drag one undo step and one optimisation. A stroke that changed
    // nothing leaves the mode clean and commits nothing.
    if (mode && mode->IsDirty() && mode->Commit())
        mode->Reoptimize();
}
