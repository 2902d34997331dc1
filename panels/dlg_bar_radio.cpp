/*
 * Shows one of several pages at a time inside a scrolling holder and keeps the bar's height and
 * caption in step with the page on show. SelectPage lets the page set swap the windows, then
 * FitHolder sizes the holder to the new page and FitHeight derives the scroll area's minimum
 * height from it. FitHeight also runs when the holder is resized or the horizontal scroll range
 * changes, so a page that grows later is followed. Titles are kept in a list that runs parallel to
 * the pages.
 */
#include "dlg_bar_radio.h"

#include "afx_prompts.h"
#include "command_ids.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// The empty template 165 is 281 x 91 dialog units.
constexpr int kBarWidth = 422;
constexpr int kBarHeight = 120;

// Asks for the holder's size, so that a docked bar starts as wide as its page.
class BarScroller final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        const int width = widget() ? widget()->minimumWidth() : kBarWidth;
        return QSize(width + frame, minimumHeight());
    }
};

} // namespace

CDlgBarRadio::CDlgBarRadio(CFrameWnd* owner)
    : CDialogBar(owner), m_scroller(new BarScroller), m_holder(new QWidget) {
    m_holder->setMinimumSize(kBarWidth, kBarHeight);
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setWidgetResizable(true);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroller->setWidget(m_holder);
    m_holder->installEventFilter(this);
    QObject::connect(m_scroller->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
                     [this] { FitHeight(); });
    FitHeight();
    Create(m_scroller, kDlgPropertyBar, kBarProperty);
}

CDlgBarRadio::~CDlgBarRadio() {
    m_holder->removeEventFilter(this);
    m_titles.clear();
}

int CDlgBarRadio::AddPage(CDlgComm* page, UINT titleId) {
    if (!page) return -1;
    // Child mode has to be on before the page's window is made, because the key filter is
    // installed during its creation.
    page->SetChildMode(TRUE);
    const int index = CPageSet::AddPage(m_holder, page);
    m_titles.push_back(titleId ? qlm::LoadString(titleId) : std::string());
    page->SetPageRect(0, 0, m_holder->width(), m_holder->height());
    return index;
}

BOOL CDlgBarRadio::SelectPage(int index, int reserved) {
    // This is read before the base call, which moves the current index.
    const bool another = index != GetCurrentPage();
    if (!CPageSet::SelectPage(index, reserved)) return FALSE;
    FitHolder();
    // Another page starts at its top left corner.
    if (another) {
        m_scroller->horizontalScrollBar()->setValue(0);
        m_scroller->verticalScrollBar()->setValue(0);
    }
    const QString title = QString::fromStdString(GetPageTitle(index));
    // A floating bar is its own window, so its frame shows this caption too.
    setWindowTitle(title);
    if (QWidget* frame = window(); frame != this && isFloating()) frame->setWindowTitle(title);
    return TRUE;
}

void CDlgBarRadio::FitHolder() {
    // The base size is the floor. A page at (1, 1) measuring 500 by 150 gives 1 + 500 + 1 = 502 by
    // 152, one pixel spare on each side.
    QSize size(kBarWidth, kBarHeight);
    if (CDlgComm* page = CurrentPage())
        if (QWidget* window = page->GetWindow())
            size = size.expandedTo(QSize(window->x() + window->width() + 1,
                                         window->y() + window->height() + 1));
    m_holder->setMinimumSize(size);
    // A smaller page gives the room back at once.
    if (m_scroller->viewport()) m_holder->resize(size.expandedTo(m_scroller->viewport()->size()));
    m_scroller->updateGeometry();
    FitHeight();
}

void CDlgBarRadio::FitHeight() {
    QScrollBar* across = m_scroller->horizontalScrollBar();
    int height = m_holder->minimumHeight() + 2 * m_scroller->frameWidth();
    // With 152 for the holder and no frame the result is 152; a scroll bar 15 high makes it 167,
    // so that it does not cover the page.
    if (across->maximum() > across->minimum()) height += across->sizeHint().height();
    // The new minimum can cause a layout that resizes the holder and leads back here; the
    // comparison ends that loop.
    if (m_scroller->minimumHeight() != height) {
        m_scroller->setMinimumHeight(height);
        m_scroller->updateGeometry();
    }
}

bool CDlgBarRadio::eventFilter(QObject* watched, QEvent* event) {
    // The optimisation panel grows the holder when its page changes.
    if (watched == m_holder && event->type() == QEvent::Resize) FitHeight();
    return CDialogBar::eventFilter(watched, event);
}

void CDlgBarRadio::UpdateCurrentPage() {
    if (CDlgComm* page = CurrentPage()) page->UpdatePage();
}

void CDlgBarRadio::NotifyCurrentPage(int what, int reserved) {
    if (CDlgComm* page = CurrentPage())
        page->OnSettingsChanged(what, reinterpret_cast<void*>(std::intptr_t(reserved)));
}

const std::string& CDlgBarRadio::GetPageTitle(int index) const {
    // An index out of range yields a reference to this static empty string. References into
    // m_titles last only until the next AddPage, which may move the strings.
    static const std::string kNone;
    return index >= 0 && index < int(m_titles.size()) ? m_titles[std::size_t(index)] : kNone;
}
