/*
 * Runs the toolbar that shows and edits the palette of an indexed-colour image. SetPalette copies
 * the entries into m_source; BuildDisplayPalette derives the sorted m_display and the GDI palette
 * from them, and Refresh hands these to the grid and updates the buttons. Control events arrive at
 * the content widget, go on to OnControlNotify and from there to the grid, the file functions or
 * the sort menu. They are ignored until InitBar has finished. The work colour lives in UiSettings
 * and is shared by the colour well, Add and Replace.
 */
#include "palette_bar.h"

#include "afx_prompts.h"
#include "cell_opti.h"
#include "cmd_ui.h"
#include "color_wnd.h"
#include "command_ids.h"
#include "control_command.h"
#include "files.h"
#include "frame_pixels.h"
#include "frame_wnd.h"
#include "icon_button.h"
#include "indexed_option_page.h"
#include "message.h"
#include "palette_file.h"
#include "palette_grid.h"
#include "panel_controls.h"
#include "q32base.h"
#include "slicer_doc.h"
#include "ui_settings.h"
#include "wait_cursor.h"
#include "widget_services.h"
#include "window_service.h"
#include "window_utils.h"

#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

using qlm::panels::FindControl;
using qlm::panels::TextOr;
using qlm::panels::ToQ;
using qlm::panels::WithId;

namespace {

constexpr COLORREF kMaskColour = RGB(192, 192, 192);
constexpr int kPaletteFolderKind = 15;
constexpr UINT kMsgPaletteNotSaved = 20024;
constexpr int kSortSubMenu = 8;

// The bar's content: the controls' commands go to the bar.
class BarContent final : public QWidget {
public:
    explicit BarContent(CDlgOptPal* bar) : m_bar(bar) {}

protected:
    // Command events from the controls stop here and are handed to the bar; all other custom
    // events keep Qt's handling.
    void customEvent(QEvent* event) override {
        if (const qlm::CommandEvent* command = qlm::AsCommand(event)) {
            m_bar->OnControlNotify(command->Id(), command->Code(), command->Control());
            event->accept();
            return;
        }
        QWidget::customEvent(event);
    }

private:
    CDlgOptPal* m_bar;
};

// The icon buttons: image list (0 bitmap 270, 1 bitmap 272), image, tool tip.
struct PaletteButton {
    int id, list, image;
    UINT tip;
    const char* fallback;
};
// The order of the rows is the order on the bar, two buttons to a line. InitBar and UpdateControls
// rely on these ids being CIconButton controls.
constexpr PaletteButton kButtons[] = {
    {CDlgOptPal::kLock, 0, 1, 9706, "锁定颜色"},
    {CDlgOptPal::kSave, 1, 0, 9705, "保存调色板"},
    {CDlgOptPal::kReplace, 0, 0, 9708, "以工作颜色替换当前色格"},
    {CDlgOptPal::kLoad, 1, 1, 9716, "从文件载入调色板"},
    {CDlgOptPal::kWebSnap, 0, 2, 9710, "吸附至网络安全颜色"},
    {CDlgOptPal::kGradient, 0, 5, 9713, "创建渐变调色板"},
    {CDlgOptPal::kAdd, 0, 3, 9711, "添加工作颜色至调色板"},
    {CDlgOptPal::kSort, 0, 6, 9714, "排列调色板颜色"},
    {CDlgOptPal::kDelete, 0, 4, 9712, "删除颜色"},
    {CDlgOptPal::kRemoveRules, 0, 7, 9717, "移除锁定及编辑的颜色"},
};

// The sort keys of a mode, each compared larger first.
std::array<LONG, 3> SortKeys(COLORREF c, int mode) {
    // The arrays are compared element by element, so later keys only break ties: by red, (200, 10,
    // 0) comes before (200, 5, 255) because 10 is larger than 5.
    const LONG r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    // Relies on the red, green and blue modes being numbered no higher than kSortBlue and the HSV
    // modes above it.
    if (mode <= kSortBlue) {
        if (mode == kSortRed) return {r, g, b};
        if (mode == kSortGreen) return {g, b, r};
        return {b, r, g};
    }
    LONG hsv[3] = {};
    ConvertColorSpace(hsv, c);
    // An undefined hue counts as 0. As larger keys come first, such colours end up last in a hue
    // sort, together with those whose hue really is 0.
    const LONG hue = (hsv[0] & 0xFFFF) == kHueUndefined ? 0 : (hsv[0] & 0xFFFF);
    const LONG s = hsv[1] & 0xFF, v = hsv[2] & 0xFF;
    if (mode == kSortHue) return {hue, s, v};
    if (mode == kSortSaturation) return {s, v, hue};
    return {v, hue, s};
}

} // namespace

// If the conversion fails, the result is an undefined hue with zero saturation and value, so
// callers always get usable numbers.
void ConvertColorSpace(LONG out[3], COLORREF colour) {
    const LONG rgb[3] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    if (!i32ColorspaceConvert(rgb, out, kColorspaceRgb, kColorspaceHsv))
        out[0] = kHueUndefined, out[1] = 0, out[2] = 0;
}

// Sorts in place, largest key first. Modes outside the range, kSortNone among them, and lists of
// fewer than two entries are left as they are.
void SortPaletteEntries(std::vector<COLORREF>* entries, int mode, bool transparentLast,
                        const std::vector<unsigned>* counts) {
    if (mode < kSortRed || mode > kSortPopularity || entries->size() < 2) return;
    // The transparent entry stays in last place, because its index is kept as a position and must
    // still fit after sorting.
    const auto end = entries->end() - (transparentLast ? 1 : 0);
    if (mode != kSortPopularity) {
        // A stable sort keeps entries with equal keys in their source order, so the same palette
        // is always shown the same way.
        std::stable_sort(entries->begin(), end, [mode](COLORREF a, COLORREF b) {
            return SortKeys(a, mode) > SortKeys(b, mode);
        });
        return;
    }
    // Counts belong to entries by position, so a missing list or one of another length cannot be
    // used and the order stays.
    if (!counts || counts->size() != entries->size()) return;
    // Each count is paired with its colour before sorting so that they move together. Entries A,
    // B, C with counts 5, 9, 9 become B, C, A.
    std::vector<std::pair<unsigned, COLORREF>> ranked;
    for (auto it = entries->begin(); it != end; ++it)
        ranked.emplace_back((*counts)[std::size_t(it - entries->begin())], *it);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // With a transparent entry, ranked is one shorter than entries, so the last one is not
    // overwritten.
    for (std::size_t i = 0; i < ranked.size(); ++i) (*entries)[i] = ranked[i].second;
}

// Returns the number of pixels for each entry over all frames, by position. Without an image the
// result is empty, which makes SortPaletteEntries keep the order.
std::vector<unsigned> CountEntryUse(const CQAikImage* image, const std::vector<COLORREF>& entries) {
    if (!image) return {};
    std::map<COLORREF, std::size_t> first;
    // Runs backwards so that the lowest index wins for a repeated colour: in red, blue, red every
    // red pixel counts for entry 0 and entry 2 stays at 0.
    for (std::size_t i = entries.size(); i-- > 0;) first[entries[i] & 0xFFFFFF] = i;
    std::vector<unsigned> counts(entries.size(), 0);
    for (int f = 0; f < image->GetFrameCount(); ++f) {
        const ImageFrame* frame = image->GetFrame(f);
        if (!frame) continue;
        BUF32INFO info;
        // A frame whose buffer cannot be queried, or whose buffer size differs from the frame's,
        // is not counted.
        if (!buf32GetInfo(frame->buffer, &info) || int(info.width) != frame->width ||
            int(info.height) != frame->height)
            continue;
        VisitPixels(*frame, [&](std::size_t, COLORREF colour) {
            // Only exact matches count; pixels of a colour outside the palette are passed over.
            const auto it = first.find(colour);
            if (it != first.end()) ++counts[it->second];
            return false;
        });
    }
    return counts;
}

// RGB(255, 128, 0) gives "(255, 128, 0) #FF8000". The hex part is built channel by channel because
// a COLORREF keeps red in its lowest byte.
std::string ColorInfoText(COLORREF c) {
    char text[64];
    std::snprintf(text, sizeof text, "(%d, %d, %d) #%02X%02X%02X", GetRValue(c), GetGValue(c),
                  GetBValue(c), GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// Returns -1 for an empty list. Among equally near entries the first wins, and an exact match ends
// the search.
int NearestEntry(const std::vector<COLORREF>& entries, COLORREF colour) {
    int found = -1, best = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int d = ColorDistance2(entries[i], colour);
        if (found < 0 || d < best) found = int(i), best = d;
        if (d == 0) break;
    }
    return found;
}

// CDlgOptPal ---------------------------------------------------------------------------------

CDlgOptPal::CDlgOptPal(CFrameWnd* owner) : CDialogBar(owner) { BuildContent(); }

// The bar owns the GDI palette made in BuildDisplayPalette; the grid is only given its handle.
CDlgOptPal::~CDlgOptPal() {
    if (m_palette) DeleteObject(m_palette);
}

void CDlgOptPal::BuildContent() {
    auto* content = new BarContent(this);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);

    // The grid takes the width the bar has (at least 5-pixel cells), with
    // the read-outs below it; the bar stays narrow enough to sit beside the
    // property bar.
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    auto* cells = new QGridLayout;
    cells->setContentsMargins(0, 0, 0, 0);
    m_grid = new CPaletteGrid(content);
    // At 26 cells across, the width runs from 26 * 5 + 8 = 138 to 26 * 16 + 8 = 424 pixels.
    m_grid->setMinimumSize(26 * 5 + 8, 102);
    m_grid->setMaximumSize(26 * 16 + 8, 102);
    m_grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* none = WithId(new QLabel(ToQ(TextOr(kNoPalette, "调色板仅可用于索引色图像")), content),
                        kNoPalette);
    none->setAlignment(Qt::AlignCenter);
    none->setWordWrap(true);
    none->setMinimumSize(m_grid->minimumSize());
    // The notice shares the grid's layout cell. Its text must not widen the bar, and with the same
    // height and minimum size the bar keeps its shape when the two are swapped.
    none->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    none->setFixedHeight(102);
    cells->addWidget(m_grid, 0, 0);
    cells->addWidget(none, 0, 0);
    left->addLayout(cells);
    // The count and index share the first row and the colour has the second,
    // each value as wide as its widest text, so a narrow bar shows them whole.
    auto* texts = new QGridLayout;
    texts->setHorizontalSpacing(3);
    texts->setVerticalSpacing(0);
    const struct {
        const char* caption;
        int id;
        const char* widest;
    } readouts[] = {{"合计:", kCountText, "256"},
                    {"索引:", kIndexText, "255"},
                    {"(R,G,B):", kColourText, "(255, 255, 255) #FFFFFF"}};
    int column = 0;
    for (const auto& r : readouts) {
        // Count and index fill columns 0 to 3 of the first line. The colour starts again at column
        // 0, and its value spans columns 1 to 3.
        const int line = r.id == kColourText ? 1 : 0;
        if (line == 1) column = 0;
        texts->addWidget(new QLabel(QString::fromUtf8(r.caption), content), line, column++);
        auto* value = WithId(new QLabel(content), r.id);
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QString::fromUtf8(r.widest)));
        texts->addWidget(value, line, column++, 1, line == 1 ? 3 : 1);
    }
    texts->setColumnStretch(3, 1);
    left->addLayout(texts);
    row->addLayout(left, 1);

    auto* buttons = new QGridLayout;
    buttons->setSpacing(1);
    int i = 0;
    for (const PaletteButton& entry : kButtons) {
        buttons->addWidget(new CIconButton(content, entry.id), i / 2, i % 2);
        ++i;
    }
    m_well = new CWorkColorWnd(content, kWorkColour);
    m_well->setFixedSize(40, 18);
    // Ten buttons fill rows 0 to 4, so the well gets row 5 across both columns, and the stretch in
    // row 6 pushes everything up.
    buttons->addWidget(m_well, i / 2, 0, 1, 2);
    buttons->setRowStretch(i / 2 + 1, 1);
    row->addLayout(buttons);
    Create(content, kBarPalette, kBarPalette);
    // The grid reports to the content, whose customEvent passes the notifications to
    // OnControlNotify.
    m_grid->SetNotifyTarget(content);
    InstallContextHelp(content, kBarPalette);
}

// Stores whether the bar is shown in the UI settings. Nothing is stored while the frame is hidden
// or minimized, without an image or in preview, so a bar that disappears in those states keeps its
// earlier setting.
void CDlgOptPal::RememberVisibility() {
    CFrameWnd* frame = GetOwnerFrame();
    CQSlicerDoc* doc = CQSlicerDoc::GetActive();
    if (!frame || !frame->isVisible() || frame->isMinimized() || !doc || !doc->HasImage() ||
        doc->GetWorkMode() == kWorkModePreview)
        return;
    DWORD& flags = *GetUiSettingsFlags();
    // A floating bar is a window of its own, so its own visibility counts as well as its state
    // within the frame.
    if (isVisibleTo(frame) || (isFloating() && isVisible())) flags |= kUiPaletteBar;
    else flags &= ~kUiPaletteBar;
}

void CDlgOptPal::showEvent(QShowEvent* event) {
    CDialogBar::showEvent(event);
    // Spontaneous events come from the window system, for example on minimizing, and are not a
    // choice to show or hide the bar.
    if (!event->spontaneous()) RememberVisibility();
}

void CDlgOptPal::hideEvent(QHideEvent* event) {
    CDialogBar::hideEvent(event);
    if (!event->spontaneous()) RememberVisibility();
}

// Loads the images and makes the bar live. Image lists that exist are kept, so a repeated call
// does not load them again; if loading fails it returns before m_notify is set.
BOOL CDlgOptPal::InitBar() {
    m_grid->SetFlags(CPaletteGrid::kNotifyHover | 0x02 | CPaletteGrid::kMultiSelect |
                     CPaletteGrid::kTrackHover);
    if (!m_editImages.IsCreated() &&
        !LoadImageListFromBitmap(&m_editImages, 270, 8, kMaskColour))
        return FALSE;
    if (!m_fileImages.IsCreated() &&
        !LoadImageListFromBitmap(&m_fileImages, 272, 2, kMaskColour))
        return FALSE;
    for (const PaletteButton& entry : kButtons) {
        auto* button = static_cast<CIconButton*>(Control(entry.id));
        button->SetImage(entry.list ? &m_fileImages : &m_editImages, entry.image, TRUE);
        button->setToolTip(ToQ(TextOr(entry.tip, entry.fallback)));
    }
    m_well->SetColor(COLORREF(UiSettings.paletteWorkColor) & 0xFFFFFF, TRUE);
    Refresh();
    // Set last, so that notifications sent by the controls during the setup are dropped by
    // OnControlNotify.
    m_notify = 1;
    return TRUE;
}

// The bar and its grid must work on the same pane, so it is always set for both.
void CDlgOptPal::SetPane(IOptimizerPane* pane) {
    m_pane = pane;
    m_grid->SetPane(pane);
}

QWidget* CDlgOptPal::Control(int id) const { return FindControl(GetContent(), id); }

QString CDlgOptPal::ControlText(int id) const {
    auto* label = qobject_cast<QLabel*>(Control(id));
    return label ? label->text() : QString();
}

void CDlgOptPal::SetText(int id, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(Control(id))) label->setText(text);
}

// The pane's palette ------------------------------------------------------------------------

void CDlgOptPal::SetPalette(const std::vector<COLORREF>* entries, BOOL transparent,
                            BOOL readOnly) {
    // Takes a copy, so the caller's vector need not outlive the call; null entries empty the bar.
    // The display palette must be built before Refresh, which reads it.
    m_transparent = transparent;
    m_fixed = readOnly;
    m_source = entries ? *entries : std::vector<COLORREF>();
    // The transparent colour is by convention the last entry: index 15 of 16. -1 means there is
    // none.
    m_transparentIndex = transparent && !m_source.empty() ? int(m_source.size()) - 1 : -1;
    // The lock and edit rules come from the pane's current cell; without entries, pane or cell
    // they are emptied.
    const CCellOpti* cell = entries && m_pane ? m_pane->GetCurrentCellOpti() : nullptr;
    if (cell)
        m_rules.Assign(cell->m_palEdits);
    else
        m_rules.RemoveAll();
    BuildDisplayPalette();
    Refresh();
}

void CDlgOptPal::BuildDisplayPalette() {
    // Starts from the source order each time, so switching sorting off brings the original order
    // back and sorts never build on one another.
    m_display = m_source;
    const int mode = int(UiSettings.paletteSortMode);
    std::vector<unsigned> counts;
    // Counting visits the pixels of every frame, so it is done for this mode only.
    if (mode == kSortPopularity && m_pane)
        counts = CountEntryUse(m_pane->GetCurrentFileImage(), m_display);
    SortPaletteEntries(&m_display, mode, m_transparentIndex >= 0, &counts);
    // The old handle is deleted and zeroed before the early return, so an empty palette leaves
    // none behind. The grid may still have that handle, so callers must run Refresh next.
    if (m_palette) DeleteObject(m_palette);
    m_palette = 0;
    if (m_display.empty()) return;
    LOGPALETTE log;
    for (COLORREF c : m_display)
        log.palPalEntry.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
    log.palNumEntries = WORD(m_display.size());
    m_palette = CreatePalette(&log);
}

// A hidden bar answers no even when it holds entries.
BOOL CDlgOptPal::HasPalette() { return isVisible() && !m_display.empty(); }

void CDlgOptPal::Refresh() {
    if (!m_display.empty()) {
        m_grid->SetPalette(int(m_display.size()), m_palette, &m_rules, m_transparentIndex, FALSE);
        // Positions may mean other colours after a new palette or sort, so the selection is
        // dropped.
        m_grid->Select(-1);
    } else {
        m_grid->SetPalette(0, 0, nullptr, -1, FALSE);
    }
    UpdateControls();
}

// Sets every control from the palette, the grid's selection and the read-only flag. It has to run
// after each change of one of these.
void CDlgOptPal::UpdateControls() {
    auto enable = [this](int id, bool on, bool hide = false) {
        EnableControl(Control(id), on, hide);
    };
    const int count = int(m_display.size());
    if (count <= 0) {
        // The notice and the grid stand in the same place, so one is enabled while the other is
        // disabled with the hide flag.
        enable(kNoPalette, true);
        EnableControl(m_grid, FALSE, TRUE);
        for (int id : {kCountText, kIndexText, kColourText}) SetText(id, QString());
        for (const PaletteButton& entry : kButtons) enable(entry.id, false);
        enable(kWorkColour, false);
        return;
    }
    EnableControl(Control(kNoPalette), FALSE, TRUE);
    SetText(kCountText, QString::number(count));
    ClearEntryTexts();
    enable(kSave, true);
    enable(kLoad, !m_fixed);
    enable(kSort, true);
    EnableControl(m_grid, TRUE, FALSE);
    enable(kWorkColour, true);
    m_well->SetColor(COLORREF(UiSettings.paletteWorkColor) & 0xFFFFFF, TRUE);

    const int n = m_grid->GetSelectedCount();
    const bool transparentSelected = m_grid->IsTransparentSelected();
    const CPaletteGrid::Summary summary = m_grid->GetSelectionSummary();
    // Changing entries needs a selection without the transparent entry and a palette that is not
    // read-only.
    const bool open = n > 0 && !transparentSelected && !m_fixed;
    auto* lock = static_cast<CIconButton*>(Control(kLock));
    enable(kLock, open);
    // The button looks pressed only if all selected entries are locked; a mixed selection shows it
    // raised. The tool tip then offers the opposite action. Replace works the same way with edited
    // entries.
    lock->SetCheck(open && summary.allLocked ? 1 : 0, TRUE);
    lock->setToolTip(summary.allLocked && n > 0 ? ToQ(TextOr(9707, "解锁颜色"))
                                                : ToQ(TextOr(9706, "锁定颜色")));
    auto* replace = static_cast<CIconButton*>(Control(kReplace));
    enable(kReplace, open);
    replace->SetCheck(open && summary.allEdited ? 1 : 0, TRUE);
    replace->setToolTip(summary.allEdited && n > 0
                            ? ToQ(TextOr(9709, "移除编辑的颜色"))
                            : ToQ(TextOr(9708, "以工作颜色替换当前色格")));
    enable(kWebSnap, open);
    UpdateAddButton();
    // At least three entries must remain: of 16, up to 13 can be deleted at once.
    enable(kDelete, open && count - n >= 3);
    enable(kGradient, n >= 3 && !transparentSelected && !m_fixed);
    // Depends on rules anywhere in the palette, not on the selection.
    enable(kRemoveRules, m_rules.HasRules() && !m_fixed);
}

// Add is offered only for a work colour the palette lacks. This is separate from UpdateControls
// because the work colour can change while the palette and selection stay the same.
void CDlgOptPal::UpdateAddButton() {
    const COLORREF work = COLORREF(UiSettings.paletteWorkColor) & 0xFFFFFF;
    const bool known = std::any_of(m_display.begin(), m_display.end(),
                                   [work](COLORREF c) { return (c & 0xFFFFFF) == work; });
    EnableControl(Control(kAdd), !m_display.empty() && !known && !m_fixed, FALSE);
}

// The pane's picks and hovering ---------------------------------------------------------------

void CDlgOptPal::SelectRange(int colour, int keyFlags) {
    if (!m_display.empty()) m_grid->SelectColor(COLORREF(colour), UINT(keyFlags));
}

void CDlgOptPal::SelectIndex(int colour, int) {
    // Despite the method's name the argument is a colour, which becomes the work colour. -1 means
    // none and cannot be confused with white, which is 0x00FFFFFF.
    if (m_display.empty() || colour == -1) return;
    UiSettings.paletteWorkColor = LONG(COLORREF(colour) & 0xFFFFFF);
    m_well->SetColor(COLORREF(colour) & 0xFFFFFF, TRUE);
    UpdateAddButton();
}

void CDlgOptPal::ClearEntryTexts() {
    SetText(kIndexText, QString());
    SetText(kColourText, QString());
}

void CDlgOptPal::ShowEntry(int index, COLORREF colour) {
    SetText(kIndexText, QString::number(index));
    SetText(kColourText, ToQ(ColorInfoText(colour)));
}

void CDlgOptPal::ShowColorInfo(LONG colour) {
    if (colour == -1) {
        m_grid->SetHover(-1);
        ClearEntryTexts();
        return;
    }
    // The index is that of the nearest entry, but the text shows the colour passed in: with black
    // and white entries, (10, 10, 10) shows index 0 and "(10, 10, 10) #0A0A0A".
    const int index = NearestEntry(m_display, COLORREF(colour));
    if (index < 0) return;
    m_grid->SetHover(index);
    ShowEntry(index, COLORREF(colour));
}

// Sorting --------------------------------------------------------------------------------------

void CDlgOptPal::OnSortMode(UINT id) {
    // The command ids must follow the order of the sort modes: the first id plus 2 is mode 2.
    const int mode = int(id) - int(kCmdPaletteSortFirst);
    // Choosing the current mode again does nothing, which also keeps the selection that Refresh
    // would clear.
    if (mode < kSortNone || mode > kSortPopularity || m_source.size() <= 1 ||
        mode == UiSettings.paletteSortMode)
        return;
    WaitCursor wait;
    UiSettings.paletteSortMode = mode;
    BuildDisplayPalette();
    Refresh();
}

void CDlgOptPal::OnUpdateSortMode(CCmdUI& ui) const {
    ui.Enable(m_source.size() > 1);
    ui.SetCheck(int(ui.GetId() - kCmdPaletteSortFirst) == UiSettings.paletteSortMode ? 1 : 0);
}

void CDlgOptPal::PopUpSortMenu() {
    CFrameWnd* frame = GetOwnerFrame();
    QMenu* menu = frame ? frame->BuildPopupMenu(kMenuContext, kSortSubMenu) : nullptr;
    // popup returns at once, so nothing here may depend on the user's choice.
    if (menu) menu->popup(QCursor::pos());
}

// Commands --------------------------------------------------------------------------------------

void CDlgOptPal::OnControlNotify(UINT id, UINT code, QWidget* control) {
    (void)control;
    if (!m_notify) return;
    if (int(id) == kGrid) {
        switch (code) {
        case CPaletteGrid::kHoverCell: {
            COLORREF c = 0;
            const int index = m_grid->GetHoverEntry(&c);
            // An index outside the shown palette, such as -1, empties the read-outs.
            if (index >= 0 && index < int(m_display.size()))
                ShowEntry(index, c);
            else
                ClearEntryTexts();
            break;
        }
        case CPaletteGrid::kHoverLeft: ClearEntryTexts(); break;
        case CPaletteGrid::kSelectionChanged:
        // Both can change which buttons apply and whether Lock and Replace look pressed.
        case CPaletteGrid::kMarksChanged: UpdateControls(); break;
        case CPaletteGrid::kDoubleClicked:
            if (m_grid->GetSelectedCount() > 0 && !m_fixed) m_grid->EditWithDialog();
            break;
        default: break;
        }
        return;
    }
    if (int(id) == kWorkColour) {
        if (code == 1) {
            UiSettings.paletteWorkColor = LONG(m_well->GetColor() & 0xFFFFFF);
            UpdateAddButton();
        }
        return;
    }
    if (code == qlm::BN_CLICKED) OnCommand(int(id));
}

// Edits of entries are left to the grid, with the work colour passed where it is needed; saving,
// loading and the sort menu are handled by the bar.
void CDlgOptPal::OnCommand(int id) {
    const COLORREF work = COLORREF(UiSettings.paletteWorkColor) & 0xFFFFFF;
    switch (id) {
    case kSave: Save(); break;
    case kLock: m_grid->Lock(); break;
    case kReplace: m_grid->Replace(work); break;
    case kWebSnap: m_grid->WebSnap(); break;
    case kAdd: m_grid->Add(work); break;
    case kDelete: m_grid->Delete(); break;
    case kGradient: m_grid->Gradient(); break;
    case kSort: PopUpSortMenu(); break;
    case kLoad: Load(); break;
    case kRemoveRules: m_grid->RemoveLocksAndEdits(); break;
    default: break;
    }
}

// Writes the entries in the order shown, so the current sort ends up in the file. An empty path
// ends the command without a message.
void CDlgOptPal::Save() {
    if (m_display.empty()) return;
    const std::string path =
        PromptFileName(qlm::HwndFromWidget(window()), 10029, 10040, "pal", TRUE);
    if (path.empty()) return;
    LOGPALETTE log;
    for (COLORREF c : m_display)
        log.palPalEntry.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
    log.palNumEntries = WORD(m_display.size());
    if (!WritePaletteFile(path, &log))
        ShowMessageBox(qlm::GetMainWindow(), kMsgPaletteNotSaved, 0, MB_OK | MB_ICONWARNING, 0, 0,
                       0, TRUE);
}

void CDlgOptPal::Load() {
    ChangeToLastFolder(kPaletteFolderKind);
    const std::string path =
        PromptFileName(qlm::HwndFromWidget(window()), 10029, 10030, "pal", FALSE);
    // The folder is remembered only once an existing file was picked; cancelling keeps the earlier
    // one.
    if (path.empty() || !FileExists(path)) return;
    RememberLastFolder(kPaletteFolderKind);
    LOGPALETTE log;
    if (!ReadUsablePaletteFile(path, &log)) return;
    // The loaded palette goes to the pane. The bar's own copy changes only when SetPalette is
    // called.
    if (m_pane) m_pane->SetPalette(&log, path.c_str());
}
