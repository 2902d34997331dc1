/*
 * Runs a tabbed dialog whose pages can refuse to be left. A tab click goes through SetActivePage,
 * which asks the old page, switches with Activate and then asks the new page. m_active is the
 * sheet's own record of the current page, while m_switching marks tab changes the sheet makes
 * itself, so OnTabChanged ignores them. A page's m_initialised flag decides whether it hears OK or
 * Cancel.
 */
#include "property_sheet.h"

#include "control_command.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CPropertyPage::CPropertyPage(UINT templateId, const std::string& caption)
    : m_templateId(templateId), m_caption(caption) {}

bool CPropertyPage::event(QEvent* event) {
    if (const qlm::CommandEvent* command = qlm::AsCommand(event)) {
        OnControlNotify(command->Id(), command->Code(), command->Control());
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

CPropertySheet::CPropertySheet(const std::string& caption, QWidget* parent, bool helpButton)
    : QDialog(parent), m_tabs(new QTabWidget(this)) {
    setWindowTitle(QString::fromStdString(caption));
    QDialogButtonBox::StandardButtons buttons = QDialogButtonBox::Ok | QDialogButtonBox::Cancel;
    if (helpButton) buttons |= QDialogButtonBox::Help;
    m_buttons = new QDialogButtonBox(buttons, this);
    // Every tab shows whole: the sheet is as wide as its row of tabs.
    m_tabs->setUsesScrollButtons(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { PressOk(); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, [this] { PressCancel(); });
    connect(m_tabs, &QTabWidget::currentChanged, this, &CPropertySheet::OnTabChanged);
}

CPropertySheet::~CPropertySheet() {
    // The pages belong to the caller: take them out before the tabs go,
    // without leaving or entering pages on the way.
    m_switching = true;
    for (CPropertyPage* page : m_pages) {
        page->m_sheet = nullptr;
        const int index = m_tabs->indexOf(page);
        if (index >= 0) m_tabs->removeTab(index);
        // removeTab leaves the page parented inside the tab widget, and Qt would delete the
        // caller's page together with it.
        page->setParent(nullptr);
    }
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page) return;
    page->m_sheet = this;
    m_pages.push_back(page);
    // The first tab added becomes current and emits currentChanged; ignoring that keeps m_active
    // at -1 until a page is really entered.
    m_switching = true;
    m_tabs->addTab(page, QString::fromStdString(page->GetCaption()));
    m_switching = false;
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && size_t(index) < m_pages.size() ? m_pages[size_t(index)] : nullptr;
}

void CPropertySheet::Activate(int index) {
    CPropertyPage* page = GetPage(index);
    if (!page) return;
    if (!page->m_initialised) {
        // Set before the call, so a page that switches tabs from its OnInitDialog is not
        // initialised twice.
        page->m_initialised = true;
        page->OnInitDialog();
    }
    m_active = index;
    m_switching = true;
    m_tabs->setCurrentIndex(index);
    m_switching = false;
}

BOOL CPropertySheet::SetActivePage(int index) {
    CPropertyPage* target = GetPage(index);
    if (!target) return FALSE;
    if (index == m_active) return TRUE;
    if (CPropertyPage* current = GetActivePage()) {
        if (!current->OnKillActive()) {
            // After a click the tab widget already shows the new tab, so a refusal has to bring
            // the old one back.
            Activate(m_active);
            return FALSE;
        }
    }
    const int previous = m_active;
    Activate(index);
    if (!target->OnSetActive()) {
        Activate(previous);
        return FALSE;
    }
    return TRUE;
}

void CPropertySheet::OnTabChanged(int index) {
    if (m_switching) return;
    if (!SetActivePage(index)) Activate(m_active);
}

// Pages prepared here count as initialised, so PressOk and PressCancel reach them even if the user
// never opens them.
void CPropertySheet::InitialiseAllPages() {
    for (CPropertyPage* page : m_pages) {
        if (page->m_initialised) continue;
        page->m_initialised = true;
        page->OnInitDialog();
    }
}

void CPropertySheet::showEvent(QShowEvent* event) {
    // A sheet shown again, or one given a page beforehand through SetActivePage, keeps that page.
    if (m_active < 0 && !m_pages.empty()) {
        Activate(0);
        m_pages.front()->OnSetActive();
    }
    QDialog::showEvent(event);
}

// Only the current page is asked, and its refusal returns before any page's OnOK has run.
BOOL CPropertySheet::PressOk() {
    if (CPropertyPage* current = GetActivePage())
        if (!current->OnKillActive()) return FALSE;
    for (CPropertyPage* page : m_pages)
        if (page->m_initialised) page->OnOK();
    m_ended = true;
    accept();
    return TRUE;
}

void CPropertySheet::PressCancel() {
    for (CPropertyPage* page : m_pages)
        if (page->m_initialised) page->OnCancel();
    m_ended = true;
    // Calls the base version by name: with m_ended set, the override would do nothing and the
    // dialog would stay open.
    QDialog::reject();
}

void CPropertySheet::reject() {
    // Esc and the close box cancel like the button.
    if (!m_ended) PressCancel();
}

int CPropertySheet::DoModal() {
    // If this stayed true from an earlier run, Esc and the close box would be ignored.
    m_ended = false;
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CPropertyPage::OnControlNotify(UINT id, UINT code, QWidget* control) {
    (void)control;
    if (code == 0) OnCmdMsg(id, CmdMode::Execute, nullptr);
}
