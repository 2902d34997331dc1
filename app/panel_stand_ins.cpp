#include "panel_stand_ins.h"

#include "afx_prompts.h"
#include "command_ids.h"

#include <QTabWidget>

namespace {

std::string Args(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += " " + std::to_string(v);
    return out;
}

QWidget* EmptyContent(int width, int height) {
    auto* content = new QWidget;
    content->setMinimumSize(width, height);
    return content;
}

} // namespace

CCellNavigator::CCellNavigator(CFrameWnd* owner) : CDialogBar(owner) {
    Create(EmptyContent(170, 180), kBarNavigator, kBarNavigator);
}
BOOL CCellNavigator::InitBar(CDialogBar* partner) {
    Add("InitBar");
    return partner != nullptr;
}
int CCellNavigator::FillFrameList(int frameCount, int currentFrame) {
    Add("FillFrameList" + Args({frameCount, currentFrame}));
    return 0;
}
void CCellNavigator::SelectFrame(int index) { Add("SelectFrame" + Args({index})); }
void CCellNavigator::EnableFrameButtons(BOOL enable) { Add("EnableFrameButtons" + Args({enable})); }
int CCellNavigator::FillCellList(int rowCount, const std::vector<int>& columnsPerRow,
                                 int currentCell) {
    Add("FillCellList" + Args({rowCount, int(columnsPerRow.size()), currentCell}));
    return 0;
}
void CCellNavigator::EnableCellControls(BOOL hasRows) { Add("EnableCellControls" + Args({hasRows})); }
void CCellNavigator::SelectCell(int cell) { Add("SelectCell" + Args({cell})); }
void CCellNavigator::ShowCellRect(int x, int y, int width, int height) {
    Add("ShowCellRect" + Args({x, y, width, height}));
}
void CCellNavigator::ResetImageType() { Add("ResetImageType"); }

CDlgPanel::CDlgPanel(CFrameWnd* owner) : CDialogBar(owner) {
    Create(EmptyContent(170, 220), kBarRollover, kBarRollover);
}
BOOL CDlgPanel::InitPanel(CDialogBar* navigatorBar) {
    Add("InitPanel");
    return navigatorBar != nullptr;
}
void CDlgPanel::ShowEventData() { Add("ShowEventData"); }
int CDlgPanel::FillCellList(int rowCount, const std::vector<int>& columnsPerRow,
                            int currentCell) {
    Add("FillCellList" + Args({rowCount, int(columnsPerRow.size()), currentCell}));
    return 0;
}
void CDlgPanel::EnableEvents(BOOL enable) { Add("EnableEvents" + Args({enable})); }
void CDlgPanel::DisableAll() { Add("DisableAll"); }
void CDlgPanel::UpdateShowButton() { Add("UpdateShowButton"); }
void CDlgPanel::SelectCell(int index) { Add("SelectCell" + Args({index})); }
void CDlgPanel::SelectRolloverCell(int index) { Add("SelectRolloverCell" + Args({index})); }
void CDlgPanel::RefreshRolloverImage() { Add("RefreshRolloverImage"); }
void CDlgPanel::SyncRolloverTargets() { Add("SyncRolloverTargets"); }

CPropertyBarPage::CPropertyBarPage(const char* className) : m_className(className) {
    setMinimumSize(360, 90);
}

CDlgBarRadio::CDlgBarRadio(CFrameWnd* owner) : CDialogBar(owner), m_pages(new QTabWidget) {
    Create(m_pages, kDlgPropertyBar, kBarProperty);
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) { m_current = index; });
}
int CDlgBarRadio::AddPage(CPropertyBarPage* page, UINT titleId) {
    if (!page) return -1;
    const std::string title = qlm::LoadString(titleId);
    if (title.empty()) {
        delete page;
        return -1;
    }
    Add("AddPage " + std::string(page->ClassName()) + Args({int(titleId)}));
    const int index = m_pages->addTab(page, QString::fromStdString(title));
    if (m_current < 0) m_current = index;
    return index;
}
void CDlgBarRadio::SelectPage(int index, int reserved) {
    Add("SelectPage" + Args({index, reserved}));
    if (index >= 0 && index < m_pages->count()) {
        m_pages->setCurrentIndex(index);
        m_current = index;
    }
}
int CDlgBarRadio::GetPageCount() const { return m_pages->count(); }
void CDlgBarRadio::UpdateCurrentPage() { Add("UpdateCurrentPage"); }
void CDlgBarRadio::NotifyCurrentPage(int what, int second) {
    if (m_current < 0) return;
    Add("NotifyCurrentPage" + Args({what, second}));
}

CDlgOptPal::CDlgOptPal(CFrameWnd* owner) : CDialogBar(owner) {
    Create(EmptyContent(220, 90), kBarPalette, kBarPalette);
}
BOOL CDlgOptPal::InitBar() {
    Add("InitBar");
    return TRUE;
}
