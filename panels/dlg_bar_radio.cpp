#include "dlg_bar_radio.h"

#include "afx_prompts.h"
#include "command_ids.h"

namespace {

// The empty template 165 is 281 x 91 dialog units.
constexpr int kBarWidth = 422;
constexpr int kBarHeight = 120;

} // namespace

CDlgBarRadio::CDlgBarRadio(CFrameWnd* owner) : CDialogBar(owner), m_holder(new QWidget) {
    m_holder->setMinimumSize(kBarWidth, kBarHeight);
    Create(m_holder, kDlgPropertyBar, kBarProperty);
}

CDlgBarRadio::~CDlgBarRadio() { m_titles.clear(); }

int CDlgBarRadio::AddPage(CDlgComm* page, UINT titleId) {
    if (!page) return -1;
    page->SetChildMode(TRUE);
    const int index = CPageSet::AddPage(m_holder, page);
    m_titles.push_back(titleId ? qlm::LoadString(titleId) : std::string());
    page->SetPageRect(0, 0, m_holder->width(), m_holder->height());
    return index;
}

BOOL CDlgBarRadio::SelectPage(int index, int reserved) {
    if (!CPageSet::SelectPage(index, reserved)) return FALSE;
    const QString title = QString::fromStdString(GetPageTitle(index));
    // A floating bar is its own window, so its frame shows this caption too.
    setWindowTitle(title);
    if (QWidget* frame = window(); frame != this && isFloating()) frame->setWindowTitle(title);
    return TRUE;
}

void CDlgBarRadio::UpdateCurrentPage() {
    if (CDlgComm* page = CurrentPage()) page->UpdatePage();
}

void CDlgBarRadio::NotifyCurrentPage(int what, int reserved) {
    if (CDlgComm* page = CurrentPage())
        page->OnSettingsChanged(what, reinterpret_cast<void*>(std::intptr_t(reserved)));
}

const std::string& CDlgBarRadio::GetPageTitle(int index) const {
    static const std::string kNone;
    return index >= 0 && index < int(m_titles.size()) ? m_titles[std::size_t(index)] : kNone;
}
