/*
 * Runs the optimiser pane, which shows the original and the optimised image side by side.
 * BuildFrameList turns the navigator's cells into items in m_list, and both image panes draw from
 * that list. Prepare rebuilds everything for the current mode: the list, the mode's data, the
 * written files, the palette and the read-outs. Changed options arrive through ApplyFormatOptions,
 * palette edits through ReoptimizeCurrent, and both work on the current item alone. The global
 * UiFlags choose the layout and cell mode, while m_mode picks one of three modes. Frame,
 * navigator, panel and palette bar may be null and are tested before use.
 */
#include "dlg_optimizer.h"

#include "aik_image.h"
#include "cell_opti.h"
#include "cmd_ui.h"
#include "control_command.h"
#include "display_text.h"
#include "emphasis_mode.h"
#include "format.h"
#include "frame_pixels.h"
#include "frame_list.h"
#include "icon_button.h"
#include "map_tool.h"
#include "mask_mode.h"
#include "opt_mode.h"
#include "original_format.h"
#include "palette_handover.h"
#include "pane_tool.h"
#include "q32base.h"
#include "prefer_settings.h"
#include "slicer_doc.h"
#include "ui_settings.h"
#include "window_utils.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <optional>

namespace {

// The pane built last, as answered by GetInstance; null when that pane is gone.
CDlgOptimizer* s_instance = nullptr;

constexpr UINT kMsgOptimizeFailed = 20020;
constexpr UINT kMsgFullyTransparent = 20046;
constexpr UINT kMsgNoResultImage = 20089;
// The kSub numbers go to ReportFailure beside the message and tell which step failed.
constexpr int kSubResultPalette = 104;
constexpr int kSubReoptimize = 112;
constexpr int kSubJpegOptions = 107; // GIF 108, PNG 109
constexpr int kFormatJpeg = 0;
constexpr int kFormatGif = 1;
constexpr int kFormatPng = 2;
constexpr int kPaletteUserDefined = 3;
constexpr int kSubShow = 105;
constexpr int kSubRefresh = 106;
constexpr int kMenuSpeed = 9;
constexpr DWORD kLayoutOptimizedOnly = 0x1011;
constexpr DWORD kLayoutBoth = 0x1012;
constexpr UINT kTemplateId = 150;
constexpr int kStatusArea = 1;     // 59143
constexpr int kStatusPosition = 2; // 59142

struct LabelText {
    int id;
    const char* text;
};
constexpr LabelText kLabels[] = {
    {kOptOriginalLabel, "原始文件大小:"},
    {kOptUncompressedLabel, "未压缩大小:"},
    {kOptOptimizedLabel, "压缩后大小:"},
    {kOptTimeLabel, "下载时间:"},
};
constexpr int kValues[] = {kOptOriginalSize, kOptUncompressedSize, kOptOptimizedSize, kOptTime};
constexpr int kIconButtons[] = {kOptOnlyButton,    kOptCellModeButton, kOptCheckerButton,
                                kOptLargerButton,  kOptSmallerButton,  kOptHistoryButton,
                                kOptSpeedButton};

bool OptimizedOnly() { return (UiFlags & kUiOptimizedOnly) != 0; }

// The line-speed preference; a stored value outside 0..5 reads as 2.
int LineSpeedIndex() {
    const LONG index = PreferSettings.lineSpeedIndex;
    return index >= 0 && index <= 5 ? int(index) : 2;
}

// Size or time text; -1 is not available.
std::string SizeText(long long value, int kind) {
    return FormatSizeOrTime(value < 0 ? 0xFFFFFFFFu : DWORD(value), kind, LineSpeedIndex());
}

// The entries of a palette block; a count above 256 is taken as 256.
std::vector<PALETTEENTRY> BlockEntries(const LOGPALETTE& block) {
    // Takes the smallest of the stated count, the maximum and the entries really held, so a wrong
    // count cannot read past the vector. A count of 300 gives at most 256, and a count of 16 with
    // 10 entries held gives 10.
    const std::size_t count = std::min<std::size_t>(
        {std::size_t(block.palNumEntries), std::size_t(CCellOpti::kMaxPaletteEntries),
         block.palPalEntry.size()});
    return {block.palPalEntry.begin(), block.palPalEntry.begin() + std::ptrdiff_t(count)};
}

// The flags are compared as well as the colours, so a palette that differs in a flag alone counts
// as changed. A count in b larger than its vector makes the first test fail or the second one
// catch it before the loop reads.
bool SameEntries(const std::vector<PALETTEENTRY>& a, const LOGPALETTE& b) {
    if (a.size() != b.palNumEntries || b.palPalEntry.size() < a.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const PALETTEENTRY& x = a[i];
        const PALETTEENTRY& y = b.palPalEntry[i];
        if (x.peRed != y.peRed || x.peGreen != y.peGreen || x.peBlue != y.peBlue ||
            x.peFlags != y.peFlags)
            return false;
    }
    return true;
}

bool SameNameNoCase(const char* a, const std::string& b) {
    return QString::fromUtf8(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// Every frame of the source piece fully masked out: nothing to see, so
// nothing a format without transparency could write.
bool HasVisiblePixels(const CFrameItem& item) {
    // A piece not made yet has no mask; it is not made for this.
    CObject* held = nullptr;
    if (item.GetSourcePieceHolder())
        item.GetSourcePieceHolder()->Get(&held);
    const CQAikImage* piece = dynamic_cast<const CQAikImage*>(held);
    // In doubt the answer is true. No piece, no frames or a frame without a mask all count as
    // visible, so KeepTransparentAsGif changes the format only when each mask byte of each frame
    // is 0.
    if (!piece || piece->GetFrameCount() < 1)
        return true;
    for (int f = 0; f < piece->GetFrameCount(); ++f) {
        const ImageFrame* frame = piece->GetFrame(f);
        if (!frame || !frame->mask)
            return true;
        const BYTE* mask = frame->mask;
        const std::size_t n = std::size_t(frame->width) * std::size_t(frame->height);
        if (std::any_of(mask, mask + n, [](BYTE b) { return b != 0; }))
            return true;
    }
    return false;
}


// F1 on the save or batch button is the pane's own help and comes before the
// frame's shortcut; every other key is left to the frame's shortcuts and the
// focused control.
class PaneHelpKey final : public QObject {
public:
    using QObject::QObject;

protected:
    // Accepting a ShortcutOverride event makes Qt deliver the key to the focused widget as a
    // normal key press and not fire the shortcut. F1 with a modifier is left alone.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
            return false;
        key->accept();
        return true;
    }
};

} // namespace

// Layout ------------------------------------------------------------------------------

OptimizerLayout LayOutOptimizer(const OptimizerMetrics& k, SIZE client, bool only) {
    // Pure arithmetic: metrics and client size go in, one rectangle per control id comes out. A
    // control without a rectangle is hidden by LayOut. The size is raised to the template's
    // minimum, so the result can be larger than the client area.
    OptimizerLayout l;
    const int minW = only ? k.originalExtent : k.templateWidth;
    const int W = std::max<int>(client.cx, minW);
    const int H = std::max<int>(client.cy, k.templateHeight);
    l.size = SIZE{W, H};
    // With two panes the width is rounded up and an odd pixel comes out of the gap between them. W
    // 600 and m 7 give 290 each: the original ends at 297 and the optimised pane starts at 303, a
    // gap of 6.
    const int c = only ? W - 2 * k.m : (W - 3 * k.m + 1) / 2;
    l.paneWidth = c;
    // One row holds two label/value pairs per pane; a value wider than its
    // label (long read-outs in a wide font) needs the room it takes.
    l.twoRows = c < k.m + 2 * (k.lw + std::max(k.lw, k.vw)) + k.ww + k.mw;
    auto put = [&](int id, int x, int y, int w, int h) { l.controls[id] = CRect(x, y, x + w, y + h); };

    const int top = l.twoRows ? k.m + 2 * k.t + 2 * k.lh : 2 * k.t + k.lh;
    // What is left between the label rows and the button row, with k.t above and below. In one row
    // with t 4, lh 18, bh 22 and H 300 the panes start at 26 and are 244 high, so they end at 270,
    // and the buttons start at 274.
    const int height =
        l.twoRows ? H - 4 * k.t - 2 * k.lh - k.bh - k.m : H - 4 * k.t - k.bh - k.lh;
    const int x0 = only ? k.m : W - c - k.m;
    put(kOptOptimizedPane, x0, top, c, height);
    if (!only) {
        put(kOptOriginalPane, k.m, top, c, height);
        put(kOptOriginalLabel, k.m, k.t, k.lw, k.lh);
        put(kOptOriginalSize, k.m + k.lw, k.t, k.vw, k.lh);
        if (l.twoRows) {
            put(kOptUncompressedLabel, k.m, k.t + k.lh + k.m, k.lw, k.lh);
            put(kOptUncompressedSize, k.m + k.lw, k.t + k.lh + k.m, k.vw, k.lh);
        } else {
            put(kOptUncompressedSize, k.m + c - k.vw, k.t, k.vw, k.lh);
            put(kOptUncompressedLabel, k.m + c - k.vw - k.lw, k.t, k.lw, k.lh);
        }
    }
    put(kOptOptimizedLabel, x0, k.t, k.lw, k.lh);
    put(kOptOptimizedSize, x0 + k.lw, k.t, k.vw, k.lh);
    if (l.twoRows) {
        put(kOptWarning, W - k.m - k.ww, k.t, k.ww, k.lh);
        put(kOptTimeLabel, x0, k.t + k.lh + k.m, k.lw, k.lh);
        put(kOptTime, x0 + k.lw, k.t + k.lh + k.m, k.vw, k.lh);
        put(kOptSpeedButton, W - k.m - k.mw, k.t + k.lh + k.m, k.mw, k.lh);
    } else {
        // The row is filled from the right edge leftwards. Each x -= width steps to the control's
        // left edge before it is placed, so reordering these lines reorders the controls on the
        // screen.
        int x = W - k.m - k.mw;
        put(kOptSpeedButton, x, k.t, k.mw, k.lh);
        put(kOptWarning, x -= k.ww, k.t, k.ww, k.lh);
        put(kOptTime, x -= k.vw, k.t, k.vw, k.lh);
        put(kOptTimeLabel, x -= k.lw, k.t, k.lw, k.lh);
    }
    const int row = H - k.bh - k.t;
    put(kOptOnlyButton, k.m, row, k.bw, k.bh);
    put(kOptCellModeButton, k.m + k.bw, row, k.bw, k.bh);
    put(kOptCheckerButton, k.m + 2 * k.bw, row, k.bw, k.bh);
    // Filled from the right as well. From left to right the group reads smaller, batch, history,
    // larger, save.
    int x = W - k.m - k.pw;
    put(kOptSaveButton, x, row, k.pw, k.bh);
    put(kOptLargerButton, x -= k.sw, row, k.sw, k.bh);
    put(kOptHistoryButton, x -= k.hw, row, k.hw, k.bh);
    put(kOptBatchButton, x -= k.pw, row, k.pw, k.bh);
    put(kOptSmallerButton, x -= k.sw, row, k.sw, k.bh);
    return l;
}

// Construction -------------------------------------------------------------------------

CDlgOptimizer::CDlgOptimizer(QWidget* parent) : QWidget(parent), m_list(std::make_unique<CFrameList>()) {
    s_instance = this;
    setAutoFillBackground(true);
    // The template: both panes of equal width between the margins.
    m_metrics.originalExtent =
        2 * m_metrics.m + (m_metrics.templateWidth - 3 * m_metrics.m + 1) / 2;

    auto normal = std::make_unique<CNormalOptMode>();
    auto originalTool = std::make_unique<CFrameSelectTool>();
    auto optimizedTool = std::make_unique<CFrameSelectTool>();
    // The plain pointers are taken before the tools move into their modes, which own them from
    // then on. The image panes exist only after BuildControls and get these pointers there.
    CPaneTool* originalSelect = originalTool.get();
    CPaneTool* optimizedSelect = optimizedTool.get();
    normal->AddTool(std::move(originalTool));
    normal->AddTool(std::move(optimizedTool));
    // The order of the pushes matters, since m_mode is the index into m_modes: 0 is the normal
    // mode, 1 the emphasis area and 2 the mask.
    m_modes.push_back(std::move(normal));
    auto emphasisTool = std::make_unique<CEmphasisAreaTool>();
    auto transparencyTool = std::make_unique<CTransparencyTool>();
    CPaneTool* emphasisOriginal = emphasisTool.get();
    CPaneTool* transparencyOriginal = transparencyTool.get();
    m_modes.push_back(std::make_unique<CEmphasisAreaMode>(this));
    m_modes.back()->AddTool(std::move(emphasisTool));
    m_modes.push_back(std::make_unique<CMaskMode>(this));
    m_modes.back()->AddTool(std::move(transparencyTool));

    BuildControls();
    FitMetricsToFont();
    m_original->AddTool(originalSelect);
    m_original->AddTool(emphasisOriginal);
    m_original->AddTool(transparencyOriginal);
    m_optimized->AddTool(optimizedSelect);
    originalSelect->SetPartner(m_optimized);
    optimizedSelect->SetPartner(m_original);
    // LayOut returns at once until this is set, so it does not meet a half-filled m_controls.
    m_initialised = true;
    hide();
}

CDlgOptimizer::~CDlgOptimizer() {
    // A pane built later may have taken over s_instance; then it must stay.
    if (s_instance == this)
        s_instance = nullptr;
}

CDlgOptimizer* CDlgOptimizer::GetInstance() { return s_instance; }

// The template's label and value widths grow to what the font needs, so
// that no label or read-out is clipped.
void CDlgOptimizer::FitMetricsToFont() {
    const QFontMetrics fm(font());
    constexpr int kPad = 4;
    for (const LabelText& label : kLabels)
        m_metrics.lw = std::max(m_metrics.lw, fm.horizontalAdvance(QString::fromUtf8(label.text)) + kPad);
    for (int kind : {kFormatDownloadTime, kFormatSize, kFormatGroupedBytes})
        for (int speed = 0; speed < 6; ++speed) {
            // 0xFFFFFFFE is the largest value that is still a number, as SizeText uses 0xFFFFFFFF
            // for not available. Its text is measured for each kind and line speed, and the widest
            // sets the column.
            const QString text = QString::fromStdString(FormatSizeOrTime(0xFFFFFFFEu, kind, speed));
            m_metrics.vw = std::max(m_metrics.vw, fm.horizontalAdvance(text) + kPad);
        }
    m_metrics.lh = std::max(m_metrics.lh, fm.height());
    // The warning icon and the line-speed picture show whole.
    constexpr int kIcon = 16;
    m_metrics.lh = std::max(m_metrics.lh, kIcon + 2);
    m_metrics.ww = std::max(m_metrics.ww, kIcon + 2);
    m_metrics.mw = std::max(m_metrics.mw, kIcon + 4);
}

// Each control is entered in m_controls under its id. LayOut, Control and the loop that sets the
// control ids all work from this map, so a control missing from it would not be placed. The
// widgets are children of the pane, and Qt deletes them with it.
void CDlgOptimizer::BuildControls() {
    for (const LabelText& label : kLabels) {
        auto* w = new QLabel(QString::fromUtf8(label.text), this);
        m_controls[label.id] = w;
    }
    for (int id : kValues)
        m_controls[id] = new QLabel(this);
    m_original = new COriginalImagePane(this);
    m_optimized = new COptimizedImagePane(this);
    m_controls[kOptOriginalPane] = m_original;
    m_controls[kOptOptimizedPane] = m_optimized;
    for (CImagePane* pane : {static_cast<CImagePane*>(m_original), static_cast<CImagePane*>(m_optimized)}) {
        pane->SetOwner(this);
        pane->SetFrameList(m_list.get());
        connect(pane, &CImageDisplayCtrl::Notify, this,
                [this](int id, int code) { OnPaneNotify(id, code); });
    }
    m_original->SetContextMenu(184, 3);
    m_optimized->SetContextMenu(184, 4);
    m_original->SetDisplayFlags(CImageDisplayCtrl::kRight | CImageDisplayCtrl::kCentreY |
                                CImageDisplayCtrl::kReportMouse);
    for (int id : kIconButtons)
        m_controls[id] = new CIconButton(this, id);
    auto* batch = new QPushButton(QString::fromUtf8("批量..."), this);
    auto* save = new QPushButton(QString::fromUtf8("保存"), this);
    m_controls[kOptBatchButton] = batch;
    m_controls[kOptSaveButton] = save;
    // The two push buttons call HandleResultCommand directly, while the icon buttons send command
    // events that reach it through customEvent.
    connect(batch, &QPushButton::clicked, this, [this] { HandleResultCommand(kOptBatchButton); });
    connect(save, &QPushButton::clicked, this, [this] { HandleResultCommand(kOptSaveButton); });
    auto* warning = new QLabel(this);
    warning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    warning->setToolTip(QString::fromUtf8("压缩后文件的大小超过原始文件的大小!"));
    // Hidden until UpdateOptimizedReadout finds the result no smaller than the original file.
    warning->hide();
    m_controls[kOptWarning] = warning;
    for (auto& [id, w] : m_controls)
        qlm::SetDlgCtrlID(w, id);
    m_controls[kOptOnlyButton]->setToolTip(QString::fromUtf8("仅显示优化后图像"));
    m_controls[kOptCheckerButton]->setToolTip(QString::fromUtf8("显示屏蔽为棋盘状"));
    m_controls[kOptSmallerButton]->setToolTip(QString::fromUtf8("从历史记录中选择小图像"));
    m_controls[kOptHistoryButton]->setToolTip(QString::fromUtf8("历史记录菜单"));
    m_controls[kOptLargerButton]->setToolTip(QString::fromUtf8("从历史记录中选择大图像"));
    m_controls[kOptSpeedButton]->setToolTip(QString::fromUtf8("Modem 速度菜单"));
    // Enabled once there is a current item (RefreshResultButtons).
    for (int id : {kOptBatchButton, kOptSaveButton, kOptSmallerButton, kOptHistoryButton,
                   kOptLargerButton})
        m_controls[id]->setEnabled(false);
    SetButtonImages();
    // The filter goes on the two push buttons alone, so F1 elsewhere in the pane still reaches the
    // frame's shortcut.
    auto* helpKey = new PaneHelpKey(this);
    batch->installEventFilter(helpKey);
    save->installEventFilter(helpKey);
    InstallContextHelp(this, kTemplateId);
}

// A child asks its parents to move the focus on Tab. Answering false here ends that request, so
// Tab does not step through the pane's controls.
bool CDlgOptimizer::focusNextPrevChild(bool) { return false; }

// Loads the picture strips and gives each icon button its first image; the two toggles start from
// UiFlags. The cast in the helper is valid only for the ids in kIconButtons, and BuildControls
// must have made those buttons before.
void CDlgOptimizer::SetButtonImages() {
    LoadImageListFromBitmap(&m_frameImages, 148, 2, kBitmapMaskColour);
    LoadImageListFromBitmap(&m_checkerImages, 326, 1, kBitmapMaskColour);
    LoadImageListFromBitmap(&m_historyImages, 324, 2, kBitmapMaskColour);
    const SharedImageListSource& tools = kSharedImageListSources[kToolImages];
    LoadImageListFromBitmap(&m_toolImages, tools.bitmapId, tools.count, kBitmapMaskColour);
    auto set = [this](int id, CImageList* list, int index) {
        static_cast<CIconButton*>(m_controls[id])->SetImage(list, index, TRUE);
    };
    set(kOptOnlyButton, &m_toolImages,
        OptimizedOnly() ? ToolImage::kOptimizedOnly : ToolImage::kBothImages);
    set(kOptCellModeButton, &m_toolImages,
        (UiFlags & kUiCellMode) ? ToolImage::kCellMode : ToolImage::kTableMode);
    set(kOptCheckerButton, &m_checkerImages, 0);
    set(kOptSmallerButton, &m_historyImages, 0);
    set(kOptLargerButton, &m_historyImages, 1);
    set(kOptHistoryButton, &m_toolImages, ToolImage::kHistoryMenu);
    set(kOptSpeedButton, &m_toolImages, ToolImage::kLineSpeed);
}

QWidget* CDlgOptimizer::Control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QString CDlgOptimizer::ControlText(int id) const {
    const auto* label = qobject_cast<const QLabel*>(Control(id));
    return label ? label->text() : QString();
}

void CDlgOptimizer::customEvent(QEvent* event) {
    const qlm::CommandEvent* command = qlm::AsCommand(event);
    if (!command) {
        QWidget::customEvent(event);
        return;
    }
    switch (command->Id()) {
    case kOptOnlyButton: OnToggleOptimizedOnly(); break;
    case kOptCellModeButton: OnToggleCellMode(); break;
    case kOptCheckerButton: OnToggleChecker(); break;
    case kOptSpeedButton: OnLineSpeedMenu(); break;
    default:
        // The line speeds form a range of ids and cannot be a single case. What remains is left to
        // HandleResultCommand.
        if (command->Id() >= kCmdLineSpeedFirst && command->Id() <= kCmdLineSpeedLast)
            OnLineSpeed(command->Id());
        else
            HandleResultCommand(command->Id());
        break;
    }
}

// Layout -------------------------------------------------------------------------------

void CDlgOptimizer::PlaceIn(const QRect& area) {
    m_area = area;
    LayOut();
}

// Applies the rectangles of LayOutOptimizer and hides the controls that got none, such as the
// original pane and its labels when just the optimised image is shown. A null m_area stands for
// the whole parent.
void CDlgOptimizer::LayOut() {
    if (!m_initialised || !parentWidget())
        return;
    const bool only = OptimizedOnly();
    const QRect area = m_area.isNull() ? parentWidget()->rect() : m_area;
    const OptimizerLayout l = LayOutOptimizer(m_metrics, SIZE{area.width(), area.height()}, only);
    setGeometry(area.left(), area.top(), int(l.size.cx), int(l.size.cy));
    for (auto& [id, w] : m_controls) {
        const auto it = l.controls.find(id);
        if (it == l.controls.end()) {
            w->hide();
            continue;
        }
        const CRect& r = it->second;
        w->setGeometry(int(r.left), int(r.top), int(r.Width()), int(r.Height()));
        // Placing must not show the warning icon, whose visibility depends on the file sizes and
        // is settled in UpdateOptimizedReadout.
        if (id != kOptWarning)
            w->show();
    }
}

// Showing and preparing ---------------------------------------------------------------

CQSlicerDoc* CDlgOptimizer::PaneDocument() const { return m_frame ? m_frame->Document() : nullptr; }

// Null when m_mode does not index a mode, which the callers test for.
COptMode* CDlgOptimizer::GetCurrentMode() const {
    return m_mode >= 0 && m_mode < int(m_modes.size()) ? m_modes[std::size_t(m_mode)].get()
                                                         : nullptr;
}

BOOL CDlgOptimizer::IsToolAllowed(int tool) const {
    const COptMode* mode = GetCurrentMode();
    return mode && mode->IsToolAllowed(tool);
}

// Mode 2 works with tool 32797. The other modes keep 32789 or 32798 and replace another tool by
// 32789, so leaving mode 2 does not carry its tool along.
void CDlgOptimizer::ChooseToolForMode() {
    CQSlicerDoc* doc = PaneDocument();
    const int tool = GetCurrentToolId(doc);
    if (m_mode == 2)
        SetCurrentTool(doc, 32797);
    else if (tool != 32789 && tool != 32798)
        SetCurrentTool(doc, 32789);
}

// Modes 1 and 2 need the original pane and work on a single picture, so both switches are cleared.
// They are not put back on the return to mode 0.
void CDlgOptimizer::ApplyModeSwitches() {
    if (m_mode == 1 || m_mode == 2)
        UiFlags &= ~(kUiOptimizedOnly | kUiCellMode);
}

// Empties the list first and then calls Leave on each mode, entered or not. A mode's Leave must
// therefore cope with not having been entered and with an empty list.
void CDlgOptimizer::LeaveModes() {
    m_list->RemoveAll();
    for (auto& mode : m_modes)
        mode->Leave();
}

void CDlgOptimizer::ShowPane(BOOL show) {
    if (!show) {
        m_shown = FALSE;
        hide();
        // The bar was given the address of m_palette, so it is told to drop the palette before the
        // vector is emptied.
        if (m_paletteBar)
            m_paletteBar->SetPalette(nullptr, FALSE, FALSE);
        m_palette.clear();
        LeaveModes();
        // No colour read-out of the pane stays behind in the status bar.
        ShowStatusText(CPaneTool::StatusText(-1, POINT{}));
        // The list is empty by now, and rebuilding makes both panes drop what they had laid out
        // from the removed items.
        m_original->Rebuild(m_original->GetDisplayFlags());
        m_optimized->Rebuild(m_optimized->GetDisplayFlags());
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Showing starts in mode 0 whatever mode was left, so ApplyModeSwitches leaves the layout
    // switches as the user set them.
    m_mode = 0;
    ChooseToolForMode();
    ApplyModeSwitches();
    LayOut();
    m_shown = TRUE;
    QWidget::show();
    RepaintPanes();
    if (!Prepare(kSubShow))
        FailMode();
    QApplication::restoreOverrideCursor();
}

// Rebuilds the pane's content for the current mode. The list comes first, so that Enter meets the
// new items, and the files are written only once Enter has succeeded. On FALSE nothing has been
// written or refreshed, and the callers follow with FailMode. The sub number marks who asked when
// a failure is reported.
BOOL CDlgOptimizer::Prepare(int sub) {
    m_palette.clear();
    BuildFrameList();
    COptMode* mode = GetCurrentMode();
    if (!mode || !mode->Enter())
        return FALSE;
    RefreshOriginalSide(-1);
    const BOOL missing = WriteAllAndShow(sub);
    ScrollToCurrentItem();
    RefreshControls();
    BeepWhenDone(missing);
    return TRUE;
}

BOOL CDlgOptimizer::WriteAllAndShow(int sub) {
    // Asked before SaveAll, which is to fill the empty files. Afterwards it could no longer be
    // told whether there was work to do, and that decides about the beep.
    const BOOL missing = m_list->AnyFileEmpty();
    m_list->SaveAll();
    if (!ShowResultPalette() && m_frame)
        m_frame->ReportFailure(kMsgOptimizeFailed, sub);
    RefreshOptimizedSide(-1);
    return missing;
}

void CDlgOptimizer::BeepWhenDone(BOOL missing) {
    if (missing && (PreferFlags & kPreferBeepWhenDone) && m_frame)
        m_frame->Beep();
}

// Leaves the pane usable after a mode could not be entered: tool 32789 is chosen, the panel is
// detached and both sides are drawn from whatever the list holds. An incomplete item is not
// reported as a failure. m_mode keeps the mode that failed.
void CDlgOptimizer::FailMode() {
    SetCurrentTool(PaneDocument(), 32789);
    CFrameItem* item = nullptr;
    if (GetCurrentFrameItem(&item) && item && !item->IsIncomplete() && m_frame)
        m_frame->ReportFailure(kMsgOptimizeFailed, kSubShow);
    RefreshControls();
    if (m_panel)
        m_panel->AttachCellOpti(nullptr);
    RefreshOriginalSide(-1);
    RefreshOptimizedSide(-1);
}

// Does nothing while the pane is hidden. FALSE just repaints; TRUE goes through Prepare, which
// replaces the items, so the panel has to be attached again to the settings of the new current
// item.
void CDlgOptimizer::Refresh(BOOL reoptimise) {
    if (!m_shown)
        return;
    RepaintPanes();
    if (!reoptimise)
        return;
    if (Prepare(kSubRefresh))
        RefreshPanel();
    else
        FailMode();
}

// The old mode is left before m_mode changes, and its items go with it. Asking for the current
// mode answers TRUE without a rebuild. On FALSE the new mode number stays set.
BOOL CDlgOptimizer::SetMode(int mode) {
    if (mode == m_mode)
        return TRUE;
    LeaveModes();
    m_mode = mode;
    ChooseToolForMode();
    UpdateStatusPanes();
    RepaintPanes();
    const DWORD before = UiFlags & kUiOptimizedOnly;
    ApplyModeSwitches();
    // The layout depends on the optimised-only switch alone here, so it is redone just when
    // ApplyModeSwitches has cleared that bit.
    if ((UiFlags & kUiOptimizedOnly) != before)
        LayOut();
    // Told before Prepare, because BuildFrameList asks the navigator for its cells and the
    // selected one.
    if (m_navigator)
        m_navigator->SetOptimizerMode(mode);
    if (Prepare(kSubShow))
        return TRUE;
    FailMode();
    return FALSE;
}

void CDlgOptimizer::ScrollToCurrentItem() {
    CFrameItem* item = nullptr;
    // A single item fills the pane by itself, so there is nothing to scroll to.
    if (m_list->GetCount() < 2 || !GetCurrentFrameItem(&item))
        return;
    RECT r;
    item->GetSourceRect(&r);
    CImagePane* pane = OptimizedOnly() ? static_cast<CImagePane*>(m_optimized)
                                       : static_cast<CImagePane*>(m_original);
    pane->ImageRectToClient(&r);
    const QRect client = pane->ClientArea();
    // An item that is wholly in view stays where it is, which avoids a jump at each change of
    // cell.
    if (r.left >= 0 && r.top >= 0 && r.right <= client.width() && r.bottom <= client.height())
        return;
    int x = 0, y = 0;
    pane->GetOrigin(&x, &y);
    // The rectangle is relative to the visible part, so adding the origin gives the scroll
    // position of the item's corner. With an origin of 200, a left edge at 350 leads to 550 and
    // one at -50 to 150.
    const int nx = std::max(x, 0) + int(r.left), ny = std::max(y, 0) + int(r.top);
    m_original->ScrollToPosition(std::max(nx, 0), std::max(ny, 0));
    m_optimized->ScrollToPosition(std::max(nx, 0), std::max(ny, 0));
}

// Fills the list with one item per cell in table mode, or with the selected cell alone. With six
// cells and cell 4 selected, table mode makes six items with 4 current, cell mode one item with 0
// current. Without a navigator the list stays empty.
void CDlgOptimizer::BuildFrameList() {
    m_list->RemoveAll();
    if (!m_navigator)
        return;
    CellImageProvider* provider = m_navigator->Provider();
    const int selected = m_navigator->GetSelectedCell();
    const DWORD saved = UiFlags & kUiCellMode;
    CQSlicerDoc* doc = PaneDocument();
    const bool singleScope = doc && doc->IsSingleCellRollover();
    // A changed rollover image is shown on its own, as in cell mode. The switch is set just for
    // the length of this method.
    if (m_navigator->IsRolloverImageChanged() && (singleScope || m_mode == 0))
        UiFlags |= kUiCellMode;
    auto add = [&](int entry) {
        auto item = std::make_unique<CFrameItem>();
        item->InitFromBar(provider, entry);
        m_list->Add(std::move(item));
    };
    const int type = m_navigator->GetImageType();
    // Modes 1 and 2 show and edit the entry's own picture (a cell's part of a
    // whole-page source), so they list that one entry.
    const bool table = !(UiFlags & kUiCellMode) && m_mode == 0 && (type == 0 || type == 3);
    if (table) {
        const int count = m_navigator->GetCellCount();
        for (int i = 0; i < count; ++i)
            add(i);
        m_list->SetCurrent(selected);
    } else {
        add(selected);
        m_list->SetCurrent(0);
    }
    // Puts back this one bit as it was found and leaves the others as they are, so the user's
    // choice of cell mode outlives the temporary change.
    UiFlags = (UiFlags & ~kUiCellMode) | saved;
    m_list->UpdateUnionRect();
}

// Chooses the cheapest update for a new cell. In cell mode, or when mode 1 or 2 says its data is
// stale, the list holds the wrong item and has to be rebuilt. Otherwise it already has the item,
// and moving the current index, the palette and the read-outs is enough.
void CDlgOptimizer::OnCellChanged(BOOL reoptimise) {
    if (!m_shown)
        return;
    if (m_mode == 0 && (UiFlags & kUiCellMode)) {
        Refresh(reoptimise);
        return;
    }
    const COptMode* mode = GetCurrentMode();
    if (reoptimise && m_mode != 0 && mode && mode->IsStale()) {
        Refresh(TRUE);
        return;
    }
    if (reoptimise) {
        CQSlicerDoc* doc = PaneDocument();
        const int cell = m_navigator ? m_navigator->GetSelectedCell() : (doc ? doc->GetCurrentCell() : 0);
        // A list of one item keeps its current index 0, as the cell number is no index into it.
        if (m_list->GetCount() > 1) {
            m_list->SetCurrent(cell);
            ScrollToCurrentItem();
        }
        if (!ShowResultPalette() && m_frame)
            m_frame->ReportFailure(kMsgOptimizeFailed, kSubRefresh);
        UpdateOriginalReadout();
        UpdateOptimizedReadout();
        RefreshPanel();
        RefreshControls();
    }
    if (m_mode == 0)
        m_original->update();
    m_optimized->update();
}

// Items ---------------------------------------------------------------------------------

BOOL CDlgOptimizer::GetCurrentFrameItem(CFrameItem** out) const {
    // TRUE also promises an item that is not null, so callers can use it without a further test.
    return m_list->GetCurrentItem(out) && *out;
}

int CDlgOptimizer::GetOriginalFrameCount() const {
    CFrameItem* item = nullptr;
    CQAikImage* image = nullptr;
    if (!GetCurrentFrameItem(&item) || !item->GetOriginalImage(&image) || !image)
        return 0;
    return image->GetFrameCount();
}

CCellOpti* CDlgOptimizer::GetCurrentCellOpti() const {
    CFrameItem* item = nullptr;
    return GetCurrentFrameItem(&item) ? item->GetSettings() : nullptr;
}

int CDlgOptimizer::GetCurrentFormat() const {
    const CCellOpti* settings = GetCurrentCellOpti();
    return settings ? settings->format : -1;
}

// Turns the view's steps into pane zooms, leaving out 0 and -1: 2, 1, 0, -1 become 2, 1, -2, -3.
// Both panes have to be given this value and not m_viewZoom.
int CDlgOptimizer::Zoom() const { return m_viewZoom <= 0 ? m_viewZoom - 2 : m_viewZoom; }

void CDlgOptimizer::SetPaneZoom(int zoom) {
    m_viewZoom = zoom;
    m_original->SetZoom(Zoom(), TRUE);
    m_optimized->SetZoom(Zoom(), TRUE);
}

void CDlgOptimizer::RepaintPanes() {
    m_original->update();
    m_optimized->update();
}

void CDlgOptimizer::RefreshOriginalSide(int index) {
    UpdateOriginalReadout();
    m_original->SetFrameList(m_list.get());
    m_original->SetZoom(Zoom(), FALSE);
    // An index outside the list, such as the -1 passed by Prepare, addresses no single frame and
    // becomes -1 for the tool.
    if (index < 0 || index >= m_list->GetCount())
        m_original->SetToolFrame(-1);
    else
        m_original->SetToolFrame(index);
    m_original->update();
}

// A valid index refreshes that one item; other values, such as -1, lay out the whole pane again
// according to the optimised-only switch. The list and zoom are handed over first, so the pane
// draws from the current ones.
void CDlgOptimizer::RefreshOptimizedSide(int index) {
    UpdateOptimizedReadout();
    RefreshResultButtons();
    m_optimized->SetFrameList(m_list.get());
    m_optimized->SetZoom(Zoom(), FALSE);
    if (index < 0 || index >= m_list->GetCount())
        m_optimized->Rebuild(OptimizedOnly() ? kLayoutOptimizedOnly : kLayoutBoth);
    else
        m_optimized->RefreshItem(index);
    m_optimized->update();
}

void CDlgOptimizer::UpdateOriginalReadout() {
    CFrameItem* item = nullptr;
    // Without a complete item the file size reads as not available and the uncompressed size as 0.
    long long original = -1, uncompressed = 0;
    if (GetCurrentFrameItem(&item) && !item->IsIncomplete()) {
        original = item->GetOriginalFileSize();
        CQAikImage* image = nullptr;
        int w = 0, h = 0;
        // Three bytes are counted for each pixel, so 200 x 100 pixels give 60000. The product is
        // formed in long long, because an int could overflow on large images.
        if (item->GetOriginalImage(&image) && image && item->GetOriginalSize(&w, &h))
            uncompressed = (long long)w * h * 3;
    }
    static_cast<QLabel*>(Control(kOptOriginalSize))->setText(
        QString::fromStdString(SizeText(original, kFormatSize)));
    static_cast<QLabel*>(Control(kOptUncompressedSize))->setText(
        QString::fromStdString(SizeText(uncompressed, kFormatSize)));
}

void CDlgOptimizer::UpdateOptimizedReadout() {
    CFrameItem* item = nullptr;
    QWidget* warning = Control(kOptWarning);
    if (!GetCurrentFrameItem(&item)) {
        warning->hide();
        return;
    }
    const long long size = item->IsFileEmpty() ? -1 : item->GetFileSize();
    static_cast<QLabel*>(Control(kOptOptimizedSize))->setText(
        QString::fromStdString(SizeText(size, kFormatSize)));
    const unsigned speed = GetLineSpeed(LineSpeedIndex());
    // Bytes become bits and the division rounds up, so a started second counts in full: 10000
    // bytes at a speed of 28800 take 3. An unknown size stays -1 and reads as not available.
    const long long seconds = size < 0 ? -1 : (size * 8 + speed - 1) / speed;
    static_cast<QLabel*>(Control(kOptTime))->setText(
        QString::fromStdString(SizeText(seconds, kFormatDownloadTime)));
    const int original = item->IsIncomplete() ? -1 : item->GetOriginalFileSize();
    // Equal sizes warn as well. An original size of 0 or -1 gives nothing to compare with, and an
    // unknown result of -1 is below each positive size, so neither shows the icon.
    warning->setVisible(original > 0 && size >= original);
}

void CDlgOptimizer::RefreshControls() {
    const bool only = OptimizedOnly();
    auto* onlyButton = static_cast<CIconButton*>(Control(kOptOnlyButton));
    onlyButton->SetImage(&m_toolImages, only ? ToolImage::kOptimizedOnly : ToolImage::kBothImages,
                         TRUE);
    // The picture shows the present state, while the tool tip names what a click will do.
    onlyButton->setToolTip(QString::fromUtf8(only ? "显示原始及优化后图像" : "仅显示优化后图像"));
    onlyButton->Enable(m_mode == 0);
    auto* cellButton = static_cast<CIconButton*>(Control(kOptCellModeButton));
    const bool cellMode = (UiFlags & kUiCellMode) != 0;
    cellButton->SetImage(&m_toolImages, cellMode ? ToolImage::kCellMode : ToolImage::kTableMode,
                         TRUE);
    cellButton->setToolTip(
        QString::fromUtf8(cellMode ? "在表格模式中显示图像" : "在单元格模式中显示图像"));
    // The cell switch needs mode 0 and at least two cells; with one cell both views would show the
    // same.
    cellButton->Enable(m_mode == 0 && m_navigator && m_navigator->GetCellCount() >= 2);
    static_cast<CIconButton*>(Control(kOptCheckerButton))
        ->SetCheck((UiFlags & kUiCheckerboard) ? 1 : 0, TRUE);
    RefreshResultButtons();
}

// Hands the panel the current item's settings, or null to detach it when there is no item or it is
// incomplete.
void CDlgOptimizer::RefreshPanel() {
    if (!m_panel)
        return;
    CFrameItem* item = nullptr;
    if (GetCurrentFrameItem(&item) && !item->IsIncomplete())
        m_panel->AttachCellOpti(m_list->GetCurrentSettings());
    else
        m_panel->AttachCellOpti(nullptr);
}

// Status panes -------------------------------------------------------------------------------

void CDlgOptimizer::OnUpdatePositionPane(CCmdUI& ui, const QPoint& cursor) const {
    ui.Enable(m_mode == 1);
    if (m_mode != 1)
        return;
    const QPoint local = m_original->ClientPoint(m_original->mapFromGlobal(cursor));
    POINT p{local.x(), local.y()};
    m_original->ClientPointToImage(&p);
    int w = 0, h = 0;
    m_original->GetImageSize(&w, &h);
    // Outside the image no text is set, which UpdateStatusPanes takes as leave the pane alone, so
    // the last position stays visible.
    if (p.x >= 0 && p.y >= 0 && p.x < w && p.y < h)
        ui.SetText(qlm::FormatTemplate("x:%d, y:%d", qlm::MakeFmtArgs(int(p.x), int(p.y))));
}

void CDlgOptimizer::OnUpdateAreaPane(CCmdUI& ui) const {
    ui.Enable(m_mode == 1);
    const COptMode* mode = GetCurrentMode();
    // While the mouse is captured in the original pane the area text is not touched. Otherwise a
    // missing shape sets an empty text, which clears the pane.
    if (m_mode != 1 || !mode || m_original->HasCapture())
        return;
    RECT r{};
    ui.SetText(mode->GetCurrentShapeRect(&r) ? AreaStatusText(r) : std::string());
}

void CDlgOptimizer::UpdateStatusPanes() {
    if (!m_frame)
        return;
    // Three outcomes are told apart: a disabled pane is cleared, a text that was set is shown even
    // if empty, and an enabled pane without a text keeps what it has.
    auto fill = [this](int pane, const CCmdUI& ui) {
        if (!ui.IsEnabled())
            m_frame->SetStatusText(pane, std::string());
        else if (ui.TextSet())
            m_frame->SetStatusText(pane, ui.GetText());
    };
    CCmdUI area(59143);
    OnUpdateAreaPane(area);
    fill(kStatusArea, area);
    CCmdUI position(59142);
    OnUpdatePositionPane(position, QCursor::pos());
    fill(kStatusPosition, position);
}

// Toggles --------------------------------------------------------------------------------

void CDlgOptimizer::OnToggleOptimizedOnly() {
    UiFlags ^= kUiOptimizedOnly;
    m_optimized->SetDisplayFlags(OptimizedOnly() ? kLayoutOptimizedOnly : kLayoutBoth);
    LayOut();
    // While hidden, the original pane may have kept another place. When both are back, the
    // optimised pane is scrolled to the original's position so that the two show the same part.
    if (!OptimizedOnly()) {
        int x = 0, y = 0;
        m_original->GetOrigin(&x, &y);
        m_optimized->ScrollToPosition(std::max(x, 0), std::max(y, 0));
    }
    RefreshControls();
}

void CDlgOptimizer::OnToggleCellMode() {
    UiFlags ^= kUiCellMode;
    Refresh(FALSE);
    // The switch decides which items the list holds, so a repaint is not enough and the list is
    // rebuilt. While the pane is hidden both calls return at once and the next show picks up the
    // switch.
    Refresh(TRUE);
    RefreshControls();
}

void CDlgOptimizer::OnToggleChecker() {
    // The checkerboard concerns painting alone, so no file is written again.
    UiFlags ^= kUiCheckerboard;
    RefreshControls();
    m_optimized->update();
    if (!OptimizedOnly())
        m_original->update();
}

void CDlgOptimizer::OnLineSpeedMenu() {
    if (m_frame)
        m_frame->PopupMenu(kMenuSpeed, QCursor::pos(),
                           kCmdLineSpeedFirst + UINT(LineSpeedIndex()));
}

void CDlgOptimizer::OnUpdateLineSpeed(CCmdUI& ui) const {
    ui.Enable(TRUE);
    ui.SetRadio(ui.GetId() == kCmdLineSpeedFirst + UINT(LineSpeedIndex()));
}

// The id must lie in the line-speed range, which customEvent checks. The speed affects the
// download time and not the file, so one read-out is enough.
void CDlgOptimizer::OnLineSpeed(UINT id) {
    PreferSettings.lineSpeedIndex = LONG(id - kCmdLineSpeedFirst);
    UpdateOptimizedReadout();
}

void CDlgOptimizer::OnPaneNotify(int id, int code) {
    CImagePane* from = id == kOptOriginalPane ? static_cast<CImagePane*>(m_original)
                                              : static_cast<CImagePane*>(m_optimized);
    CImagePane* other = from == m_original ? static_cast<CImagePane*>(m_optimized)
                                           : static_cast<CImagePane*>(m_original);
    if (from == m_original && code != CImageDisplayCtrl::kNotifyScrolled)
        UpdateStatusPanes();
    // A scroll in either pane is copied to the other, with negative origins taken as 0. Other
    // notices from the optimised pane update the colour read-out, where -1 clears it once the
    // mouse is no longer over the image.
    if (code == CImageDisplayCtrl::kNotifyScrolled) {
        int x = 0, y = 0;
        from->GetOrigin(&x, &y);
        other->ScrollToPosition(std::max(x, 0), std::max(y, 0));
    } else if (from == m_optimized && m_paletteBar) {
        POINT p{};
        const LONG colour = m_optimized->GetLastPixel(&p);
        m_paletteBar->ShowColorInfo(code == CImageDisplayCtrl::kNotifyMouseOver ? colour : -1);
    }
}

// Palette --------------------------------------------------------------------------------

BOOL CDlgOptimizer::ShowResultPalette() {
    // Shows the palette of the current item's result. TRUE also covers having nothing to show,
    // such as no item, an incomplete one or an image without a palette. FALSE means that the
    // result has no image; that is reported here, and the callers may add a message of their own.
    auto clear = [this] {
        if (m_paletteBar)
            m_paletteBar->SetPalette(nullptr, FALSE, FALSE);
        m_palette.clear();
    };
    CFrameItem* item = nullptr;
    if (!GetCurrentFrameItem(&item) || item->IsIncomplete() || !item->GetSettings()) {
        clear();
        return TRUE;
    }
    CQAikImage* image = nullptr;
    if (!item->GetFileImage(&image) || !image || image->GetFrameCount() < 1) {
        if (m_frame)
            m_frame->ReportFailure(kMsgNoResultImage, kSubResultPalette);
        clear();
        return FALSE;
    }
    const ImageFrame& first = *image->GetFrame(0);
    // Called with no buffer, GetPaletteEntries answers the number of entries in the palette.
    const UINT available = first.palette ? GetPaletteEntries(first.palette, 0, 0, nullptr) : 0;
    if (!available) {
        clear();
        return TRUE;
    }
    const CCellOpti& settings = *item->GetSettings();
    // GIF and indexed PNG show no more entries than their colour setting: 256 available with a
    // setting of 32 gives 32. Other PNG kinds show an empty palette, and the remaining format
    // shows all entries for reading only.
    UINT count = available;
    BOOL readOnly = TRUE;
    if (settings.format == kFormatGif) {
        count = std::min<UINT>(available, UINT(std::max(0, settings.gifOptions.Colours())));
        readOnly = settings.gifOptions.colourType == 1 ? FALSE : TRUE;
    } else if (settings.format == kFormatPng) {
        if (settings.pngOptions.kind == kPngIndexed) {
            count = std::min<UINT>(available, UINT(std::max(0, settings.pngOptions.Colours())));
            readOnly = FALSE;
        } else {
            count = 0;
        }
    }
    std::vector<PALETTEENTRY> read(count);
    if (count)
        count = GetPaletteEntries(first.palette, 0, count, read.data());
    std::vector<COLORREF> entries;
    for (UINT i = 0; i < count; ++i)
        entries.push_back(RGB(read[i].peRed, read[i].peGreen, read[i].peBlue));
    // From here on a position in the list need not be the position in the image's own palette.
    DropDuplicateEntries(&entries);

    BOOL transparent = FALSE;
    if (m_paletteBar && entries.size() > 1) {
        // Looks for the colour stored under the first transparent pixel, where the mask is 0. The
        // search runs through the frames and stops at the first hit.
        std::optional<COLORREF> clearColour;
        for (int f = 0; f < image->GetFrameCount() && !clearColour; ++f) {
            const ImageFrame& frame = *image->GetFrame(f);
            if (!frame.mask)
                continue;
            VisitPixels(frame, [&](std::size_t i, COLORREF colour) {
                if (frame.mask[i] == 0)
                    clearColour = colour;
                return clearColour.has_value();
            });
        }
        // Only a single-frame image without transparent pixels is searched for black. noBlack
        // stays true if no pixel has colour 0, and the scan ends at the first that does.
        bool noBlack = false;
        if (!clearColour && image->GetFrameCount() <= 1) {
            noBlack = true;
            VisitPixels(first, [&](std::size_t, COLORREF colour) {
                if (colour == 0)
                    noBlack = false;
                return !noBlack;
            });
        }
        transparent = SettleTransparentEntry(&entries, clearColour, noBlack);
    }
    // The bar gets the address of this member, since the local vector ends with the call.
    m_palette = entries;
    if (m_paletteBar)
        m_paletteBar->SetPalette(&m_palette, transparent, readOnly);
    return TRUE;
}

// A pick in the original pane goes to SelectIndex and one in the optimised pane to SelectRange;
// another widget is ignored. PickPaletteColour passes its colour and flags through as a and b.
void CDlgOptimizer::ShowPaletteEntry(QWidget* pane, int a, int b) {
    if (!m_paletteBar)
        return;
    if (pane == m_original)
        m_paletteBar->SelectIndex(a, b);
    else if (pane == m_optimized)
        m_paletteBar->SelectRange(a, b);
}

// Answers TRUE even if a file could not be written, as failures are reported on the way in
// WriteAllAndShow.
BOOL CDlgOptimizer::ReoptimizeAll() {
    m_list->ReloadAll();
    const BOOL missing = WriteAllAndShow(0);
    RefreshPanel();
    BeepWhenDone(missing);
    return TRUE;
}

// TRUE means that the request ends here: the piece is fully transparent, the user has been told
// and the item is set to GIF. Both callers then return without applying their own change.
BOOL CDlgOptimizer::KeepTransparentAsGif(CFrameItem* item, int format) {
    if (format == kFormatGif || HasVisiblePixels(*item))
        return FALSE;
    if (m_frame)
        m_frame->ShowMessage(kMsgFullyTransparent);
    item->SetFormat(kFormatGif);
    RefreshPanel();
    return TRUE;
}

// Writes the current item again after its settings changed. The result is TRUE if either the write
// or the palette display worked, and the failure message comes only when both failed. The list
// itself is not rebuilt, so the item and its settings stay valid for the caller.
BOOL CDlgOptimizer::ReoptimizeCurrent() {
    CFrameItem* item = nullptr;
    if (!GetCurrentFrameItem(&item))
        return FALSE;
    if (item->GetSettings() && KeepTransparentAsGif(item, item->GetSettings()->format))
        return TRUE;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (CQSlicerDoc* doc = PaneDocument())
        doc->SetModifiedFlag(TRUE);
    // The pane lets go of its image before Optimize makes a new one.
    m_optimized->ReleaseImage();
    const BOOL optimised = item->Optimize();
    const BOOL palette = ShowResultPalette();
    // The pane shows what the item holds now, a failed write included.
    RefreshOptimizedSide(m_list->GetCurrent());
    if (!optimised && !palette && m_frame)
        m_frame->ReportFailure(kMsgOptimizeFailed, kSubReoptimize);
    RefreshControls();
    RefreshPanel();
    QApplication::restoreOverrideCursor();
    return optimised || palette;
}

// The common path of the three setters. block must be the option structure that belongs to format,
// because it travels as an untyped pointer. A null block changes nothing but the preset id, and no
// file is written.
BOOL CDlgOptimizer::ApplyFormatOptions(int format, const void* block, int preset,
                                       const char* paletteName, const LOGPALETTE* palette) {
    CFrameItem* item = nullptr;
    if (!GetCurrentFrameItem(&item) || !item->GetSettings())
        return FALSE;
    // Tested before the settings are touched, so a refused format leaves the preset and palette as
    // they were.
    if (KeepTransparentAsGif(item, format))
        return TRUE;
    CCellOpti& settings = *item->GetSettings();
    if (CQSlicerDoc* doc = PaneDocument())
        doc->SetModifiedFlag(TRUE);
    (format == kFormatJpeg  ? settings.jpegPresetId
     : format == kFormatGif ? settings.gifPresetId
                            : settings.pngPresetId) = preset;
    if (!block) {
        RefreshControls();
        return TRUE;
    }
    // A name and palette matter to GIF and PNG alone. They are compared with the stored ones
    // first, so the panel is told of a custom palette only when something really changed, and they
    // are stored before ApplyOptions uses the settings.
    if (format != kFormatJpeg) {
        bool changed = false;
        if (paletteName && !SameNameNoCase(paletteName, settings.m_name)) {
            settings.m_name = paletteName;
            changed = true;
        }
        if (palette) {
            const std::vector<PALETTEENTRY> entries = BlockEntries(*palette);
            if (!SameEntries(entries, settings.GetLogPalette())) {
                settings.SetPalette(entries.data(), int(entries.size()));
                changed = true;
            }
        }
        if (changed && m_panel)
            m_panel->SetCustomPalette(format == kFormatGif ? 2 : 1);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The old result's pixels go before the new ones are made.
    m_optimized->ReleaseImage();
    const BOOL applied = item->ApplyOptions(format, block);
    if (!ShowResultPalette() && m_frame)
        m_frame->ReportFailure(kMsgOptimizeFailed, 0);
    QApplication::restoreOverrideCursor();
    // The pane shows what the item holds now, a failed write included.
    RefreshOptimizedSide(m_list->GetCurrent());
    if (!applied && m_frame)
        m_frame->ReportFailure(kMsgOptimizeFailed, kSubJpegOptions + format);
    if ((PreferFlags & kPreferBeepWhenDone) && m_frame)
        m_frame->Beep();
    RefreshControls();
    return applied;
}

BOOL CDlgOptimizer::SetJpegOptions(const JpegOptions* block, int preset) {
    return ApplyFormatOptions(kFormatJpeg, block, preset, nullptr, nullptr);
}

BOOL CDlgOptimizer::SetGifOptions(const GifOptions* block, int preset, const char* paletteName,
                                  const LOGPALETTE* palette) {
    return ApplyFormatOptions(kFormatGif, block, preset, paletteName, palette);
}

BOOL CDlgOptimizer::SetPngOptions(const PngOptions* block, int preset, const char* paletteName,
                                  const LOGPALETTE* palette) {
    return ApplyFormatOptions(kFormatPng, block, preset, paletteName, palette);
}

// Answers the current settings if they use a palette: GIF, or PNG of a kind other than true
// colour. JPEG and a missing item give null, and the palette commands then do nothing.
CCellOpti* CDlgOptimizer::IndexedSettings() const {
    CCellOpti* settings = GetCurrentCellOpti();
    if (!settings)
        return nullptr;
    if (settings->format == kFormatGif ||
        (settings->format == kFormatPng && settings->pngOptions.kind != kPngTrueColour))
        return settings;
    return nullptr;
}

BOOL CDlgOptimizer::AddPaletteColor(COLORREF colour) {
    CCellOpti* settings = IndexedSettings();
    if (!settings)
        return FALSE;
    const bool gif = settings->format == kFormatGif;
    const int colours = gif ? settings->gifOptions.Colours() : settings->pngOptions.Colours();
    // The colour count grows by one up to the limit, so 255 becomes 256 and 256 stays.
    if (colours < CCellOpti::kMaxPaletteEntries) {
        if (gif)
            settings->gifOptions.SetColours(colours + 1);
        else
            settings->pngOptions.SetColours(colours + 1);
    }
    const int kind = gif ? settings->gifOptions.palette : settings->pngOptions.palette;
    // A user-defined palette takes the colour as a new last entry, if there is room. The entries
    // are copied out, extended and set as a whole.
    if (kind == kPaletteUserDefined &&
        settings->GetPaletteCount() < CCellOpti::kMaxPaletteEntries) {
        std::vector<PALETTEENTRY> entries = BlockEntries(settings->GetLogPalette());
        entries.push_back(PALETTEENTRY{BYTE(GetRValue(colour)), BYTE(GetGValue(colour)),
                                       BYTE(GetBValue(colour)), 0});
        settings->SetPalette(entries.data(), int(entries.size()));
    }
    return ReoptimizeCurrent();
}

BOOL CDlgOptimizer::SetPalette(const LOGPALETTE* palette, const char* name) {
    CCellOpti* settings = IndexedSettings();
    if (!settings || !palette)
        return FALSE;
    // A name marks a named palette and discards the edits made to the old one. Without a name the
    // edits are kept and the old name is cleared, as it no longer fits the entries.
    if (name) {
        settings->m_name = name;
        settings->m_palEdits.RemoveAll();
    } else {
        settings->m_name.clear();
    }
    const std::vector<PALETTEENTRY> entries = BlockEntries(*palette);
    settings->SetPalette(entries.data(), int(entries.size()));
    // The colour count follows the palette but stays between 2 and 256, so a palette with one
    // entry still asks for 2 colours.
    const int colours = std::clamp(int(entries.size()), 2, CCellOpti::kMaxPaletteEntries);
    if (settings->format == kFormatGif) {
        settings->gifOptions.palette = kPaletteUserDefined;
        settings->gifOptions.SetColours(colours);
    } else {
        settings->pngOptions.palette = kPaletteUserDefined;
        settings->pngOptions.SetColours(colours);
    }
    const BOOL result = ReoptimizeCurrent();
    // The preset index is worked out after the write. The settings pointer is still good, because
    // ReoptimizeCurrent keeps the list and its items.
    settings->RefreshPresetIndex();
    return result;
}

void CDlgOptimizer::ResetPaletteLock() {
    if (CCellOpti* settings = GetCurrentCellOpti())
        settings->m_palEdits.RemoveAll();
}

BOOL CDlgOptimizer::CanApplyOriginalSettings() const {
    const COriginalFormat* original = m_navigator ? m_navigator->GetOriginalFormat() : nullptr;
    return GetCurrentCellOpti() && original && !original->IsUnset();
}

void CDlgOptimizer::ApplyOriginalSettings() {
    // This check also covers the pointers used below: the navigator, its original format and the
    // current settings are not null after it.
    if (!CanApplyOriginalSettings())
        return;
    CCellOpti* settings = GetCurrentCellOpti();
    const COriginalFormat* original = m_navigator->GetOriginalFormat();
    original->ApplyKeepOptions(settings);
    RefreshPanel();
    // The held file is written again in the new format, so the page never
    // copies the old bytes under the new extension.
    ReoptimizeCurrent();
}

// IPaneOwner -------------------------------------------------------------------------------

void CDlgOptimizer::ShowStatusText(const std::string& text) {
    if (m_frame)
        m_frame->SetStatusText(0, text);
}

BOOL CDlgOptimizer::PaletteBarHasPalette() {
    return m_paletteBar && m_paletteBar->HasPalette();
}

void CDlgOptimizer::PickPaletteColour(CImagePane* pane, COLORREF colour, UINT flags) {
    if (m_paletteBar)
        ShowPaletteEntry(pane, int(colour), int(flags));
}

// Null when there is no current item, the item is incomplete or it has no result image.
CQAikImage* CDlgOptimizer::GetCurrentFileImage() const {
    CFrameItem* item = nullptr;
    CQAikImage* image = nullptr;
    if (!GetCurrentFrameItem(&item) || item->IsIncomplete() || !item->GetFileImage(&image))
        return nullptr;
    return image;
}

// The cell is changed first, so that the property bar is refreshed with the new selection in
// place.
void CDlgOptimizer::SelectNavigatorCell(int cell) {
    if (m_navigator)
        m_navigator->SelectCell(cell);
    if (m_frame)
        m_frame->UpdatePropertyBar();
}
