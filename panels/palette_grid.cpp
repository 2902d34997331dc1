/*
 * Shows a palette as a grid of colour cells, keeps track of its selected, current and hovered
 * entries, and applies colour operations to the selection. SetPalette supplies the entries and the
 * rules, and ComputeLayout sets the cell size that both painting and hit testing use. Mouse
 * presses go through HitTest to LeftPress, which changes the selection, repaints what differs and
 * tells the target window through Notify. The operations take the selected entries, change the
 * shared rules object, copy it to the pane's current cell and only then call on the pane. The
 * selection array, its count and the current index describe one state and must change together.
 */
#include "palette_grid.h"

#include "afx_prompts.h"
#include "cell_opti.h"
#include "control_command.h"
#include "dlg_optimizer.h"
#include "gdi_palette.h"
#include "pal_op.h"
#include "prompt_service.h"
#include "tool_cursors.h"
#include "widget_services.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Margin in pixels on each side of the cells; it keeps them clear of the edge lines drawn at the
// end of paintEvent.
constexpr int kOrigin = 4;
constexpr int kBaseColumns = 26;

QColor ToColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
QRect ToQRect(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// A 4 x 4 box with a black border and white inside whose inner 3 x 3 pixels
// follow the pattern: corners and centre black when cornersBlack.
void DrawMarkBox(QPainter& p, int left, int top, bool cornersBlack) {
    // The black square is 5 pixels wide, so its outline is one pixel thick around the 3 x 3
    // pattern.
    p.fillRect(left, top, 5, 5, Qt::black);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            // True for the corners (both tests true) and the centre (both false), false for the
            // four edge pixels. With cornersBlack the black pixels form an X, without it a
            // diamond.
            const bool cornerOrCentre = (x != 1) == (y != 1);
            const bool black = cornerOrCentre == cornersBlack;
            p.fillRect(left + 1 + x, top + 1 + y, 1, 1, black ? Qt::black : Qt::white);
        }
    }
}

} // namespace

// Cell sizes are rounded down to whole pixels, and width left over from the 26 base columns
// becomes extra columns when a whole cell fits. A width of 100 leaves 92 pixels: cells of 3, 78
// used, 14 left, so 4 more columns make 30. A width of 300 gives cells of 11 with 6 left, so it
// stays at 26.
CPaletteGrid::Layout CPaletteGrid::ComputeLayout(int width, int height) {
    Layout l;
    l.cellWidth = (width - 2 * kOrigin) / kBaseColumns;
    l.cellHeight = (height - 2 * kOrigin) / l.rows;
    l.columns = kBaseColumns;
    // A very narrow widget gives a cell width of 0, which must not become the divisor.
    if (l.cellWidth >= 1) l.columns += (width - 2 * kOrigin - kBaseColumns * l.cellWidth) / l.cellWidth;
    return l;
}

// Returns exactly count colours, with the ends taken over unchanged; a count of 1 gives the end
// colour and a count below 1 gives none.
std::vector<COLORREF> CPaletteGrid::GradientColors(COLORREF start, COLORREF end, int count) {
    std::vector<COLORREF> out;
    if (count < 1) return out;
    out.assign(size_t(count), start);
    out.back() = end;
    if (count <= 2) return out;
    const int s[3] = {GetRValue(start), GetGValue(start), GetBValue(start)};
    const int e[3] = {GetRValue(end), GetGValue(end), GetBValue(end)};
    for (int k = 1; k < count - 1; ++k) {
        int c[3];
        for (int ch = 0; ch < 3; ++ch) {
            // The step is a whole number, so the last jump to the end colour takes up the
            // remainder: 0 to 100 over 8 colours steps by 14 up to 84, then goes to 100.
            const int step = (e[ch] - s[ch]) / (count - 1);
            c[ch] = int(s[ch] + std::trunc(step * k + 0.5)) & 0xFF;
        }
        out[size_t(k)] = RGB(BYTE(c[0]), BYTE(c[1]), BYTE(c[2]));
    }
    return out;
}

bool CPaletteGrid::IsWebSafeColor(COLORREF c) {
    // Web-safe channel values are the multiples of 51: 0, 51, 102, 153, 204 and 255.
    return GetRValue(c) % 51 == 0 && GetGValue(c) % 51 == 0 && GetBValue(c) % 51 == 0;
}

CPaletteGrid::CPaletteGrid(QWidget* parent) : QWidget(parent) {
    qlm::SetDlgCtrlID(this, kControlId);
    // Qt no longer clears the background with this attribute, so paintEvent must fill the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Flags decide selection mode, hit area, hover handling and cursor. With no flags set, paintEvent
// draws no cells at all.
void CPaletteGrid::SetFlags(int flags) {
    if (flags == m_flags) return;
    m_flags = flags;
    // Without mouse tracking Qt sends move events only while a button is held, and hovering would
    // go unnoticed.
    setMouseTracking((flags & (kNotifyHover | kTrackHover)) != 0);
    setCursor(qlm::ToolCursor((flags & kCursor144) ? qlm::kCursorEyedropper : 0));
    Relayout();
    update();
}

void CPaletteGrid::Relayout() {
    m_layout = ComputeLayout(width(), height());
    m_layoutValid = true;
}

void CPaletteGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Before the first SetFlags or SetPalette there is no valid layout to renew; those calls
    // compute it from the size at that time.
    if (m_layoutValid) Relayout();
}

void CPaletteGrid::Notify(UINT code) {
    // Notifications go to the explicit target if one is set, otherwise to the parent; with neither
    // they are dropped.
    QWidget* target = m_target ? m_target : parentWidget();
    if (target) qlm::SendCommand(target, kControlId, code, this);
}

// Refreshes one mark byte per entry from the rules: bit 1 means locked, bit 2 edited. Clearing
// first leaves no old marks behind when the rules or the palette are missing.
void CPaletteGrid::FillMarks() {
    m_marks.fill(0);
    if (m_rules && m_palette) m_rules->GetFlags(m_count, m_palette, m_marks.data());
}

// Stores the palette handle and the rules pointer as given and reads them again on later paints
// and edits, so both must stay valid until they are replaced.
void CPaletteGrid::SetPalette(int count, HPALETTE palette, CPalOP* rules, int transparent,
                              BOOL keepSelection) {
    const bool hadSelection = m_selectedCount > 0 || m_current >= 0;
    const bool hadHover = m_hover >= 0;
    m_count = std::clamp(count, 0, 256);
    m_palette = palette;
    m_rules = rules;
    m_transparent = transparent;
    m_current = -1;
    m_hover = -1;
    m_selectedCount = 0;
    // The selection is kept by index, not by colour. Flags beyond the new count are dropped, and
    // the lowest entry still selected becomes the current one.
    if (keepSelection) {
        for (int i = m_count; i < 256; ++i) m_selected[size_t(i)] = 0;
        for (int i = 0; i < m_count; ++i) {
            if (!m_selected[size_t(i)]) continue;
            if (m_current < 0) m_current = i;
            ++m_selectedCount;
        }
    } else {
        m_selected.fill(0);
    }
    FillMarks();
    Relayout();
    repaint();
    // Sent last, so that a handler finds the new state complete. It is sent whenever something was
    // selected before, even if the selection was kept.
    if (hadSelection) Notify(kSelectionChanged);
    if (hadHover) Notify(kHoverLeft);
}

// Gives black for a missing palette, an index out of range or a failed read, so a caller that must
// tell these from a black entry has to check the index first.
COLORREF CPaletteGrid::EntryColor(int index) const {
    PALETTEENTRY e;
    if (!m_palette || index < 0 || index >= m_count || GetPaletteEntries(m_palette, UINT(index), 1, &e) != 1)
        return 0;
    return RGB(e.peRed, e.peGreen, e.peBlue);
}

// Selects from code and sends no notification. An index of -1 clears the selection; 0 comes back
// when the index is already current or out of range. In multi-select mode the entry is added to
// the selection, otherwise it replaces it.
int CPaletteGrid::Select(int index) {
    const auto oldSelection = m_selected;
    const int oldCurrent = m_current;
    if (index == -1) {
        m_selected.fill(0);
        m_selectedCount = 0;
        m_current = -1;
    } else {
        if (index == m_current) return 0;
        if (index < 0 || index >= 256) return 0;
        if (m_flags & kMultiSelect) {
            // An entry that is already selected does not become the current one here.
            if (m_selected[size_t(index)]) return 1;
            m_selected[size_t(index)] = 1;
            ++m_selectedCount;
        } else {
            m_selected.fill(0);
            m_selected[size_t(index)] = 1;
            m_selectedCount = 1;
        }
        m_current = index;
    }
    RepaintSelection(oldCurrent, oldSelection);
    return 1;
}

// Picks the nearest entry, the first one on ties, and acts as a left click at the centre of its
// cell. Modifier keys and notifications therefore work as for the mouse, and in multi-select mode
// a hit on the current entry toggles it off.
void CPaletteGrid::SelectColor(COLORREF colour, UINT keys) {
    if (colour == COLORREF(-1) || !Ready()) return;
    int found = -1;
    int best = 0;
    for (int i = 0; i < m_count; ++i) {
        const int d = ColorDistance2(EntryColor(i), colour);
        if (found < 0 || d < best) found = i, best = d;
        if (d == 0) break;
    }
    if (found < 0) return;
    const CPoint centre = GetCellRect(found).CenterPoint();
    LeftPress(QPoint(centre.x, centre.y), keys);
}

void CPaletteGrid::SetHover(int index) {
    if (index < 0 || index >= m_count) index = -1;
    if (index == m_hover) return;
    const int old = m_hover;
    m_hover = index;
    if (m_flags & kTrackHover) {
        if (old >= 0) {
            CRect r = GetCellRect(old);
            // One pixel more to the right and below, because a cell's frame extends onto the line
            // it shares with its neighbours.
            update(ToQRect(CRect(r.left, r.top, r.right + 1, r.bottom + 1)));
        }
        if (index >= 0) {
            CRect r = GetCellRect(index);
            update(ToQRect(CRect(r.left, r.top, r.right + 1, r.bottom + 1)));
        }
    }
    if (m_flags & kNotifyHover) Notify(index >= 0 ? kHoverCell : kHoverLeft);
}

int CPaletteGrid::GetHoverEntry(COLORREF* colour) const {
    if (colour && m_hover >= 0) *colour = EntryColor(m_hover);
    return m_hover;
}

// Answers only in single-select mode; with multi-select it returns -1 even if there is a current
// entry. The colour is written only when an entry is returned.
int CPaletteGrid::GetCurrentEntry(COLORREF* colour) const {
    if (m_flags & kMultiSelect) return -1;
    if (colour && m_current >= 0) *colour = EntryColor(m_current);
    return m_current;
}

int CPaletteGrid::GetSelectedCount() const {
    if (m_flags & kMultiSelect) return m_selectedCount;
    return m_current >= 0 ? 1 : 0;
}

// Indexes come in ascending order, not in the order of clicking; Gradient relies on this for its
// two ends. In single-select mode the current index decides and the array is not read.
std::vector<int> CPaletteGrid::SelectedEntries() const {
    std::vector<int> out;
    if (!(m_flags & kMultiSelect)) {
        if (m_current >= 0) out.push_back(m_current);
        return out;
    }
    for (int i = 0; i < 256; ++i)
        if (m_selected[size_t(i)]) out.push_back(i);
    return out;
}

int CPaletteGrid::GetSelectedEntries(int maximum, int* indexes) const {
    const auto all = SelectedEntries();
    const int n = std::min<int>(maximum, int(all.size()));
    for (int i = 0; i < n; ++i) indexes[i] = all[size_t(i)];
    return n;
}

// Entries run row by row from the top left. With 26 columns of 11 pixels, entry 27 is column 1 of
// row 1, so its left edge is 4 + 11 = 15.
CRect CPaletteGrid::GetCellRect(int index) const {
    if (m_count <= 0 || m_layout.columns <= 0) return CRect();
    const int left = kOrigin + (index % m_layout.columns) * m_layout.cellWidth;
    const int top = kOrigin + (index / m_layout.columns) * m_layout.cellHeight;
    return CRect(left, top, left + m_layout.cellWidth, top + m_layout.cellHeight);
}

CRect CPaletteGrid::HitRect(int index) const {
    CRect r = GetCellRect(index);
    // Leaves out a pixel on each side, so a click on the line between two cells hits neither,
    // unless whole-cell hits are on.
    if (!(m_flags & kWholeCellHit)) r.DeflateRect(1, 1);
    return r;
}

int CPaletteGrid::HitTest(const QPoint& point) const {
    for (int i = 0; i < m_count; ++i)
        if (HitRect(i).PtInRect(CPoint(point.x(), point.y()))) return i;
    return -1;
}

CPaletteGrid::Summary CPaletteGrid::GetSelectionSummary() const {
    Summary s;
    const auto selected = SelectedEntries();
    if (selected.empty()) return s;
    // The "all" flags start true only once something is selected; from there each entry can clear
    // them, while the "any" flags can only be set.
    s.allLocked = s.allEdited = s.allWebSafe = true;
    for (int i : selected) {
        const bool locked = m_marks[size_t(i)] & 1, edited = m_marks[size_t(i)] & 2;
        const bool web = IsWebSafe(i);
        s.allLocked &= locked, s.allEdited &= edited, s.allWebSafe &= web;
        s.anyLocked |= locked, s.anyEdited |= edited, s.anyWebSafe |= web;
    }
    return s;
}

BOOL CPaletteGrid::IsWebSafe(int index) const {
    return index >= 0 && index < m_count && IsWebSafeColor(EntryColor(index));
}

BOOL CPaletteGrid::IsTransparentSelected() const {
    if (m_transparent < 0) return FALSE;
    for (int i : SelectedEntries())
        if (i == m_transparent) return TRUE;
    return FALSE;
}

// Returns 0 off the cells, otherwise an id that is distinct for each entry. Both output pointers
// may be null.
int CPaletteGrid::ToolTipAt(const QPoint& point, std::string* text, CRect* rect) const {
    const int i = HitTest(point);
    if (i < 0) return 0;
    const COLORREF c = EntryColor(i);
    char buffer[128];
    // String 10135 is the format itself, so its placeholders must take four integers in this
    // order: index, red, green, blue.
    std::snprintf(buffer, sizeof buffer, qlm::LoadString(10135).c_str(), i, GetRValue(c),
                  GetGValue(c), GetBValue(c));
    if (text) *text = buffer;
    if (rect) *rect = GetCellRect(i);
    return kFirstToolId + i;
}

// Call it after the change, with copies taken before it. Only cells whose selected state differs
// are redrawn, plus the old and the new current one.
void CPaletteGrid::RepaintSelection(int oldCurrent, const std::array<BYTE, 256>& oldSelection) {
    auto grown = [this](int i) {
        CRect r = GetCellRect(i);
        r.InflateRect(1, 1);
        update(ToQRect(r));
    };
    if (oldCurrent >= 0) grown(oldCurrent);
    if (m_current >= 0) grown(m_current);
    for (int i = 0; i < m_count; ++i)
        if (oldSelection[size_t(i)] != m_selected[size_t(i)]) grown(i);
}

void CPaletteGrid::Toggle(int i) {
    const auto oldSelection = m_selected;
    const int oldCurrent = m_current;
    if (m_selected[size_t(i)]) {
        m_selected[size_t(i)] = 0;
        --m_selectedCount;
        if (m_selectedCount <= 0) {
            m_selectedCount = 0;
            m_current = -1;
        } else if (i == m_current) {
            // When the current entry is deselected, the nearest one still selected takes over, the
            // lower index first at equal distance. Deselecting 10 with 8 and 12 selected moves to
            // 8; with 7 and 12 selected it moves to 12.
            for (int d = 1; d < 256; ++d) {
                if (i - d >= 0 && m_selected[size_t(i - d)]) { m_current = i - d; break; }
                if (i + d < 256 && m_selected[size_t(i + d)]) { m_current = i + d; break; }
            }
        }
    } else {
        m_selected[size_t(i)] = 1;
        ++m_selectedCount;
        m_current = i;
    }
    RepaintSelection(oldCurrent, oldSelection);
    Notify(kSelectionChanged);
}

// Handles a press of either button. The order of the cases matters: a press on the current cell is
// dealt with before the modifier keys are looked at.
void CPaletteGrid::LeftPress(const QPoint& point, UINT keys, bool rightButton) {
    if (!Ready()) return;
    const bool multi = m_flags & kMultiSelect;
    const int i = HitTest(point);
    if (i < 0) {
        // A plain click beside the cells clears a multiple selection; with Shift or Ctrl held the
        // selection stays, so a near miss does not lose it.
        if (multi && m_current >= 0 && !(keys & (kKeyShift | kKeyControl))) {
            const auto oldSelection = m_selected;
            const int oldCurrent = m_current;
            m_selected.fill(0);
            m_selectedCount = 0;
            m_current = -1;
            RepaintSelection(oldCurrent, oldSelection);
            Notify(kSelectionChanged);
        }
        return;
    }
    if (i == m_current) {
        if (multi) {
            // Even without Ctrl, a click on the current cell takes it out of a multiple selection
            // and leaves the others selected.
            Toggle(i);
        } else if (m_flags & kRightSelects) {
            Notify(rightButton ? kRightSelection : kSelectionChanged);
        } else {
            Notify(kCurrentClicked);
        }
        return;
    }
    if (multi && (keys & kKeyControl)) {
        Toggle(i);
        return;
    }
    const auto oldSelection = m_selected;
    const int oldCurrent = m_current;
    // The current entry is the fixed end of the range and does not move. With 5 current,
    // Shift-click on 9 selects 5 to 9, and a further Shift-click on 3 selects 3 to 5.
    if (multi && (keys & kKeyShift) && m_current >= 0) {
        m_selected.fill(0);
        const int lo = std::min(i, m_current), hi = std::max(i, m_current);
        for (int k = lo; k <= hi; ++k) m_selected[size_t(k)] = 1;
        m_selectedCount = hi - lo + 1;
        RepaintSelection(oldCurrent, oldSelection);
        Notify(kSelectionChanged);
        return;
    }
    m_selected.fill(0);
    m_selected[size_t(i)] = 1;
    m_selectedCount = 1;
    m_current = i;
    RepaintSelection(oldCurrent, oldSelection);
    Notify(rightButton ? kRightSelection : kSelectionChanged);
}

void CPaletteGrid::DoubleClick(const QPoint& point) {
    if (!Ready()) return;
    const int i = HitTest(point);
    if (i < 0) return;
    const auto oldSelection = m_selected;
    const int oldCurrent = m_current;
    // Qt delivers an ordinary press before the double click, and in multi-select mode that press
    // may just have toggled the cell off. Here it is selected again.
    if (!m_selected[size_t(i)]) {
        m_selected[size_t(i)] = 1;
        ++m_selectedCount;
    }
    m_current = i;
    RepaintSelection(oldCurrent, oldSelection);
    // A double click is not reported while the transparent entry is part of the selection.
    if (!IsTransparentSelected()) Notify(kDoubleClicked);
}

void CPaletteGrid::mousePressEvent(QMouseEvent* event) {
    UINT keys = 0;
    if (event->modifiers() & Qt::ShiftModifier) keys |= kKeyShift;
    if (event->modifiers() & Qt::ControlModifier) keys |= kKeyControl;
    if (event->button() == Qt::LeftButton) {
        LeftPress(event->position().toPoint(), keys);
    } else if (event->button() == Qt::RightButton) {
        // A right press during a left press is ignored.
        if (event->buttons() & Qt::LeftButton) return;
        if ((m_flags & kRightSelects) && !(m_flags & kMultiSelect)) {
            // The member is true only while this press is being handled, which includes the
            // notifications it sends.
            m_rightButton = true;
            LeftPress(event->position().toPoint(), keys, true);
            m_rightButton = false;
        }
    }
}

void CPaletteGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) DoubleClick(event->position().toPoint());
}

void CPaletteGrid::mouseMoveEvent(QMouseEvent* event) {
    if (Ready() && (m_flags & (kNotifyHover | kTrackHover))) SetHover(HitTest(event->position().toPoint()));
}

void CPaletteGrid::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (Ready() && (m_flags & (kNotifyHover | kTrackHover))) SetHover(-1);
}

bool CPaletteGrid::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        std::string text;
        CRect rect;
        // Qt hides the tip once the pointer leaves the rectangle passed here, so each cell gets
        // its own tip.
        if (ToolTipAt(help->pos(), &text, &rect))
            QToolTip::showText(help->globalPos(), QString::fromStdString(text), this, ToQRect(rect));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void CPaletteGrid::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect area = event->rect().isEmpty() ? rect() : event->rect();
    p.fillRect(area, palette().color(QPalette::Button));
    if (Ready() && m_flags && m_layoutValid) {
        for (int i = 0; i < m_count; ++i) {
            const CRect cell = GetCellRect(i);
            // Frames are one pixel larger than the cell pitch, so neighbouring cells share one
            // black line instead of drawing two.
            const QRect frame(cell.left, cell.top, cell.Width() + 1, cell.Height() + 1);
            if (!frame.intersects(area)) continue;
            p.setPen(Qt::black);
            p.setBrush(Qt::NoBrush);
            // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and
            // height, hence the reduction here and below.
            p.drawRect(frame.adjusted(0, 0, -1, -1));
            const QRect inner(cell.left + 1, cell.top + 1, cell.Width() - 1, cell.Height() - 1);
            const bool selected = m_selected[size_t(i)];
            if (i == m_transparent) {
                // The transparent entry is a white and grey checkerboard; its squares shrink from
                // 3 to 2 pixels when the cell interior is under 9 pixels either way.
                const int square = (inner.width() < 9 || inner.height() < 9) ? 2 : 3;
                for (int y = 0; y < inner.height(); y += square)
                    for (int x = 0; x < inner.width(); x += square) {
                        const bool white = ((x / square) + (y / square)) % 2 == 0;
                        p.fillRect(QRect(inner.left() + x, inner.top() + y, square, square) & inner,
                                   white ? QColor(Qt::white) : QColor(0xCC, 0xCC, 0xCC));
                    }
                if (selected) {
                    p.setPen(Qt::black);
                    p.drawRect(inner.adjusted(1, 1, -2, -2));
                }
                // The transparent entry gets no lock, edit or web-safe mark.
                continue;
            }
            p.fillRect(inner, ToColor(EntryColor(i)));
            if (selected) {
                // A white line with a black one inside it, so that the selection shows on both
                // dark and light colours.
                p.setPen(Qt::white);
                p.drawRect(inner.adjusted(0, 0, -1, -1));
                p.setPen(Qt::black);
                p.drawRect(inner.adjusted(1, 1, -2, -2));
            }
            // Locked entries have an X box in the lower right corner, edited ones a diamond box in
            // the lower left. The boxes overlap the cell frame and are drawn after the selection
            // lines, so they stay visible.
            if (m_marks[size_t(i)] & 1) DrawMarkBox(p, cell.right - 4, cell.bottom - 4, true);
            if (m_marks[size_t(i)] & 2) DrawMarkBox(p, cell.left, cell.bottom - 4, false);
            if (IsWebSafe(i)) {
                // The web-safe box sits at the middle of the top edge. For a cell from 15 to 26, m
                // is 21 and the box covers 18 to 22, with a single white pixel at 20 in its top
                // line.
                const int m = (cell.left + cell.right + 1) / 2;
                p.fillRect(m - 3, cell.top, 5, 5, Qt::black);
                p.fillRect(m - 2, cell.top + 1, 3, 3, Qt::white);
                p.fillRect(m - 2, cell.top, 1, 1, Qt::black);
                p.fillRect(m - 1, cell.top, 1, 1, Qt::white);
                p.fillRect(m, cell.top, 1, 1, Qt::black);
            }
        }
        // Drawn after all cells, so that no neighbour paints over the yellow frame.
        if ((m_flags & kTrackHover) && m_hover >= 0) {
            const CRect cell = GetCellRect(m_hover);
            p.setPen(QColor(0xFF, 0xFF, 0x00));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(cell.left + 1, cell.top + 1, cell.Width() - 1, cell.Height() - 1).adjusted(0, 0, -1, -1));
        }
    }
    const QRect r = rect();
    // Grey at the top and left and white at the bottom and right make the grid look sunken.
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(Qt::white);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// Palette operations.

void CPaletteGrid::CopyRulesToCell() {
    // The operations change the grid's rules object; the cell has its own set in m_palEdits. This
    // copy must come before the pane is called, or the pane would work with the cell's previous
    // rules.
    if (!m_pane || !m_rules) return;
    if (CCellOpti* cell = m_pane->GetCurrentCellOpti()) cell->m_palEdits.Assign(*m_rules);
}

void CPaletteGrid::Reoptimize() {
    if (m_pane) m_pane->ReoptimizeCurrent();
}

void CPaletteGrid::Lock() {
    const auto selected = SelectedEntries();
    if (selected.empty() || !m_rules) return;
    const BOOL changed = m_rules->ToggleLock(int(selected.size()), selected.data(), m_count,
                                             m_palette, m_marks.data());
    CopyRulesToCell();
    // The result of ToggleLock decides whether the image is optimised again. If not, the marks are
    // repainted here and the owner is told that they changed.
    if (changed) {
        Reoptimize();
    } else {
        update();
        Notify(kMarksChanged);
    }
}

// Works as a switch on the current entry: one already marked as edited gets its edit undone, any
// other takes the working colour.
void CPaletteGrid::Replace(COLORREF workingColour) {
    if (m_current < 0 || m_current >= m_count || !m_rules) return;
    if (m_marks[size_t(m_current)] & 2)
        m_rules->UndoEdit(m_current, m_count, m_palette, m_marks.data());
    else
        m_rules->EditColor(m_current, workingColour, m_count, m_palette, m_marks.data());
    CopyRulesToCell();
    Reoptimize();
}

void CPaletteGrid::EditWithDialog() {
    if (m_current < 0 || m_current >= m_count || !m_rules) return;
    qlm::ColorDialogRequest request;
    request.owner = qlm::HwndFromWidget(window());
    request.color = EntryColor(m_current);
    request.fullOpen = true;
    if (!qlm::PromptService().ColorDialog(request)) {
        // Cancelling changes no rule, but the owner is still notified.
        Notify(kMarksChanged);
        return;
    }
    // The dialog hands the chosen colour back in the same field that carried the starting colour.
    m_rules->EditColor(m_current, request.color, m_count, m_palette, m_marks.data());
    CopyRulesToCell();
    Reoptimize();
}

void CPaletteGrid::WebSnap() {
    const auto selected = SelectedEntries();
    if (selected.empty() || !m_rules) return;
    const BOOL changed = m_rules->WebSnapColors(int(selected.size()), selected.data(), m_count,
                                                m_palette, m_marks.data());
    CopyRulesToCell();
    if (changed)
        Reoptimize();
    else
        update();
}

void CPaletteGrid::Add(COLORREF workingColour) {
    // If the rules do not accept the colour, neither the cell nor the pane is touched.
    if (!m_rules || !m_rules->AddColor(workingColour, m_count, m_palette)) return;
    CopyRulesToCell();
    // The pane is given the colour directly instead of being asked to optimise again.
    if (m_pane) m_pane->AddPaletteColor(workingColour);
}

void CPaletteGrid::Gradient() {
    const auto selected = SelectedEntries();
    // A gradient needs two ends. These are the lowest and the highest selected index, whatever
    // lies unselected between them.
    if (selected.size() < 2 || !m_rules) return;
    qlm::GradientDialogRequest request;
    request.owner = qlm::HwndFromWidget(window());
    request.startColor = EntryColor(selected.front());
    request.endColor = EntryColor(selected.back());
    if (!qlm::PromptService().GradientDialog(request)) return;
    // The dialog may have changed both end colours. One colour is made per selected entry, so the
    // two arrays passed to EditColors match in length and order.
    const auto colours = GradientColors(request.startColor, request.endColor, int(selected.size()));
    m_rules->EditColors(int(selected.size()), selected.data(), colours.data(), m_count, m_palette,
                        m_marks.data());
    CopyRulesToCell();
    Reoptimize();
}

// Drops the rules of the selected entries, then hands the pane a palette of the remaining ones in
// their old order. The indexes stay valid throughout, because m_palette itself is not changed
// here.
void CPaletteGrid::Delete() {
    const auto selected = SelectedEntries();
    if (selected.empty() || !m_rules) return;
    m_rules->ResetColors(int(selected.size()), selected.data(), m_count, m_palette, m_marks.data());
    CopyRulesToCell();
    LOGPALETTE kept;
    // The version number that Windows requires in a LOGPALETTE.
    kept.palVersion = 0x300;
    for (int i = 0; i < m_count; ++i) {
        if (std::find(selected.begin(), selected.end(), i) != selected.end()) continue;
        const COLORREF c = EntryColor(i);
        kept.palPalEntry.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
    }
    kept.palNumEntries = WORD(kept.palPalEntry.size());
    if (m_pane) m_pane->SetPalette(&kept, nullptr);
}

void CPaletteGrid::RemoveLocksAndEdits() {
    if (!m_rules) return;
    m_rules->RemoveAll();
    CopyRulesToCell();
    Reoptimize();
}
