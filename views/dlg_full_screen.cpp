/*
 * Shows an image on its page background across the whole screen, so that its place can be tried by
 * mouse or arrow keys. Start composes one 24-bit frame from the background and the cells; painting
 * copies that frame and draws the frame box over it. Moves go through Reposition, which patches
 * the frame and stores the negated place as the background's offset. A floating toolbar sends its
 * commands back to the preview. Accepting keeps the new offset and rejecting restores the saved
 * one; both pass through done, where Finish resets the global display settings.
 */
#include "dlg_full_screen.h"

#include "bitmaps.h"
#include "control_command.h"
#include "display_queue.h"
#include "icon_button.h"
#include "message.h"
#include "page_background.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "wait_cursor.h"
#include "widget_services.h"
#include "window_utils.h"
#include "window_owner.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace {

constexpr int kModule = 3010;
constexpr UINT kFirstTooltip = 61258;
// Pixels moved by one arrow key press. Shift with Ctrl gives 50, which lies between the two single
// modifiers and is not their sum.
constexpr int kArrowStep = 1, kShiftStep = 10, kCtrlStep = 100, kShiftCtrlStep = 50;
// A COLORREF holds blue in the high byte, so this is red 255, green 255, blue 225: a pale yellow.
constexpr COLORREF kBoxTextColour = 0xE1FFFF;

// RECT excludes its right and bottom edges while QRect's corner form includes them, so the size is
// passed: left 0 and right 10 give a width of 10.
QRect ToQRect(const RECT& r) {
    return QRect(QPoint(r.left, r.top), QSize(r.right - r.left, r.bottom - r.top));
}

// Bitmap 260: the seven toolbar pictures, 16 x 16 each on the mask grey.
QImage ToolbarBitmap() {
    QImage image(16 * 7, 16, QImage::Format_RGB32);
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&image);
    const QColor ink(0, 0, 0);
    auto at = [&](int i) {
        // translate adds to the current transform, so it is reset first; otherwise picture 2 would
        // start at 48 instead of 32.
        p.resetTransform();
        p.translate(16 * i, 0);
    };
    at(0); // 256 colours: a grid of a few colours
    const QColor cells[] = {QColor(204, 0, 0), QColor(0, 153, 0), QColor(0, 0, 204),
                            QColor(255, 204, 0)};
    for (int k = 0; k < 4; ++k)
        p.fillRect(2 + (k % 2) * 6, 2 + (k / 2) * 6, 6, 6, cells[k]);
    p.setPen(ink);
    p.drawRect(2, 2, 11, 11);
    at(1); // Macintosh gamma: a brightness ramp
    // The grey value runs from 40 to 40 + 11 * 18 = 238, within the limit of 255.
    for (int x = 0; x < 12; ++x)
        p.fillRect(2 + x, 3, 1, 10, QColor::fromHsv(0, 0, 40 + x * 18));
    p.setPen(ink);
    p.drawRect(2, 3, 11, 9);
    at(2); // frame box: a dotted outline with a mark
    p.setPen(QPen(ink, 1, Qt::DotLine));
    p.drawRect(2, 2, 11, 11);
    p.fillRect(4, 4, 4, 2, ink);
    at(3); // show while moving: a four-way arrow
    p.setPen(ink);
    p.drawLine(8, 2, 8, 13);
    p.drawLine(2, 8, 13, 8);
    p.setBrush(ink);
    p.drawPolygon(QPolygon({QPoint(8, 1), QPoint(5, 4), QPoint(11, 4)}));
    p.drawPolygon(QPolygon({QPoint(8, 14), QPoint(5, 11), QPoint(11, 11)}));
    p.drawPolygon(QPolygon({QPoint(1, 8), QPoint(4, 5), QPoint(4, 11)}));
    p.drawPolygon(QPolygon({QPoint(14, 8), QPoint(11, 5), QPoint(11, 11)}));
    at(4); // reset: an arrow into the top-left corner
    p.setBrush(Qt::NoBrush);
    p.drawLine(2, 2, 13, 2);
    p.drawLine(2, 2, 2, 13);
    p.drawLine(4, 4, 12, 12);
    p.setBrush(ink);
    p.drawPolygon(QPolygon({QPoint(4, 4), QPoint(9, 4), QPoint(4, 9)}));
    at(5); // apply: a green tick
    p.setPen(QPen(QColor(0, 128, 0), 2));
    p.drawPolyline(QPolygon({QPoint(3, 8), QPoint(6, 12), QPoint(13, 3)}));
    at(6); // cancel: a red cross
    p.setPen(QPen(QColor(192, 0, 0), 2));
    p.drawLine(3, 3, 12, 12);
    p.drawLine(12, 3, 3, 12);
    return image;
}

} // namespace

// CDlgFullScreen ------------------------------------------------------------

CDlgFullScreen::CDlgFullScreen(QWidget* parent, const FullScreenSource& source)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_source(source) {
    setObjectName("fullScreenPreview");
    // paintEvent covers the whole window itself, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is down, and the cursor could not change
    // over the image.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

// Covers a preview destroyed without passing through done; after done, Finish returns at once.
CDlgFullScreen::~CDlgFullScreen() {
    Finish();
}

int CDlgFullScreen::DoModal() {
    if (!Start()) {
        // Nothing was moved yet.
        Finish();
        // Finish has run by now, so the message appears with the normal display settings.
        ShowMessageBox(qlm::HwndFromWidget(parentWidget()), kMsgCannotPreview, 0, 0, kModule, 100,
                       10, FALSE);
        return IDCANCEL;
    }
    const int result = exec();
    Finish();
    return result == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Prepares everything the first paint needs. A FALSE may leave the work half done; DoModal then
// calls Finish to release it.
BOOL CDlgFullScreen::Start() {
    // The primary screen stands in for the desktop window.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !m_source.background || m_source.imageWidth <= 0 || m_source.imageHeight <= 0)
        return FALSE;
    const QRect desktop = screen->geometry();
    setGeometry(desktop);
    m_screenWidth = desktop.width();
    m_screenHeight = desktop.height();
    // The frame is allocated for this screen's size, so a change of screen ends the preview
    // instead of resizing it.
    connect(screen, &QScreen::geometryChanged, this, &CDlgFullScreen::OnDisplayChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
            &CDlgFullScreen::OnDisplayChanged);

    m_bar = new CDlgFullScreenBar(this);

    CPageBackground* background = m_source.background;
    // Kept for reject. The position is the offset negated: an offset of -30 puts the image's left
    // edge at 30.
    m_savedOffsetX = background->GetOffsetX();
    m_savedOffsetY = background->GetOffsetY();
    m_posX = -m_savedOffsetX;
    m_posY = -m_savedOffsetY;

    WaitCursor wait;
    if (!m_list.BuildFromBar(m_source.cells, m_source.cellCount))
        return FALSE;
    if (!m_screen.AllocFrames(1, m_screenWidth, m_screenHeight, 24) || !FillScreen())
        return FALSE;
    // Here one cell that cannot be drawn refuses the whole preview; Reposition is more lenient.
    return DrawCells();
}

// Runs its work once, however many of DoModal, done and the destructor call it. Device type and
// gamma are global display settings and would otherwise stay emulated after the preview.
void CDlgFullScreen::Finish() {
    if (m_finished)
        return;
    m_finished = true;
    disp32SetDevType(kDevTypeNormal);
    disp32NewScreenGamma(kScreenGammaNormal, kScreenGammaNormal, kScreenGammaNormal);
    m_emulate256 = m_macGamma = false;
    // A bar that is not visible was either never shown or has stored its place in closeEvent, so
    // only a visible one stores it here.
    if (m_bar) {
        // The bar may be running the command that ends the preview.
        if (m_bar->isVisible())
            m_bar->StorePosition();
        m_bar->hide();
        // deleteLater lets a command still running in the bar return before the object goes.
        m_bar->deleteLater();
        m_bar = nullptr;
    }
    m_list.FreeItems();
}

BOOL CDlgFullScreen::FillScreen() {
    const ImageFrame* frame = m_screen.GetFrameCount() > 0 ? m_screen.GetFrame(0) : nullptr;
    if (!frame)
        return FALSE;
    qlm::BufLock lock(frame->buffer, kLockWriteWhole);
    if (!lock)
        return FALSE;
    // The page seen from its origin, whatever the offsets are.
    const int ox = m_source.background->GetOffsetX(), oy = m_source.background->GetOffsetY();
    // With an offset of -30 and a screen 1920 wide, the part runs from -30 to 1890, so the offset
    // cancels out and the width stays 1920.
    const RECT part{ox, oy, ox + m_screenWidth, oy + m_screenHeight};
    return m_source.background->FillBuffer(m_screenWidth, m_screenHeight, &part, lock.Pixels());
}

// Draws the cells over whatever the frame holds, so the background must be there first. One failed
// cell does not stop the others, but it makes the result FALSE; incomplete and off-screen cells do
// not count as failures.
BOOL CDlgFullScreen::DrawCells() {
    const ImageFrame* screen = m_screen.GetFrameCount() > 0 ? m_screen.GetFrame(0) : nullptr;
    if (!screen)
        return FALSE;
    BOOL all = TRUE;
    for (int i = 0; i < m_list.GetCount(); ++i) {
        if (m_list.IsItemIncomplete(i))
            continue;
        CQAikImage* image = nullptr;
        CQAikImage* backdrop = nullptr;
        RECT rect{};
        m_list.GetItemParts(i, &image, &backdrop, &rect);
        if (!image || image->GetFrameCount() <= 0) {
            all = FALSE;
            continue;
        }
        // The size comes from the frame and only the corner from the cell's rectangle.
        const ImageFrame* frame = image->GetFrame(0);
        // A cell wholly off the screen (a page larger than it) is not drawn
        // until a drag brings it in.
        const CRect at(m_posX + rect.left, m_posY + rect.top, m_posX + rect.left + frame->width,
                       m_posY + rect.top + frame->height);
        // Right and bottom are exclusive: a cell whose right edge is at 0 has no pixel on the
        // screen.
        if (at.right <= 0 || at.bottom <= 0 || at.left >= m_screenWidth || at.top >= m_screenHeight)
            continue;
        // Transparent pixels show the cell's backdrop, as on the page.
        CQAikImage blended;
        // If blending fails, the plain frame is drawn. The blended image is declared outside this
        // test because frame may point into it until the copy is made.
        if (image->AnyFrameHasMask() && backdrop && blended.SetFromFrameOver(*frame, backdrop))
            frame = blended.GetFrame(0);
        // The merge needs 24-bit rows like the screen's. The copy belongs to this loop and is
        // freed below, after the inner block has ended its lock.
        HBUF rows = Frame24Copy(*frame);
        if (!rows) {
            all = FALSE;
            continue;
        }
        {
            qlm::BufLock lock(rows, kLockRead);
            // The merge drops what falls outside the screen.
            if (!lock || !buf32MergeMem(screen->buffer, m_posX + rect.left, m_posY + rect.top,
                                        lock.Pixels(), frame->width, frame->height))
                all = FALSE;
        }
        buf32Free(rows);
    }
    return all;
}

CRect CDlgFullScreen::ImageRect() const {
    return CRect(m_posX, m_posY, m_posX + m_source.imageWidth, m_posY + m_source.imageHeight);
}

// The image's place plus the part of a drag not yet applied, so the box can run ahead of the
// picture.
CRect CDlgFullScreen::BoxRect() const {
    CRect box = ImageRect();
    box.OffsetRect(m_boxDelta.x(), m_boxDelta.y());
    return box;
}

// A drag shows the box even when the preference is off, as it may be the only sign of movement.
bool CDlgFullScreen::BoxVisible() const {
    return m_dragging || (PreferFlags & kPreferPreviewFrameBox);
}

// Gives the box, its "left, top" label and the label's top-left corner; FALSE, with the outputs
// untouched, while the box is hidden.
BOOL CDlgFullScreen::GetFrameBox(RECT* box, std::string* text, POINT* textAt) const {
    if (!BoxVisible())
        return FALSE;
    const CRect r = BoxRect();
    *box = r;
    const QString label = QString("%1, %2").arg(r.left).arg(r.top);
    *text = label.toStdString();
    const QFontMetrics metrics(font());
    const int tw = metrics.horizontalAdvance(label), th = metrics.height();
    // One pixel in from the corner; to the left of or above the box when
    // the text would leave the screen; at 0 for a negative place.
    int x = r.left + 1, y = r.top + 1;
    // On a screen 1920 wide, a 60-pixel text for a box at 1900 would end at 1961, so it moves to
    // 1840. For a box at -50, x is -49 and becomes 0.
    if (x + tw > m_screenWidth)
        x = r.left - tw;
    if (y + th > m_screenHeight)
        y = r.top - th;
    *textAt = POINT{std::max(x, 0), std::max(y, 0)};
    return TRUE;
}

// Moves the image to x, y in three steps: background over the old place, new offset and position,
// then the cells. The old place must be covered before m_posX and m_posY change, because the patch
// is laid there.
void CDlgFullScreen::Reposition(int x, int y) {
    const ImageFrame* screen = m_screen.GetFrameCount() > 0 ? m_screen.GetFrame(0) : nullptr;
    if (!screen)
        return;
    CPageBackground* background = m_source.background;
    // Every cell is written again: large images take a while.
    WaitCursor wait;
    // The page over the old place removes the old image.
    std::vector<BYTE> page;
    try {
        // The factors are widened first: 30000 x 30000 x 3 is 2,700,000,000, more than a 32-bit
        // int holds. If memory runs out, nothing has moved yet and the old picture stays.
        page.resize(std::size_t(m_source.imageWidth) * std::size_t(m_source.imageHeight) * 3);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Off the screen, the merge has nothing to do.
    if (background->FillBuffer(m_source.imageWidth, m_source.imageHeight, nullptr, page.data()))
        buf32MergeMem(screen->buffer, m_posX, m_posY, page.data(), m_source.imageWidth,
                      m_source.imageHeight);
    // Keeps the rule that the offset is the negated position; Apply relies on it, as it writes no
    // offset of its own.
    background->SetOffset(-x, -y);
    m_posX = x;
    m_posY = y;
    // The backdrops under transparent pixels changed with the place.
    m_list.RefreshOriginals();
    // The result is not used: a move goes on with the cells that could be drawn.
    DrawCells();
    // The old and new places, the frame box and its text.
    update();
}

void CDlgFullScreen::ToggleFrameBox() {
    // Flips the bit in the global preferences, so the choice outlasts this preview, unlike the
    // other toggles.
    PreferFlags ^= kPreferPreviewFrameBox;
    update();
}

// Nothing to repaint: the flag is read at the next mouse move.
void CDlgFullScreen::ToggleShowWhileMoving() {
    m_showWhileMoving = !m_showWhileMoving;
}

void CDlgFullScreen::ResetPosition() {
    Reposition(0, 0);
}

void CDlgFullScreen::Toggle256Colors() {
    m_emulate256 = !m_emulate256;
    // Only the display setting changes. The frame keeps its full colours, and the repaint shows
    // the same pixels through the new setting, so switching back loses nothing.
    disp32SetDevType(m_emulate256 ? kDevTypeEmulate256 : kDevTypeNormal);
    update();
}

void CDlgFullScreen::ToggleMacGamma() {
    m_macGamma = !m_macGamma;
    const int gamma = m_macGamma ? kScreenGammaEmulated : kScreenGammaNormal;
    disp32NewScreenGamma(gamma, gamma, gamma);
    update();
}

// The background already carries the offset of the last move, so accepting has nothing to copy.
void CDlgFullScreen::Apply() {
    accept();
}

void CDlgFullScreen::Cancel() {
    reject();
}

// Escape, the toolbar's cancel and a screen change all end here. The offset goes back before
// QDialog::reject, which calls done; once Finish has run, the background is left alone.
void CDlgFullScreen::reject() {
    if (m_source.background && !m_finished)
        m_source.background->SetOffset(m_savedOffsetX, m_savedOffsetY);
    QDialog::reject();
}

// Accept and reject both arrive here. Cleaning up before QDialog::done stores the bar's place
// while the bar still exists.
void CDlgFullScreen::done(int result) {
    m_dragging = false;
    Finish();
    QDialog::done(result);
}

void CDlgFullScreen::OnDisplayChanged() {
    if (isVisible())
        reject();
}

void CDlgFullScreen::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    activateWindow();
    // The arrow keys are handled by this window, so it takes the focus.
    setFocus();
}

// The toolbar comes once the picture is on the screen, as a window transient
// for it: a window manager then keeps it above the picture.
void CDlgFullScreen::ShowToolbar() {
    // The call comes from a timer: by now the preview may have ended, or an earlier timer may have
    // shown the bar.
    if (!m_bar || m_finished || m_bar->isVisible())
        return;
    // Asking for the id creates the native window; before that windowHandle would return null and
    // no owner could be set.
    m_bar->winId();
    if (QWindow* bar = m_bar->windowHandle())
        bar->setTransientParent(windowHandle());
    m_bar->show();
    m_bar->raise();
}

void CDlgFullScreen::paintEvent(QPaintEvent*) {
    // A zero timer runs after this paint has returned, so showing the bar does not happen inside
    // paintEvent.
    if (m_bar && !m_finished && !m_bar->isVisible())
        QTimer::singleShot(0, this, &CDlgFullScreen::ShowToolbar);
    QPainter painter(this);
    const ImageFrame* frame = m_screen.GetFrameCount() > 0 ? m_screen.GetFrame(0) : nullptr;
    if (!frame) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    {
        // This block ends the device context and the lock before the painter is used again for the
        // box.
        qlm::PainterDc dc(painter, qlm::HwndFromWidget(this));
        qlm::BufLock lock(frame->buffer, kLockRead);
        HDISP show = 0;
        const RECT all{0, 0, frame->width, frame->height};
        if (lock && disp32ShowInit(&show, dc.Handle(), 24, all, 0, TRUE, TRUE))
            disp32ShowData(show, lock.Pixels(), 0, 0, frame->height, frame->width * 3);
        // The handle is closed whenever it was set, even if the start reported failure.
        if (show)
            disp32ShowEnd(show);
    }
    RECT box;
    std::string text;
    POINT at;
    if (!GetFrameBox(&box, &text, &at))
        return;
    const QRect outline = ToQRect(box);
    // Inverts the pixels beneath, so the outline shows on both light and dark pictures; the pen's
    // colour has no effect.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel past the rectangle's size, so 100 pixels of box need a
    // rectangle of 99.
    painter.drawRect(outline.adjusted(0, 0, -1, -1));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QColor(GetRValue(kBoxTextColour), GetGValue(kBoxTextColour),
                          GetBValue(kBoxTextColour)));
    const QFontMetrics metrics(font());
    // drawText expects the baseline, while GetFrameBox gives the top of the text, hence the
    // ascent.
    painter.drawText(QPoint(at.x, at.y + metrics.ascent()), QString::fromStdString(text));
}

// A drag starts only with the left button on the image. Both marks start at the press point: one
// tells a click from a drag, the other measures each step.
void CDlgFullScreen::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !ImageRect().PtInRect(POINT{p.x(), p.y()}))
        return;
    m_dragging = true;
    m_dragStart = m_dragLast = p;
    m_boxDelta = QPoint();
    setCursor(Qt::SizeAllCursor);
    update();
}

void CDlgFullScreen::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (!m_dragging) {
        setCursor(ImageRect().PtInRect(POINT{p.x(), p.y()}) ? Qt::SizeAllCursor : Qt::ArrowCursor);
        return;
    }
    m_boxDelta += p - m_dragLast;
    m_dragLast = p;
    // When the picture follows the mouse, each step is applied at once. The delta is cleared
    // first, since BoxRect adds it to the position: from 100 with a step of 5, the position
    // becomes 105 and the box must be there too, not at 110.
    if (m_showWhileMoving && !m_boxDelta.isNull()) {
        const QPoint to(m_posX + m_boxDelta.x(), m_posY + m_boxDelta.y());
        m_boxDelta = QPoint();
        Reposition(to.x(), to.y());
    }
    update();
}

void CDlgFullScreen::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    // Adds the way since the last move event. Without live moving the delta is now the whole drag;
    // with it, only what has not been applied.
    m_boxDelta += p - m_dragLast;
    m_dragging = false;
    const QPoint delta = m_boxDelta;
    m_boxDelta = QPoint();
    if (p != m_dragStart && !delta.isNull())
        Reposition(m_posX + delta.x(), m_posY + delta.y());
    update();
}

void CDlgFullScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Cancel();
        return;
    }
    // Arrow keys would shift the position that the running drag builds on, so only Escape works
    // during a drag.
    if (m_dragging)
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
    // Both modifiers are tested first; otherwise Shift with Ctrl would count as Ctrl alone and
    // move 100 instead of 50.
    const int step = shift && ctrl ? kShiftCtrlStep : ctrl ? kCtrlStep : shift ? kShiftStep : kArrowStep;
    int dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
    default: QDialog::keyPressEvent(event); return;
    }
    Reposition(m_posX + dx, m_posY + dy);
}

// CDlgFullScreenBar ---------------------------------------------------------

CDlgFullScreenBar::CDlgFullScreenBar(CDlgFullScreen* preview)
    : QDialog(preview, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_preview(preview) {
    qlm::KeepAboveOwner(this, preview);
    setObjectName("fullScreenToolbar");
    setWindowTitle(QString::fromUtf8("全屏工具栏"));
    InstallContextHelp(this, IDD);
    // The drawing function must be registered before the image list asks for bitmap 260.
    qlm::RegisterBitmapResource(260, ToolbarBitmap);
    LoadImageListFromBitmap(&m_images, 260, 7, kBitmapMaskColour);
    const int separator = 6, margin = 2;
    int x = margin, tallest = 0;
    // Button k takes picture k and string 61258 + k, so the order of kButtons must match
    // ToolbarBitmap and the tooltip strings.
    for (std::size_t k = 0; k < kButtons.size(); ++k) {
        auto* button = new CIconButton(this, int(kButtons[k]));
        button->SetImage(&m_images, int(k), TRUE);
        if (const char* tip = qlm::LoadOwnString(kFirstTooltip + UINT(k)))
            button->setToolTip(QString::fromUtf8(tip));
        const QSize size = button->sizeHint();
        button->setGeometry(x, margin, size.width(), size.height());
        // The wider gap follows buttons 1, 3 and 4, counted from 0, which groups the seven as 2,
        // 2, 1 and 2.
        x += size.width() + (k == 1 || k == 3 || k == 4 ? separator : 0);
        tallest = std::max(tallest, size.height());
        m_buttons[k] = button;
    }
    setFixedSize(x + margin, tallest + 2 * margin);
    // Only the frame box is a stored preference; the other toggles start unpressed.
    Button(1008)->SetCheck((PreferFlags & kPreferPreviewFrameBox) ? 1 : 0, TRUE);

    // The remembered place, held inside the screen.
    QRect screen(0, 0, 640, 480);
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->geometry();
    // QRect::right is the last pixel, hence the + 1: a 200-wide bar on a 1920-wide screen may
    // start at 1720 at most. The max keeps the upper bound from falling below the lower one, which
    // std::clamp does not allow, when the bar is wider than the screen.
    const int left = std::clamp(int(PreferSettings.previewToolbarLeft), screen.left(),
                                std::max(screen.left(), screen.right() + 1 - width()));
    const int top = std::clamp(int(PreferSettings.previewToolbarTop), screen.top(),
                               std::max(screen.top(), screen.bottom() + 1 - height()));
    move(left, top);
}

CDlgFullScreenBar::~CDlgFullScreenBar() = default;

// Null for an id not in kButtons. RunCommand uses the result unchecked, so the toggle ids it names
// must stay in that table.
CIconButton* CDlgFullScreenBar::Button(UINT id) const {
    for (std::size_t k = 0; k < kButtons.size(); ++k)
        if (kButtons[k] == id)
            return m_buttons[k];
    return nullptr;
}

void CDlgFullScreenBar::RunCommand(UINT id) {
    CDlgFullScreen* preview = m_preview.data();
    // The preview may already be gone when a queued command arrives.
    if (!preview)
        return;
    switch (id) {
    case 1008:
        preview->ToggleFrameBox();
        Button(1008)->SetCheck((PreferFlags & kPreferPreviewFrameBox) ? 1 : 0, TRUE);
        break;
    case 1009:
        preview->ToggleShowWhileMoving();
        // The check mark is read back from the preview and not flipped here, so the button cannot
        // drift from the real state.
        Button(1009)->SetCheck(preview->GetShowWhileMoving() ? 1 : 0, TRUE);
        break;
    case 1010:
        preview->ResetPosition();
        break;
    case 32922:
        preview->Toggle256Colors();
        Button(32922)->SetCheck(preview->IsEmulating256() ? 1 : 0, TRUE);
        break;
    case 32923:
        preview->ToggleMacGamma();
        Button(32923)->SetCheck(preview->IsMacGamma() ? 1 : 0, TRUE);
        break;
    // Apply and Cancel end in Finish, which hides this bar and schedules its deletion, so no
    // button is touched after them.
    case IDOK:
        preview->Apply();
        break;
    case IDCANCEL:
        preview->Cancel();
        break;
    default:
        break;
    }
}

// Writes to the global preferences, where the next bar's constructor reads the place and fits it
// to the screen.
void CDlgFullScreenBar::StorePosition() {
    PreferSettings.previewToolbarLeft = pos().x();
    PreferSettings.previewToolbarTop = pos().y();
}

void CDlgFullScreenBar::customEvent(QEvent* event) {
    if (const qlm::CommandEvent* command = qlm::AsCommand(event)) {
        RunCommand(command->Id());
        return;
    }
    QDialog::customEvent(event);
}

void CDlgFullScreenBar::keyPressEvent(QKeyEvent* event) {
    // With the focus on the bar, Enter accepts and Escape cancels the whole preview; the base
    // class would only close the bar.
    if (m_preview) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            RunCommand(IDOK);
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            RunCommand(IDCANCEL);
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void CDlgFullScreenBar::closeEvent(QCloseEvent* event) {
    // Stored now, because Finish skips a bar that is no longer visible.
    StorePosition();
    QDialog::closeEvent(event);
}
