/*
 * Keeps thumbnail grids behind handles and shows them in a scrolling Qt widget. A caller creates
 * an object, attaches a widget to it and then works on the grid as a whole through q32IIOAction
 * and on single items through q32IIAction. The widget holds only the handle and reads the object
 * afresh when it paints or takes input, and it reports events through the callback in the
 * settings. Each object has its own mutex and the handle map another; no lock is held while the
 * callback runs. Item calls may come from a worker thread, in which case they leave the widget
 * alone.
 */
#include "q32clips.h"

#include "gdi_palette.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

class GridWindow;

constexpr int kDefaultFrameDelay = 100; // ms, also for delays of 10 ms or less

struct GridItem {
    LONG id = 0;
    std::string label;
    QImage picture;
    std::vector<QImage> frames;
    std::vector<int> delays; // ms, one a frame
    std::size_t frame = 0;   // the frame shown
    int shownFor = 0;        // ms the frame has been shown
    void* data = nullptr;
    bool hidden = false;
    bool selected = false;
};

// The state behind a handle. The handle is this object's address, so the object must stay where it
// was allocated. Items are never removed, only hidden, and ids count up from 0, so an id keeps its
// meaning for the life of the object. The QPointer turns null by itself when the widget is
// deleted.
struct GridObject {
    std::mutex mutex;
    Q32IIOSettings settings;
    std::vector<GridItem> items; // in display order
    LONG nextId = 0;
    QPointer<GridWindow> window;
    int thumbnailSize = 64;
    QColor background = QColor(240, 240, 240);
};

// Guards the map only. It is released before an object's mutex is taken, so the two are never held
// together; keep it so to rule out a deadlock.
std::mutex g_objectsMutex;
std::map<HIIO, std::unique_ptr<GridObject>> g_objects;

// Gives null for an unknown or destroyed handle. The lock covers just the lookup, so a caller must
// not destroy a handle while another call is still using it.
GridObject* Find(HIIO handle) {
    std::lock_guard lock(g_objectsMutex);
    const auto it = g_objects.find(handle);
    return it == g_objects.end() ? nullptr : it->second.get();
}

// The caller holds o.mutex. The pointer is good only until items grows or is reordered. An id of
// -1 finds nothing.
GridItem* ItemById(GridObject& o, LONG id) {
    for (GridItem& item : o.items)
        if (item.id == id) return &item;
    return nullptr;
}

// A buffer as a picture: 24-bit RGB, 8-bit through its palette (grey
// without one), 1-bit black and white.
QImage PictureOf(HBUF buffer, HPALETTE palette) {
    BUF32INFO info;
    void* pixels = nullptr;
    // Null stands for a buffer that cannot be read, and a depth other than 24, 8 or 1 gives null
    // too. The grid treats a null picture as one still to be asked for.
    if (!buffer || !buf32GetInfo(buffer, &info) || !buf32Lock(buffer, kLockRead, &pixels)) return {};
    const int width = int(info.width), height = int(info.height);
    QImage picture;
    const auto* bytes = static_cast<const uchar*>(pixels);
    if (info.bitsPerPixel == 24) {
        // A QImage built on foreign pixels only refers to them; copy() gives it its own before the
        // buffer is unlocked.
        picture = QImage(bytes, width, height, int(info.rowBytes), QImage::Format_RGB888).copy();
    } else if (info.bitsPerPixel == 8) {
        picture = QImage(bytes, width, height, int(info.rowBytes), QImage::Format_Indexed8).copy();
        QList<QRgb> colours;
        // Without an array to fill, the call only answers the number of entries. Indexes the
        // palette does not cover become grey below, so the table has 256 colours in every case.
        const UINT count = palette ? GetPaletteEntries(palette, 0, 0, nullptr) : 0;
        std::vector<PALETTEENTRY> entries(count);
        if (count) GetPaletteEntries(palette, 0, count, entries.data());
        for (int i = 0; i < 256; ++i)
            colours.append(std::size_t(i) < entries.size()
                               ? qRgb(entries[std::size_t(i)].peRed, entries[std::size_t(i)].peGreen,
                                      entries[std::size_t(i)].peBlue)
                               : qRgb(i, i, i));
        picture.setColorTable(colours);
    } else if (info.bitsPerPixel == 1) {
        picture = QImage(bytes, width, height, int(info.rowBytes), QImage::Format_Mono).copy();
        picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    buf32Unlock(buffer);
    return picture;
}

// Copies the callback under the lock and calls it after release, since the callback may itself
// call q32IIOAction or q32IIAction, which take the same non-recursive mutex. Call this with no
// lock held. The answer is 0 when the object or the callback is missing.
LONG Notify(HIIO handle, int event, std::intptr_t parameter, void* pointer) {
    GridObject* o = Find(handle);
    if (!o) return 0;
    Q32IIOCallback callback;
    {
        std::lock_guard lock(o->mutex);
        callback = o->settings.callback;
    }
    return callback ? callback(handle, event, parameter, pointer) : 0;
}

class GridWindow final : public QAbstractScrollArea {
public:
    explicit GridWindow(QWidget* parent) : QAbstractScrollArea(parent) {
        setObjectName("Q32IIO_CLASS");
        setFocusPolicy(Qt::StrongFocus);
        // A bar that is always there keeps the viewport width, and with it the number of columns,
        // independent of how many rows there are.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        viewport()->setMouseTracking(true);
        m_animation.setObjectName("animation");
        // Each paint works out the time to the next frame change, so the timer fires once and is
        // then set anew.
        m_animation.setSingleShot(true);
        connect(&m_animation, &QTimer::timeout, this, [this] { Animate(); });
    }

    // Shows another object, or none for 0. The ids of the last paint belong to the previous object
    // and are dropped with its timer. Relayout locks the object's mutex, so the caller must not
    // hold it.
    void Attach(HIIO handle) {
        m_object = handle;
        m_animated.clear();
        m_animation.stop();
        Relayout();
    }
    HIIO Object() const { return m_object; }

    // Needed after a change to the number of visible items, the cell size or the viewport. Ten
    // items in 4 columns make (10 + 3) / 4 = 3 rows; at 76 pixels a row and a viewport 200 high
    // the bar runs from 0 to 228 - 200 = 28.
    void Relayout() {
        const Metrics m = Measure();
        const int rows = m.columns ? (m.visible + m.columns - 1) / m.columns : 0;
        verticalScrollBar()->setRange(0, std::max(0, rows * m.cellHeight - viewport()->height()));
        verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
        verticalScrollBar()->setSingleStep(std::max(1, m.cellHeight / 4));
        viewport()->update();
    }
    // The item shown at a viewport point, or -1.
    LONG IdAt(const QPoint& point) {
        GridObject* o = Find(m_object);
        if (!o) return -1;
        const Metrics m = Measure();
        const int column = point.x() / m.cellWidth;
        const int row = (point.y() + verticalScrollBar()->value()) / m.cellHeight;
        // Division rounds towards zero, so x = -5 would count as column 0 without its own test.
        // The strip right of the last column belongs to no item.
        if (column >= m.columns || point.x() < 0) return -1;
        const int wanted = row * m.columns + column;
        std::lock_guard lock(o->mutex);
        int at = 0;
        // Hidden items take no cell, so only visible ones are counted: row 1, column 2 of a grid
        // with 4 columns is position 6, the seventh visible item. Past the last one the answer is
        // -1.
        for (const GridItem& item : o->items) {
            if (item.hidden) continue;
            if (at++ == wanted) return item.id;
        }
        return -1;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        Relayout();
    }
    // Draws the visible cells under the object's lock and gathers three things on the way: the
    // animated items in view, the shortest time until one of them changes, and the first item in
    // view without a picture. The timer and the callback are dealt with after the lock is
    // released.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(viewport());
        GridObject* o = Find(m_object);
        painter.fillRect(viewport()->rect(), o ? o->background : palette().window().color());
        if (!o) return;
        const Metrics m = Measure();
        const int top = verticalScrollBar()->value();
        LONG wanted = -1;
        m_animated.clear();
        int nextChange = 0;
        {
            std::lock_guard lock(o->mutex);
            int at = 0;
            const int size = o->thumbnailSize;
            for (const GridItem& item : o->items) {
                if (item.hidden) continue;
                const QRect cell((at % m.columns) * m.cellWidth, (at / m.columns) * m.cellHeight - top,
                                 m.cellWidth, m.cellHeight);
                // Counted before the test for being in view, as a cell scrolled away still takes
                // its place in the grid.
                ++at;
                if (!cell.intersects(viewport()->rect())) continue;
                // Frames win over a still picture; a single frame is shown without animation.
                const QImage& picture = item.frames.empty() ? item.picture : item.frames[item.frame];
                if (item.frames.size() > 1) {
                    m_animated.push_back(item.id);
                    // At least 1, because 0 in nextChange means that nothing in view is animated.
                    // With 40 ms left on one item and 30 on another, the timer is set for 30.
                    const int left = std::max(1, item.delays[item.frame] - item.shownFor);
                    nextChange = nextChange ? std::min(nextChange, left) : left;
                }
                const QRect box(cell.x() + (m.cellWidth - size) / 2, cell.y() + 4, size, size);
                if (item.selected)
                    painter.fillRect(cell.adjusted(1, 1, -1, -1), palette().highlight().color().lighter(160));
                painter.setPen(palette().mid().color());
                painter.drawRect(box.adjusted(-1, -1, 0, 0));
                if (picture.isNull()) {
                    // One item is asked for in each paint. The repaint after its picture has
                    // arrived asks for the next one.
                    if (wanted < 0) wanted = item.id;
                } else {
                    // Small pictures keep their size and larger ones are fitted: 200 by 100 in a
                    // box of 64 becomes 64 by 32, placed 16 pixels below the top of the box.
                    const QSize fitted = picture.width() <= size && picture.height() <= size
                                             ? picture.size()
                                             : picture.size().scaled(size, size, Qt::KeepAspectRatio);
                    const QRect target(box.x() + (size - fitted.width()) / 2,
                                       box.y() + (size - fitted.height()) / 2, fitted.width(),
                                       fitted.height());
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                    painter.drawImage(target, picture);
                }
                if (o->settings.labels) {
                    painter.setPen(palette().text().color());
                    const QRect text(cell.x() + 2, box.bottom() + 4, cell.width() - 4, m.labelHeight);
                    painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                                     painter.fontMetrics().elidedText(
                                         QString::fromStdString(item.label), Qt::ElideRight, text.width()));
                }
            }
        }
        if (hasFocus()) {
            painter.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
            painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
        }
        // Shown animations go on; hidden ones wait where they are.
        if (nextChange && !m_animation.isActive()) {
            // Animate adds m_tick to each item, so it must be the interval the timer runs for. A
            // repaint during the wait leaves the running timer alone; starting it again would put
            // the next frame off each time.
            m_tick = nextChange;
            m_animation.start(nextChange);
        }
        // Must stay outside the lock, because the callback may deliver the picture at once through
        // q32IIAction.
        if (wanted >= 0) Notify(m_object, kIioEventWantItem, wanted, nullptr);
    }
    // Any button selects, but only the left one arms a drag. A press on empty space passes -1,
    // which clears the selection unless Ctrl is held in a grid with multiple selection.
    void mousePressEvent(QMouseEvent* event) override {
        setFocus();
        m_pressAt = event->position().toPoint();
        m_pressed = event->button() == Qt::LeftButton;
        const LONG id = IdAt(m_pressAt);
        if (Select(id, event->modifiers())) Notify(m_object, kIioEventSelectionChanged, 0, nullptr);
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_pressed = false; }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_pressed || !(event->buttons() & Qt::LeftButton)) return;
        if ((event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // Disarmed before the event goes out, so one press begins at most one drag however far the
        // mouse moves.
        m_pressed = false;
        GridObject* o = Find(m_object);
        LONG dragMode = 0;
        if (o) {
            std::lock_guard lock(o->mutex);
            dragMode = o->settings.dragMode;
        }
        if (dragMode) Notify(m_object, kIioEventBeginDrag, 0, nullptr);
    }
    // Qt sends this in place of the second press, so the selection is made here as well. The
    // callback hears of a changed selection before it hears of the double click.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        const LONG id = IdAt(event->position().toPoint());
        if (id < 0) return;
        if (Select(id, event->modifiers())) Notify(m_object, kIioEventSelectionChanged, 0, nullptr);
        Notify(m_object, kIioEventDoubleClick, 0, nullptr);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
            // The grid selects nothing itself here; the callback gets the key code 65 and decides.
            Notify(m_object, kIioEventKeyDown, 65, nullptr);
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // An ignored key event goes on to the parent widget, which can then act on Enter.
            event->ignore();
            return;
        }
        // Home and End (with Ctrl or without) go to the first and last item,
        // the page keys by the rows the window shows.
        const Metrics m = Measure();
        // Whole rows only, but at least one: 400 pixels at 76 a row are 5 rows, so with 4 columns
        // a page is 20 items.
        const int page = m.columns * std::max(1, viewport()->height() / m.cellHeight);
        const int step = event->key() == Qt::Key_Left       ? -1
                         : event->key() == Qt::Key_Right    ? 1
                         : event->key() == Qt::Key_Up       ? -m.columns
                         : event->key() == Qt::Key_Down     ? m.columns
                         : event->key() == Qt::Key_PageUp   ? -page
                         : event->key() == Qt::Key_PageDown ? page
                         : event->key() == Qt::Key_Home     ? -kToEnd
                         : event->key() == Qt::Key_End      ? kToEnd
                                                            : 0;
        if (!step) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        if (MoveSelection(step)) Notify(m_object, kIioEventSelectionChanged, 0, nullptr);
    }
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const LONG id = IdAt(help->pos());
            // The tip takes two events: the first asks for the length, the second has the text
            // written into a buffer. Length 0 means no tip.
            const LONG length = id >= 0 ? Notify(m_object, kIioEventTipLength, id, nullptr) : 0;
            if (length > 0) {
                // Twice the length leaves room for text made up of doubled '&', and the zero fill
                // ends whatever is written.
                std::vector<char> text(std::size_t(length) * 2 + 2, '\0');
                Notify(m_object, kIioEventTipText, id, text.data());
                // The text comes with '&' doubled for a label; a tip shows it once.
                QString tip = QString::fromUtf8(text.data());
                tip.replace("&&", "&");
                QToolTip::showText(help->globalPos(), tip, viewport());
            } else {
                QToolTip::hideText();
            }
            return true;
        }
        return QAbstractScrollArea::viewportEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QAbstractScrollArea::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QAbstractScrollArea::focusOutEvent(event);
        viewport()->update();
    }

private:
    // A step past either end.
    static constexpr int kToEnd = 1 << 30;

    // The defaults of 1 keep the divisions by cell size and columns valid while no object is
    // attached.
    struct Metrics {
        int cellWidth = 1, cellHeight = 1, labelHeight = 0, columns = 1, visible = 0;
    };
    // Takes the object's mutex itself, so callers measure before they lock. A thumbnail size of 64
    // gives cells 80 wide and 76 high plus the label line; a viewport 340 wide then holds 4
    // columns, and one narrower than a cell still gets 1.
    Metrics Measure() {
        Metrics m;
        GridObject* o = Find(m_object);
        if (!o) return m;
        std::lock_guard lock(o->mutex);
        m.labelHeight = o->settings.labels ? fontMetrics().height() : 0;
        m.cellWidth = o->thumbnailSize + 16;
        m.cellHeight = o->thumbnailSize + 12 + m.labelHeight;
        m.columns = std::max(1, viewport()->width() / m.cellWidth);
        m.visible = int(std::count_if(o->items.begin(), o->items.end(),
                                      [](const GridItem& i) { return !i.hidden; }));
        return m;
    }
    // Applies a click or key move to the selection and tells whether any item really changed, so
    // that callers report only real changes. Multiple selection, marked by -1, lets Ctrl toggle
    // one item and Shift take a range; otherwise exactly the item with this id stays selected, or
    // none for -1.
    bool Select(LONG id, Qt::KeyboardModifiers modifiers) {
        GridObject* o = Find(m_object);
        if (!o) return false;
        std::lock_guard lock(o->mutex);
        const bool multiple = o->settings.selection == -1;
        std::vector<bool> before;
        for (const GridItem& item : o->items) before.push_back(item.selected);
        if (multiple && (modifiers & Qt::ControlModifier)) {
            if (GridItem* item = ItemById(*o, id)) item->selected = !item->selected;
        } else if (multiple && (modifiers & Qt::ShiftModifier) && m_anchor >= 0 && id >= 0) {
            // The range runs over positions among visible items, not over ids. With 5, 2, 9, 7 on
            // display, anchor 2 and a click on 7, the positions are 1 and 3, and 2, 9 and 7 are
            // selected.
            int anchorAt = -1, idAt = -1, at = 0;
            for (const GridItem& item : o->items) {
                if (item.hidden) continue;
                if (item.id == m_anchor) anchorAt = at;
                if (item.id == id) idAt = at;
                ++at;
            }
            // The anchor may have been hidden since it was set; the range is then the clicked item
            // alone.
            if (anchorAt < 0) anchorAt = idAt;
            const int low = std::min(anchorAt, idAt), high = std::max(anchorAt, idAt);
            at = 0;
            for (GridItem& item : o->items) {
                item.selected = !item.hidden && at >= low && at <= high;
                if (!item.hidden) ++at;
            }
        } else {
            for (GridItem& item : o->items) item.selected = item.id == id;
        }
        // Shift leaves the anchor in place, so several Shift clicks in a row all span from the
        // same item.
        if (id >= 0 && !(modifiers & Qt::ShiftModifier)) m_anchor = id;
        viewport()->update();
        std::vector<bool> after;
        for (const GridItem& item : o->items) after.push_back(item.selected);
        return before != after;
    }
    // Moves from the first selected visible item and leaves a single one selected. The ids are
    // copied out first because Select takes the lock itself.
    bool MoveSelection(int step) {
        GridObject* o = Find(m_object);
        if (!o) return false;
        std::vector<LONG> shown;
        int current = -1;
        {
            std::lock_guard lock(o->mutex);
            for (const GridItem& item : o->items) {
                if (item.hidden) continue;
                if (item.selected && current < 0) current = int(shown.size());
                shown.push_back(item.id);
            }
        }
        if (shown.empty()) return false;
        const int last = int(shown.size()) - 1;
        // The target is held within the list: from position 7 of 10 a step of 4 gives 11 and ends
        // at 9. kToEnd is small enough that adding a position stays within int. With nothing
        // selected, End goes to the last item and other keys to the first.
        const int next = current >= 0 ? std::clamp(current + step, 0, last) : step == kToEnd ? last : 0;
        const bool changed = Select(shown[std::size_t(next)], {});
        ScrollToShow(next);
        return changed;
    }

    // Scrolls the least that shows the row of the n-th shown item whole.
    void ScrollToShow(int n) {
        const Metrics m = Measure();
        const int top = (n / m.columns) * m.cellHeight;
        QScrollBar* bar = verticalScrollBar();
        // A row above the view is put at its top, one below it at its bottom. Row 3 at 228, 76
        // high in a view of 200 scrolled to 0, ends at 304, so the bar goes to 104.
        if (top < bar->value())
            bar->setValue(top);
        else if (top + m.cellHeight > bar->value() + viewport()->height())
            bar->setValue(top + m.cellHeight - viewport()->height());
    }

    // The shown animated items advance by the time the timer was set for.
    void Animate() {
        m_animation.stop(); // the next paint sets it again
        GridObject* o = Find(m_object);
        if (!o) return;
        {
            std::lock_guard lock(o->mutex);
            for (LONG id : m_animated) {
                GridItem* item = ItemById(*o, id);
                // The item may have lost its frames since the paint that listed it.
                if (!item || item->frames.size() < 2) continue;
                item->shownFor += m_tick;
                // Time left over is carried on, and one tick can pass several frames. With delays
                // of 100, 50 and 80, 90 ms shown and a tick of 70, 160 goes past the first two and
                // leaves 10 on the third. The loop ends because kIiSetFrames stores no delay below
                // 11.
                while (item->shownFor >= item->delays[item->frame]) {
                    item->shownFor -= item->delays[item->frame];
                    item->frame = (item->frame + 1) % item->frames.size();
                }
            }
        }
        viewport()->update();
    }

    HIIO m_object = 0;
    QTimer m_animation{this};
    std::vector<LONG> m_animated; // shown by the last paint
    int m_tick = 0;
    QPoint m_pressAt;
    bool m_pressed = false;
    LONG m_anchor = -1;
};

// Without a list it answers how many ids there are. With one, count is the room on entry and the
// number written on return: 5 ids into room for 3 copies the first 3 and answers 3.
std::intptr_t IdListAnswer(const std::vector<LONG>& ids, void* pointer) {
    if (!pointer) return std::intptr_t(ids.size());
    auto* list = static_cast<Q32IdList*>(pointer);
    const std::size_t n = std::min<std::size_t>(list->count, ids.size());
    if (list->ids) std::copy(ids.begin(), ids.begin() + std::ptrdiff_t(n), list->ids);
    list->count = DWORD(n);
    return std::intptr_t(n);
}

// A missing list counts as an empty one, so the operations that take ids then touch no item.
std::vector<LONG> IdsOf(const void* pointer) {
    const auto* list = static_cast<const Q32IdList*>(pointer);
    if (!list || !list->ids) return {};
    return std::vector<LONG>(list->ids, list->ids + list->count);
}

} // namespace

HIIO q32CreateIIO(int) {
    auto object = std::make_unique<GridObject>();
    const HIIO handle = reinterpret_cast<HIIO>(object.get());
    std::lock_guard lock(g_objectsMutex);
    // Moving the unique_ptr leaves the object at its address, so the handle made from it above
    // stays right.
    g_objects[handle] = std::move(object);
    return handle;
}

BOOL q32DestroyIIO(HIIO handle) {
    std::unique_ptr<GridObject> object;
    {
        std::lock_guard lock(g_objectsMutex);
        const auto it = g_objects.find(handle);
        if (it == g_objects.end()) return FALSE;
        object = std::move(it->second);
        g_objects.erase(it);
    }
    // Done after the map's lock is released, since Attach looks up a handle and would wait for
    // that lock forever. The widget may show another object by now, which must stay attached.
    if (object->window && object->window->Object() == handle) {
        object->window->Attach(0);
    }
    return TRUE;
}

// Changes or reads the object under its lock and touches the widget only afterwards, because
// Attach and Relayout lock the same mutex. The answer is 1 unless an operation sets its own;
// unknown handles and operations give 0.
std::intptr_t q32IIOAction(HIIO handle, int operation, std::intptr_t argument, void* pointer) {
    GridObject* o = Find(handle);
    if (!o) return 0;
    QPointer<GridWindow> window;
    std::intptr_t answer = 1;
    bool relayout = false;
    {
        std::lock_guard lock(o->mutex);
        // Taken before the switch, so that a detach still knows the widget after kIioAttach has
        // cleared the field.
        window = o->window;
        switch (operation) {
        case kIioSetSettings:
            if (pointer) o->settings = *static_cast<const Q32IIOSettings*>(pointer);
            relayout = true;
            break;
        case kIioGetSettings:
            if (pointer) *static_cast<Q32IIOSettings*>(pointer) = o->settings;
            break;
        case kIioHide:
            // A hidden item also loses its selection, or kIioGetSelection would go on reporting
            // it.
            for (LONG id : IdsOf(pointer))
                if (GridItem* item = ItemById(*o, id)) item->hidden = true, item->selected = false;
            relayout = true;
            break;
        case kIioSetOrder: {
            // Listed items come first and the rest follow in their old order: 1, 2, 3, 4 with the
            // list 3, 1 becomes 3, 1, 2, 4. Each item is taken out as it is placed, so an id that
            // is unknown or repeated is skipped.
            std::vector<GridItem> ordered;
            for (LONG id : IdsOf(pointer)) {
                const auto it = std::find_if(o->items.begin(), o->items.end(),
                                             [id](const GridItem& i) { return i.id == id; });
                if (it == o->items.end()) continue;
                ordered.push_back(std::move(*it));
                o->items.erase(it);
            }
            for (GridItem& rest : o->items) ordered.push_back(std::move(rest));
            o->items = std::move(ordered);
            relayout = true;
            break;
        }
        case kIioGetOrder: {
            std::vector<LONG> ids;
            for (const GridItem& item : o->items)
                if (!item.hidden) ids.push_back(item.id);
            answer = IdListAnswer(ids, pointer);
            break;
        }
        case kIioSelect:
            // A null pointer clears the selection, while a list adds to it. No event is sent for
            // either.
            if (!pointer)
                for (GridItem& item : o->items) item.selected = false;
            for (LONG id : IdsOf(pointer))
                if (GridItem* item = ItemById(*o, id); item && !item->hidden) item->selected = true;
            relayout = true;
            break;
        case kIioGetSelection: {
            std::vector<LONG> ids;
            for (const GridItem& item : o->items)
                if (item.selected) ids.push_back(item.id);
            answer = IdListAnswer(ids, pointer);
            break;
        }
        case kIioAttach:
            // The pointer came from a QWidget*, so it must go back through that type before the
            // cast to GridWindow.
            o->window = argument ? static_cast<GridWindow*>(static_cast<QWidget*>(pointer)) : nullptr;
            break;
        case kIioWindow: answer = reinterpret_cast<std::intptr_t>(static_cast<QWidget*>(o->window.data())); break;
        case kIioView: answer = 0; break;
        case kIioShow: {
            // Here the pointer itself carries the id, not the address of a list.
            if (GridItem* item = ItemById(*o, LONG(reinterpret_cast<std::intptr_t>(pointer))))
                item->hidden = false;
            relayout = true;
            break;
        }
        // Hidden items count too, so this can exceed the number kIioGetOrder gives.
        case kIioCount: answer = std::intptr_t(o->items.size()); break;
        case kIioBackground:
            // Red is in the lowest byte: 0xFF8000 is red 0, green 128, blue 255.
            o->background = QColor(int(argument & 0xFF), int(argument >> 8 & 0xFF), int(argument >> 16 & 0xFF));
            relayout = true;
            break;
        case kIioThumbnailSize:
            // The upper limit is raised to 16 if need be, since std::clamp requires low <= high.
            // With a maxWidth of 128, 200 becomes 128.
            o->thumbnailSize = std::clamp(int(argument), 16, int(std::max<LONG>(o->settings.maxWidth, 16)));
            relayout = true;
            break;
        case kIioCreated:
        case kIioSettingsDone: break;
        default: answer = 0;
        }
    }
    if (operation == kIioAttach) {
        if (argument && pointer) static_cast<GridWindow*>(static_cast<QWidget*>(pointer))->Attach(handle);
        else if (window && window->Object() == handle) window->Attach(0);
    } else if (relayout && window) {
        window->Relayout();
    }
    return answer;
}

LONG q32IIAction(HIIO handle, int operation, LONG id, void* pointer) {
    GridObject* o = Find(handle);
    if (!o) return 0;
    // Pictures are made outside the lock; they may come from a worker.
    QImage picture;
    std::vector<QImage> frames;
    std::vector<int> delays;
    if (operation == kIiSetImage && pointer) {
        const auto* record = static_cast<const Q32IIItem*>(pointer);
        picture = PictureOf(record->buffer, record->palette);
    } else if (operation == kIiSetFrames && pointer) {
        const auto* record = static_cast<const Q32IIFrames*>(pointer);
        QSize largest;
        {
            std::lock_guard lock(o->mutex);
            largest = QSize(int(o->settings.maxWidth), int(o->settings.maxHeight));
        }
        for (LONG i = 0; i < record->count && record->buffers; ++i) {
            // Frames come at the canvas size; the grid keeps them at its largest.
            QImage frame = PictureOf(record->buffers[i], 0);
            // A zero maximum means no limit. Otherwise a frame of 800 by 400 with a maximum of 128
            // by 128 is kept at 128 by 64.
            if (!largest.isEmpty() && (frame.width() > largest.width() || frame.height() > largest.height()))
                frame = frame.scaled(largest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // An unreadable frame is kept as a null picture, so frames and delays stay the same
            // length and share one index.
            frames.push_back(std::move(frame));
            const LONG delay = record->delays ? record->delays[i] : 0;
            delays.push_back(delay > 10 ? int(delay) : kDefaultFrameDelay);
        }
    }
    // A worker never touches the window: its caller has the grid repainted.
    const bool uiThread = QCoreApplication::instance() &&
                          QThread::currentThread() == QCoreApplication::instance()->thread();
    QPointer<GridWindow> window;
    LONG answer = 1;
    {
        std::lock_guard lock(o->mutex);
        // Stays null on a worker thread, which skips the widget calls at the end.
        if (uiThread) window = o->window;
        if (operation == kIiAdd) {
            const auto* record = static_cast<const Q32IIItem*>(pointer);
            if (!record) return -1;
            GridItem item;
            item.id = o->nextId++;
            // The label is a fixed array that may be filled to its end without a terminator, so
            // the length is bounded by its size.
            item.label.assign(record->label, strnlen(record->label, sizeof record->label));
            o->items.push_back(std::move(item));
            answer = o->items.back().id;
        } else {
            GridItem* item = ItemById(*o, id);
            if (!item) return 0;
            switch (operation) {
            case kIiSetImage:
                item->picture = std::move(picture);
                // Paint prefers frames, so old ones must go for the new picture to show.
                item->frames.clear();
                item->delays.clear();
                item->frame = 0;
                break;
            case kIiGet:
                if (auto* record = static_cast<Q32IIItem*>(pointer)) {
                    // At most one byte less than the array is copied over the zeros, so a long
                    // label is cut but still terminated.
                    std::memset(record->label, 0, sizeof record->label);
                    std::memcpy(record->label, item->label.data(),
                                std::min(item->label.size(), sizeof record->label - 1));
                    record->data = item->data;
                }
                break;
            case kIiNew: break;
            // The pointer is kept as given and handed back by kIiGet; the grid neither reads nor
            // frees what it points to.
            case kIiSetData: item->data = pointer; break;
            case kIiSetFrames:
                item->frames = std::move(frames);
                item->delays = std::move(delays);
                item->frame = 0;
                item->shownFor = 0;
                item->picture = QImage();
                break;
            case kIiFrameCount: answer = LONG(item->frames.size()); break;
            default: answer = 0;
            }
        }
    }
    // A picture does not change the cell size, so a repaint is enough; a new item can add a row
    // and needs the scroll range worked out again.
    if (window && (operation == kIiSetImage || operation == kIiSetFrames)) window->viewport()->update();
    else if (window && operation == kIiAdd) window->Relayout();
    return answer;
}

// The widget shows an empty background until kIioAttach gives it an object, and the parent deletes
// it as usual in Qt.
QWidget* q32CreateIIOWindow(QWidget* parent) { return new GridWindow(parent); }
