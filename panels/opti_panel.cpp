/*
 * Runs the optimiser's option panel: three format buttons, a comment button and a tab bar over a
 * body that shows one option page at a time. Buttons and tabs pass the user's choice to the pane,
 * then read format and mode back from it and show the matching page, so the panel follows what the
 * pane accepted. Page windows exist only while shown, apart from one early build to measure them.
 * The m_notify flag separates user actions from the panel's own changes to the tab bar, and the
 * pane has to be set before edits have an effect.
 */
#include "opti_panel.h"

#include "cell_opti.h"
#include "control_command.h"
#include "dlg_comment.h"
#include "files.h"
#include "icon_button.h"
#include "image_list.h"
#include "indexed_option_page.h"
#include "message.h"
#include "option_page.h"
#include "panel_controls.h"
#include "preset_manager.h"
#include "window_service.h"
#include "window_utils.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using qlm::panels::FindControl;
using qlm::panels::TextOr;
using qlm::panels::ToQ;

namespace {

constexpr COLORREF kMaskColour = RGB(192, 192, 192);
constexpr UINT kMsgModeRefused = 20123;
constexpr UINT kCommentCommand = 32964;
constexpr int kTabControl = 1304;
constexpr int kCommentButton = 9057;
// The ids run on without a gap in the order of the formats, so OnCommand gets the format by
// subtraction: 9052 - 9051 = 1, the GIF button.
constexpr int kFormatButtons[] = {9051, 9052, 9053};
constexpr int kCommentImage = 20;

CDlgOptiProp* g_panel = nullptr;

// The titles come as one text split at '@'. An item that is not there gives an empty title.
std::string TabText(int tab) {
    return GetListItem(TextOr(10128, "图像优化@重点区域@屏蔽选项@"), tab, '@').value_or("");
}

// Commands of the panel's buttons, and the tab control's body moving.
class COptiPanelEvents final : public QObject {
public:
    // As a child of the panel's window the filter is deleted along with it; the panel pointer is
    // only borrowed.
    COptiPanelEvents(QObject* parent, CDlgOptiProp* panel) : QObject(parent), m_panel(panel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Command events end here whether or not OnCommand knows the id; all others go on to the
        // window.
        if (const qlm::CommandEvent* command = qlm::AsCommand(event)) {
            m_panel->OnCommand(int(command->Id()));
            return true;
        }
        (void)watched;
        return false;
    }

private:
    CDlgOptiProp* m_panel;
};

} // namespace

// CTabPageArray ----------------------------------------------------------------------------

CDlgComm* CTabPageArray::Get(int index) const {
    // An index out of range, including the -1 that stands for no current page, gives null.
    return index >= 0 && index < GetCount() ? m_pages[std::size_t(index)] : nullptr;
}

// Selecting the shown page again only refreshes its controls and keeps its window. An unknown
// index changes nothing, because the page is looked up before the current one is left.
void CTabPageArray::Select(int index) {
    if (index == m_current && Get(index)) {
        if (Get(index)->GetWindow()) Get(index)->UpdateData(FALSE);
        return;
    }
    CDlgComm* page = Get(index);
    if (!page) return;
    LeaveCurrent();
    page->CreatePage();
    // Set last, since LeaveCurrent has put m_current to -1; until CreatePage returns there is no
    // current page.
    m_current = index;
}

// The page is told to leave while its window still exists, and only then closed. The index is
// reset in any case, so the next Select builds a page anew.
void CTabPageArray::LeaveCurrent() {
    if (CDlgComm* page = Get(m_current)) {
        page->LeavePage();
        if (page->GetWindow()) page->ClosePage();
    }
    m_current = -1;
}

// CDlgOptiProp -----------------------------------------------------------------------------

CDlgOptiProp* GetOptiProp() { return g_panel; }

CDlgOptiProp::CDlgOptiProp() : CDlgComm(152, nullptr) {
    // The order is fixed: places 0 to 2 are the formats, 3 and 4 the pages of modes 1 and 2. The
    // typed accessors and the mode + 2 sums rely on it, as does the cast to COptionPage on each
    // page's type.
    m_pages.push_back(std::make_unique<CJpegOptionPage>());
    m_pages.push_back(std::make_unique<CGifOptionPage>());
    m_pages.push_back(std::make_unique<CPngOptionPage>());
    m_pages.push_back(std::make_unique<CDlgEAreaProp>());
    m_pages.push_back(std::make_unique<CDlgMaskProp>());
    // The array borrows the pages; m_pages owns them.
    for (const auto& page : m_pages) m_pageArray.Add(page.get());
    for (const auto& page : m_pages)
        static_cast<COptionPage*>(page.get())->SetResized([this] {
            // A page may announce a new size before BuildControls has made the body.
            if (m_body) FitToPage();
        });
    g_panel = this;
}

CDlgOptiProp::~CDlgOptiProp() {
    // A newer panel may have registered itself since, and must stay registered.
    if (g_panel == this) g_panel = nullptr;
    // The pages' windows are children of the panel's window.
    for (const auto& page : m_pages) page->ClosePage();
}

CJpegOptionPage* CDlgOptiProp::JpegPage() const {
    return static_cast<CJpegOptionPage*>(m_pages[kPageJpeg].get());
}
CGifOptionPage* CDlgOptiProp::GifPage() const {
    return static_cast<CGifOptionPage*>(m_pages[kPageGif].get());
}
CPngOptionPage* CDlgOptiProp::PngPage() const {
    return static_cast<CPngOptionPage*>(m_pages[kPagePng].get());
}

// The pane is borrowed and may be null; ReserveLargestPage detaches it that way for a while.
void CDlgOptiProp::SetPane(IOptimizerPane* pane) {
    m_pane = pane;
    for (const auto& page : m_pages) static_cast<COptionPage*>(page.get())->SetPane(pane);
}

QWidget* CDlgOptiProp::Control(int id) const {
    return GetWindow() ? FindControl(GetWindow(), id) : nullptr;
}

void CDlgOptiProp::BuildControls(QWidget* window) {
    auto* row = new QHBoxLayout(window);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(1);
    for (int id : kFormatButtons) buttons->addWidget(new CIconButton(window, id));
    buttons->addWidget(new CIconButton(window, kCommentButton));
    buttons->addStretch(1);
    row->addLayout(buttons);
    auto* tabColumn = new QVBoxLayout;
    tabColumn->setSpacing(0);
    m_tabs = new QTabBar(window);
    qlm::SetDlgCtrlID(m_tabs, kTabControl);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_body = new QFrame(window);
    m_body->setFrameShape(QFrame::StyledPanel);
    // The shown page fills the tab control's body, which is as large as the
    // page needs.
    auto* pageArea = new QVBoxLayout(m_body);
    pageArea->setContentsMargins(2, 2, 2, 2);
    tabColumn->addWidget(m_tabs);
    tabColumn->addWidget(m_body, 1);
    row->addLayout(tabColumn, 1);
    window->installEventFilter(new COptiPanelEvents(window, this));
    // Qt emits this for changes made by code as well, so m_notify decides whether the pane hears
    // of it.
    QObject::connect(m_tabs, &QTabBar::currentChanged, m_tabs, [this](int tab) {
        if (m_notify) OnTabChanged(tab);
    });
}

BOOL CDlgOptiProp::InitPage() {
    // Static, so the pictures are loaded once and shared by every panel built later.
    static CImageList formatPictures, toolPictures;
    if (!formatPictures.IsCreated())
        LoadImageListFromBitmap(&formatPictures, kSharedImageListSources[kCommandImages].bitmapId,
                                kSharedImageListSources[kCommandImages].count, kMaskColour);
    if (!toolPictures.IsCreated())
        LoadImageListFromBitmap(&toolPictures, kSharedImageListSources[kToolImages].bitmapId,
                                kSharedImageListSources[kToolImages].count, kMaskColour);
    const char* tips[] = {"JPEG Lumivo", "GIF Lumivo", "PNG Lumivo"};
    for (int i = 0; i < 3; ++i) {
        // The result is used without a test, so BuildControls must have run before.
        auto* button = static_cast<CIconButton*>(Control(kFormatButtons[i]));
        button->SetImage(&formatPictures, i, TRUE);
        button->setToolTip(ToQ(TextOr(UINT(kFormatButtons[i]), tips[i])));
    }
    auto* comment = static_cast<CIconButton*>(Control(kCommentButton));
    comment->SetImage(&toolPictures, kCommentImage, TRUE);
    comment->setToolTip(ToQ(TextOr(kCommentButton, "添加注释块")));

    // The first tab added becomes current and emits the signal, so m_notify is raised only after
    // the tabs are in place.
    for (int tab = 0; tab < 3; ++tab) m_tabs->addTab(ToQ(TabText(tab)));
    // The pages need their parent before ReserveLargestPage creates their windows.
    for (const auto& page : m_pages) page->SetHolder(m_body);
    ReserveLargestPage();
    m_notify = 1;
    SelectTabQuietly(0);
    ShowPageForMode(0);
    UpdateFormatButtons();
    return TRUE;
}

// The page leaves first; after that, tab changes and commands are ignored.
BOOL CDlgOptiProp::LeavePage() {
    m_pageArray.LeaveCurrent();
    m_notify = 0;
    return CDlgComm::LeavePage();
}

// Restores the old value instead of 1, so a call while notifications are off does not turn them
// on.
void CDlgOptiProp::SelectTabQuietly(int tab) {
    if (!m_tabs) return;
    const int old = m_notify;
    m_notify = 0;
    m_tabs->setCurrentIndex(tab);
    m_notify = old;
}

// Mode 0 shows the page of the pane's current format; modes 1 and 2 go to pages 3 and 4. Without a
// pane or format the shown page stays.
void CDlgOptiProp::ShowPageForMode(int mode) {
    if (mode != 0) return ShowPage(mode + 2);
    const int format = m_pane ? m_pane->GetCurrentFormat() : -1;
    if (format < 0) return;
    m_format = format;
    ShowPage(format);
}

void CDlgOptiProp::ShowPage(int index) {
    m_pageArray.Select(index);
    // Asks for the current page instead of using index, because Select ignores an index it does
    // not know.
    CDlgComm* page = m_pageArray.Get(m_pageArray.GetCurrent());
    QWidget* window = page ? page->GetWindow() : nullptr;
    if (!window || !m_body) return;
    // A page that was merely refreshed is in the layout already and must not be added twice.
    if (m_body->layout()->indexOf(window) < 0) m_body->layout()->addWidget(window);
    if (auto* options = dynamic_cast<COptionPage*>(page))
        options->SetClickTarget(GetWindow()->parentWidget());
    FitToPage();
}

void CDlgOptiProp::ReserveLargestPage() {
    // Each page is built once to be measured, without a pane to read or edit.
    IOptimizerPane* pane = m_pane;
    SetPane(nullptr);
    QSize largest;
    for (int i = 0; i < m_pageArray.GetCount(); ++i) {
        CDlgComm* page = m_pageArray.Get(i);
        // A page that is open now must not be closed by the measuring, so it is left out.
        if (page->GetWindow()) continue;
        page->CreatePage();
        if (QWidget* window = page->GetWindow()) {
            // Style and layout have to be applied first, or the size hint would not be that of the
            // finished page.
            window->ensurePolished();
            if (window->layout()) window->layout()->activate();
            // Width and height grow separately: 300 x 100 and 200 x 150 give 300 x 150.
            largest = largest.expandedTo(window->sizeHint());
        }
        page->ClosePage();
    }
    SetPane(pane);
    // The body must hold the page plus margins and frame on both sides. With margins of 2 and a
    // frame width of 1 that adds 2 + 2 + 2 = 6 each way.
    const QMargins margins = m_body->layout()->contentsMargins();
    const int frame = 2 * m_body->frameWidth();
    m_body->setMinimumSize(m_body->minimumSize().expandedTo(
        largest + QSize(margins.left() + margins.right() + frame,
                        margins.top() + margins.bottom() + frame)));
    FitToPage();
}

// Fits body, panel and holder to the current page. Sizes only ever grow here, so changing to a
// smaller page does not make the panel jump.
void CDlgOptiProp::FitToPage() {
    QWidget* panel = GetWindow();
    if (!panel) return;
    // The layouts are brought up to date now, from the page upwards, so the
    // sizes below are those of the controls as they are.
    if (CDlgComm* page = m_pageArray.Get(m_pageArray.GetCurrent()))
        if (QWidget* window = page->GetWindow(); window && window->layout()) {
            window->layout()->invalidate();
            window->layout()->activate();
            window->updateGeometry();
        }
    // The body goes before the panel, whose size hint depends on it.
    for (QLayout* layout : {m_body->layout(), panel->layout()}) {
        layout->invalidate();
        layout->activate();
    }
    panel->resize(panel->size().expandedTo(panel->sizeHint()));
    if (QWidget* holder = GetHolder())
        holder->setMinimumSize(holder->minimumSize().expandedTo(panel->size() + QSize(2, 2)));
}

// The casts give null for a missing control, so this can be called before the window exists.
void CDlgOptiProp::UpdateFormatButtons() {
    for (int i = 0; i < 3; ++i)
        if (auto* button = qobject_cast<CIconButton*>(Control(kFormatButtons[i])))
            button->SetCheck(m_format == i, TRUE);
    const CCellOpti* settings = m_pane ? m_pane->GetCurrentCellOpti() : nullptr;
    if (auto* button = qobject_cast<CIconButton*>(Control(kCommentButton)))
        button->SetCheck(settings && settings->m_comment.IsEnabled(), TRUE);
}

// Null settings disable all controls and leave the page as it is. Otherwise the format is taken
// over first, as both the buttons and the choice of page read it.
void CDlgOptiProp::AttachCellOpti(CCellOpti* settings) {
    if (!GetWindow()) return;
    if (!settings) {
        EnableChildWindows(GetWindow(), FALSE);
        return;
    }
    EnableChildWindows(GetWindow(), TRUE);
    m_format = settings->format;
    UpdateFormatButtons();
    const int mode = m_pane ? m_pane->GetCurrentModeIndex() : 0;
    ShowPage(mode != 0 ? mode + 2 : m_format);
    // Only in mode 0 is the shown page a format page, with m_format as its index; it gets the
    // settings directly.
    if (mode == 0)
        if (CDlgComm* page = m_pageArray.Get(m_format)) page->OnSettingsChanged(2, settings);
    // Done quietly, or the change of tab would set the pane's mode again.
    SelectTabQuietly(mode);
}

// Kind 1 goes to the GIF page and kind 2 to the PNG page; other kinds are ignored.
void CDlgOptiProp::SetCustomPalette(int kind, const CCellOpti* settings) {
    if (!settings) return;
    if (kind == 1) GifPage()->SetCustomPalette(settings->m_name, settings->GetLogPalette());
    else if (kind == 2) PngPage()->SetCustomPalette(settings->m_name, settings->GetLogPalette());
}

void CDlgOptiProp::SetCustomPalette(int kind) {
    SetCustomPalette(kind, m_pane ? m_pane->GetCurrentCellOpti() : nullptr);
}

void CDlgOptiProp::UpdatePage() { AttachCellOpti(m_pane ? m_pane->GetCurrentCellOpti() : nullptr); }

// What the pointer means depends on kind: 0 ignores it and asks the pane, 1 passes it to the
// current page unread, and 2 requires a CCellOpti.
void CDlgOptiProp::OnSettingsChanged(int kind, void* settings) {
    switch (kind) {
    case 0:
        UpdatePage();
        break;
    case 1:
        if (CDlgComm* page = m_pageArray.Get(m_pageArray.GetCurrent()))
            page->OnSettingsChanged(1, settings);
        break;
    case 2:
        AttachCellOpti(static_cast<CCellOpti*>(settings));
        break;
    default:
        break;
    }
}

void CDlgOptiProp::OnCommand(int id) {
    if (!m_notify) return;
    if (id >= kFormatButtons[0] && id <= kFormatButtons[2]) SetFormat(id - kFormatButtons[0]);
    else if (id == kCommentButton || id == int(kCommentCommand)) EditComment();
}

// Hands the cell's stored options for the new format to the pane, which makes the change. Choosing
// the current format again does nothing, so the palette edits survive.
void CDlgOptiProp::SetFormat(int format) {
    if (m_format == format || !m_pane) return;
    CCellOpti* settings = m_pane->GetCurrentCellOpti();
    if (!settings) return;
    settings->m_palEdits.RemoveAll();
    const CPresetManager* presets = GetPresetManager();
    // Name and palette point into the settings and are not copied, unlike the option block.
    const char* name = settings->m_name.c_str();
    const LOGPALETTE* palette = &settings->GetLogPalette();
    if (format == 0) {
        // A local copy, so the pane is not given a pointer into the settings it is working on.
        const JpegOptions block = settings->jpegOptions;
        m_pane->SetJpegOptions(&block, presets ? presets->FindJpegPreset(block) : 0);
    } else if (format == 1) {
        const GifOptions block = settings->gifOptions;
        m_pane->SetGifOptions(&block, presets ? presets->FindGifPreset(block) : 0, name, palette);
    } else {
        const PngOptions block = settings->pngOptions;
        m_pane->SetPngOptions(&block, presets ? presets->FindPngPreset(block) : 0, name, palette);
    }
    // Read back from the pane, so the buttons show the format it really has; -1 for no format
    // becomes 0.
    m_format = std::max(0, m_pane->GetCurrentFormat());
    ShowPageForMode(m_pane->GetCurrentModeIndex());
    UpdateFormatButtons();
}

void CDlgOptiProp::EditComment() {
    CCellOpti* settings = m_pane ? m_pane->GetCurrentCellOpti() : nullptr;
    if (!settings) return;
    CDlgComment dialog(qlm::GetMainWindow());
    dialog.m_save = settings->m_comment.IsEnabled();
    dialog.m_text = settings->m_comment.Text();
    // Cancelling leaves the settings untouched and starts no new optimisation.
    if (dialog.DoModal() != IDOK) return;
    settings->m_comment.SetEnabled(dialog.m_save);
    settings->m_comment.SetTextString(dialog.m_text);
    m_pane->ReoptimizeCurrent();
    // The comment button is shown pressed while the comment is enabled, which may just have
    // changed.
    UpdateFormatButtons();
}

void CDlgOptiProp::OnTabChanged(int tab) {
    if (!m_pane) return;
    // The page follows the mode the pane reports, not the tab that was clicked.
    if (m_pane->SetMode(tab)) {
        ShowPageForMode(m_pane->GetCurrentModeIndex());
        return;
    }
    ShowMessageBox(qlm::GetMainWindow(), kMsgModeRefused, 0, MB_OK | MB_ICONWARNING, 0, 0, 0,
                   FALSE, TabText(tab).c_str());
    // Falls back to mode 0, unless that was the mode just refused.
    if (tab != 0) m_pane->SetMode(0);
    // The tab and the page show the mode the pane is in after the failure;
    // the pane took the panel's settings away while it failed, so they come
    // back with its current item.
    const int now = m_pane->GetCurrentModeIndex();
    // Must be quiet: a notified change would enter OnTabChanged again.
    SelectTabQuietly(now);
    ShowPageForMode(now);
    if (CCellOpti* settings = m_pane->GetCurrentCellOpti()) AttachCellOpti(settings);
}
