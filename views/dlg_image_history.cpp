/*
 * Lets the user compare optimisation records in four panes that share one zoom and scroll
 * together. Prepare sorts the records by size and FillCombos lists them in four combos, whose
 * selection ShowSelection turns into a picture. An entry's item data is the record's one-based
 * place in m_sorted, which ShowSelection and OnLoad use to find the record again. OnLoad
 * translates it into an index of the caller's unsorted list and closes the window.
 * RunHistoryWindow hands in the list and size and takes back the choice and the new size.
 */
#include "dlg_image_history.h"

#include "aik_image.h"
#include "colour_reduce.h"
#include "control_command.h"
#include "display_text.h"
#include "drag_scroll_pane.h"
#include "files.h"
#include "format.h"
#include "icon_button.h"
#include "image_list.h"
#include "message.h"
#include "optimize_result.h"
#include "q32comm.h"
#include "tool_cursors.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>

namespace {

constexpr UINT kHistoryItemText = 10036; // "历史记录 %2d"
constexpr UINT kFormatNames = 10037;     // "JPEG@GIF@PNG@"
constexpr UINT kCaption = 10038;         // "图像历史记录"
// Entry g of these three tables belongs to group g. LayOut puts group g in column g % 2 and row g
// / 2, so the ids run top left, top right, bottom left, bottom right.
constexpr int kPaneIds[4] = {9421, 9424, 9427, 9430};
constexpr int kComboIds[4] = {9422, 9425, 9428, 9431};
constexpr int kLoadIds[4] = {9423, 9426, 9429, 9432};
// A zoom of n from 1 up enlarges n times, one from -2 down shows 1/n. The values 0 and -1 are
// skipped, see ZoomIn and ZoomOut.
constexpr int kMaxZoom = 8, kMinZoom = -8;
constexpr int kToolBitmap = 151, kToolImageCount = 28;

// A static inside the function is built on first use, so a runner can be set at whatever time,
// independent of the order in which other globals are built.
HistoryWindowRunner& Runner() {
    static HistoryWindowRunner runner;
    return runner;
}

// A missing string becomes an empty text, because a std::string must not be built from a null
// pointer.
std::string OwnText(UINT id) {
    const char* text = qlm::LoadOwnString(id);
    return text ? text : "";
}

// Gives 0, 1 or 2 for JPEG, GIF or PNG and -1 for other values, so the result has to be tested
// before it indexes m_counts, m_filters or the format names.
int FormatIndex(int format) { return format >= 0 && format <= 2 ? format : -1; }

// The filter check box of a format, in the order JPEG, GIF, PNG.
constexpr int kFilterIds[3] = {CDlgImageHistory::kFilterJpeg, CDlgImageHistory::kFilterGif,
                               CDlgImageHistory::kFilterPng};

} // namespace

// Running -------------------------------------------------------------------------------

BOOL RunHistoryWindow(HistoryWindowRun& run) {
    // An installed runner takes the place of the whole dialog and has to fill in the size and the
    // choice itself.
    if (Runner())
        return Runner()(run);
    CDlgImageHistory dialog(run.parent);
    dialog.SetRecords(run.records);
    dialog.SetBackdrop(run.backdrop);
    dialog.SetWindowSize(run.width, run.height);
    const int result = dialog.exec();
    // The size is read back after a cancel too. With an empty list the dialog ends before it is
    // laid out, and the numbers passed in come back unchanged.
    run.width = dialog.WindowWidth();
    run.height = dialog.WindowHeight();
    run.chosen = dialog.GetChosenIndex();
    return result == QDialog::Accepted ? TRUE : FALSE;
}

void SetHistoryWindowRunner(HistoryWindowRunner runner) { Runner() = std::move(runner); }

// Construction ----------------------------------------------------------------------------

CDlgImageHistory::CDlgImageHistory(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(OwnText(kCaption)));
    setSizeGripEnabled(true);
    Build();
    InstallContextHelp(this, IDD);
}

CDlgImageHistory::~CDlgImageHistory() = default;

void CDlgImageHistory::Build() {
    // One image list serves all windows of this class. If loading fails, the buttons stay without
    // a picture and the next window built tries again.
    static CImageList tools;
    if (!tools.IsCreated())
        LoadImageListFromBitmap(&tools, kToolBitmap, kToolImageCount, kBitmapMaskColour);
    auto iconButton = [&](int id, int image, const char* tip) {
        auto* button = new CIconButton(this, id);
        qlm::SetDlgCtrlID(button, id);
        if (tools.IsCreated())
            button->SetImage(&tools, image, FALSE);
        button->setToolTip(QString::fromUtf8(tip));
        // The dialog watches its children for key presses, so + and - zoom whichever of them has
        // the focus (see eventFilter).
        button->installEventFilter(this);
        return button;
    };
    // Zoom out, zoom in, actual size.
    m_zoomButtons[0] = iconButton(kZoomOut, ToolImage::kZoomOut, "缩小");
    m_zoomButtons[1] = iconButton(kZoomIn, ToolImage::kZoomIn, "放大");
    m_zoomButtons[2] = iconButton(kActualSize, ToolImage::kActualSize, "实际大小");
    m_label = new QLabel(QString::fromUtf8("显示历史记录:"), this);
    const char* names[3] = {"&JPEG", "&GIF", "&PNG"};
    for (int i = 0; i < 3; ++i) {
        m_filters[std::size_t(i)] = new QCheckBox(QString::fromUtf8(names[i]), this);
        qlm::SetDlgCtrlID(m_filters[std::size_t(i)], kFilterIds[i]);
        // Before Prepare has run there is no sorted list to fill the combos from, so a toggle is
        // ignored until then.
        connect(m_filters[std::size_t(i)], &QCheckBox::toggled, this, [this] {
            if (m_initialised)
                FillCombos();
        });
        m_filters[std::size_t(i)]->installEventFilter(this);
    }
    for (int g = 0; g < 4; ++g) {
        auto* pane = new CDragScrollPane(this);
        qlm::SetDlgCtrlID(pane, kPaneIds[g]);
        pane->setCursor(qlm::ToolCursor(qlm::kCursorHand));
        pane->installEventFilter(this);
        connect(pane, &CImageDisplayCtrl::Notify, this,
                [this, g](int, int code) { OnPaneNotify(g, code); });
        m_panes[std::size_t(g)] = pane;
        auto* combo = new QComboBox(this);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        qlm::SetDlgCtrlID(combo, kComboIds[g]);
        combo->installEventFilter(this);
        // This serves the user's own choices. FillCombos blocks the signal and calls ShowSelection
        // itself.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, g] { ShowSelection(g); });
        m_combos[std::size_t(g)] = combo;
        m_loads[std::size_t(g)] =
            iconButton(kLoadIds[g], ToolImage::kLoadIntoOptimizer, "载入图像至优化工具");
    }
}

CIconButton* CDlgImageHistory::ZoomButton(int id) const {
    switch (id) {
    case kZoomOut: return m_zoomButtons[0];
    case kZoomIn: return m_zoomButtons[1];
    case kActualSize: return m_zoomButtons[2];
    default: return nullptr;
    }
}

QCheckBox* CDlgImageHistory::Filter(int id) const {
    for (int i = 0; i < 3; ++i)
        if (kFilterIds[i] == id)
            return m_filters[std::size_t(i)];
    return nullptr;
}

int CDlgImageHistory::exec() {
    if (m_records.empty())
        return QDialog::Rejected;
    Prepare();
    return QDialog::exec();
}

// Set-up ----------------------------------------------------------------------------------

void CDlgImageHistory::Prepare() {
    // Sorted by file size, smallest first; the first met wins on equal sizes.
    m_sorted.clear();
    // Null records are dropped here, so m_sorted can be shorter than m_records and its positions
    // are not indexes into the caller's list.
    for (const COptimizeResult* record : m_records)
        if (record)
            m_sorted.push_back(record);
    std::stable_sort(m_sorted.begin(), m_sorted.end(),
                     [](const COptimizeResult* a, const COptimizeResult* b) { return a->m_key < b->m_key; });
    std::fill(std::begin(m_counts), std::end(m_counts), 0);
    // The counts decide which filters start checked and usable. A record with another format is
    // not counted and later not listed, but it keeps its number in the sorted list.
    for (const COptimizeResult* record : m_sorted)
        if (const int f = FormatIndex(record->m_format); f >= 0)
            ++m_counts[f];

    m_backdrop.clear();
    m_backdropWidth = m_backdropHeight = 0;
    // When the frame cannot be read both sizes stay 0, so a record with a real size does not match
    // the backdrop in ShowSelection.
    if (m_backdropFrame && qlm::engine::ReadFrame24(*m_backdropFrame, &m_backdrop)) {
        m_backdropWidth = m_backdropFrame->width;
        m_backdropHeight = m_backdropFrame->height;
    }

    MeasureUnits();
    // The point (-1, -1) means that no report of a followed scroll is awaited from that pane.
    m_followed.fill(QPoint(-1, -1));
    m_zoom = 1;
    for (CDragScrollPane* pane : m_panes) {
        pane->setToolTip(QString());
        pane->SetZoom(1, FALSE);
    }
    for (int i = 0; i < 3; ++i) {
        QCheckBox* filter = m_filters[std::size_t(i)];
        // On a second Prepare m_initialised is already true, so without the blocker each
        // setChecked would refill the combos while the other filters still have their old state.
        const QSignalBlocker block(filter);
        filter->setChecked(m_counts[i] > 0);
        filter->setEnabled(m_counts[i] > 0);
    }
    FillCombos();
    // Set after FillCombos, so that FitMinimumToCombos raises the minimum on the first run without
    // resizing the window itself. From here on filter toggles and resize events take effect.
    m_initialised = true;
    int w = m_width > 0 ? m_width : m_minimum.width();
    int h = m_height > 0 ? m_height : m_minimum.height();
    w = std::max(w, m_minimum.width());
    h = std::max(h, m_minimum.height());
    LimitToWorkArea(this, &w, &h);
    // The minimum is applied again after LimitToWorkArea had w and h to change, so it wins over
    // the work area on a small screen.
    resize(std::max(w, m_minimum.width()), std::max(h, m_minimum.height()));
    // Qt holds back the resize event of a window that is not visible yet, so the controls are
    // placed directly.
    LayOut();
    if (parentWidget())
        q32MoveWindow(qlm::HwndFromWidget(this), qlm::HwndFromWidget(parentWidget()), 0);
}

void CDlgImageHistory::MeasureUnits() {
    // Dialog units: a quarter of the average character width across, an
    // eighth of the character height down.
    const QFontMetrics fm(font());
    const int baseX = std::max(1, fm.averageCharWidth());
    const int baseY = std::max(1, fm.height());
    // Both units are kept per ten dialog units to save a decimal digit in integer arithmetic. A
    // character 7 wide and 16 high gives 18 and 20, and the template's 281 x 241 units become 506
    // x 482 pixels, rounded up.
    m_unitX = std::max(1, (baseX * 10 + 2) / 4);
    m_unitY = std::max(1, (baseY * 10 + 4) / 8);
    m_templateMinimum =
        QSize((m_unitX * kTemplateWidth + 9) / 10, (m_unitY * kTemplateHeight + 9) / 10);
    m_minimum = m_templateMinimum;
    setMinimumSize(m_minimum);
}

void CDlgImageHistory::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        MeasureUnits();
        LayOut();
    }
}

// Combos and panes --------------------------------------------------------------------------

void CDlgImageHistory::FillCombos() {
    // The filters may just have changed, and without a checked one the zoom buttons go off.
    UpdateZoomButtons();
    const std::string names = OwnText(kFormatNames);
    for (QComboBox* combo : m_combos) {
        const QSignalBlocker block(combo);
        combo->clear();
    }
    for (std::size_t i = 0; i < m_sorted.size(); ++i) {
        const COptimizeResult& record = *m_sorted[i];
        const int f = FormatIndex(record.m_format);
        if (f < 0 || !m_filters[std::size_t(f)]->isChecked())
            continue;
        // The number counts the whole sorted list, not the entries left by the filters. With GIF,
        // JPEG, PNG in that order and JPEG switched off, the combos list 1 and 3. It starts at 1,
        // which leaves 0 for no selection.
        const int position = int(i) + 1;
        const std::string text =
            qlm::FormatTemplate(OwnText(kHistoryItemText), qlm::MakeFmtArgs(position)) + ": " +
            FormatSizeOrTime(DWORD(record.m_key), kFormatGroupedBytes, 0) + " (" +
            GetListItem(names, f, '@').value_or("") + ")";
        for (QComboBox* combo : m_combos) {
            const QSignalBlocker block(combo);
            combo->addItem(QString::fromStdString(text), position);
        }
    }
    FitMinimumToCombos();
    for (int g = 0; g < 4; ++g) {
        QComboBox* combo = m_combos[std::size_t(g)];
        {
            // Group g starts on the g-th entry or, in a short list, on the last: two entries give
            // 0, 1, 1, 1. The signal is blocked and ShowSelection called by hand, because the
            // index may stay the same while another record now stands behind it.
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(combo->count() == 0 ? -1 : std::min(g, combo->count() - 1));
        }
        ShowSelection(g);
    }
}

// The template's width cuts the entries' texts in the font used here: the
// window is at least as wide as two combos showing their longest entry.
void CDlgImageHistory::FitMinimumToCombos() {
    const int m = Margin();
    const int button = ButtonSide();
    const int combo = m_combos[0]->sizeHint().width();
    // This reverses the arithmetic of LayOut. With a combo of 200, a button of 22 and a margin of
    // 5 the window needs 469; LayOut then makes panes of 227, which leave the combo its 200.
    const int needed = 2 * (combo + button + m) + 3 * m;
    const QSize minimum(std::max(m_templateMinimum.width(), needed), m_templateMinimum.height());
    if (minimum == m_minimum)
        return;
    m_minimum = minimum;
    setMinimumSize(m_minimum);
    if (m_initialised && width() < m_minimum.width())
        resize(m_minimum.width(), height());
}

// Shows the record selected in the group's combo, at the shared zoom and with its options as the
// tool tip. A position outside 1 to the size of m_sorted empties the pane and switches its load
// button off.
void CDlgImageHistory::ShowSelection(int group) {
    QComboBox* combo = m_combos[std::size_t(group)];
    CDragScrollPane* pane = m_panes[std::size_t(group)];
    CIconButton* load = m_loads[std::size_t(group)];
    const int position = combo->currentIndex() < 0 ? 0 : combo->currentData().toInt();
    if (position < 1 || position > int(m_sorted.size())) {
        pane->SetImage(0, 0, nullptr, nullptr, nullptr);
        pane->setToolTip(QString());
        load->Enable(FALSE);
        return;
    }
    const COptimizeResult& record = *m_sorted[std::size_t(position - 1)];
    std::string summary;
    FormatOptionSummary(record, &summary);
    pane->setToolTip(QString::fromStdString(summary));
    // The backdrop only lies under a record of its own size.
    const bool backdrop = !m_backdrop.empty() && record.m_width == m_backdropWidth &&
                          record.m_height == m_backdropHeight;
    pane->SetImage(record.m_width, record.m_height, record.m_pixels.data(),
                   backdrop ? m_backdrop.data() : nullptr,
                   record.m_mask.empty() ? nullptr : record.m_mask.data());
    pane->SetZoom(m_zoom, FALSE);
    load->Enable(TRUE);
}

// Zoom -----------------------------------------------------------------------------------

void CDlgImageHistory::UpdateZoomButtons() {
    // With no filter checked the panes are empty and there is nothing to zoom. Otherwise a button
    // goes off when its step would leave the range or change nothing.
    const bool any = std::any_of(m_filters.begin(), m_filters.end(),
                                 [](const QCheckBox* f) { return f->isChecked(); });
    ZoomButton(kZoomIn)->Enable(any && m_zoom < kMaxZoom);
    ZoomButton(kActualSize)->Enable(any && m_zoom != 1);
    ZoomButton(kZoomOut)->Enable(any && m_zoom > kMinZoom);
}

// Takes the value unchecked; the range is kept by ZoomIn and ZoomOut. The caption shows 3 as (3x)
// and -2 as (1/2x). UpdateZoomButtons has to follow, as the button states are the limits for the
// next step.
void CDlgImageHistory::SetZoom(int zoom) {
    m_zoom = zoom;
    for (CDragScrollPane* pane : m_panes)
        pane->SetZoom(zoom, FALSE);
    const std::string caption = OwnText(kCaption);
    const std::string text =
        zoom >= 1 ? qlm::FormatTemplate("%s (%dx)", qlm::MakeFmtArgs(caption, zoom))
                  : qlm::FormatTemplate("%s (1/%dx)", qlm::MakeFmtArgs(caption, -zoom));
    setWindowTitle(QString::fromStdString(text));
    UpdateZoomButtons();
}

// Steps from -2 straight to 1, and ZoomOut goes the same way back. The button's state is the limit
// check, which also holds for the + key.
void CDlgImageHistory::ZoomIn() {
    if (ZoomButton(kZoomIn)->IsOwnEnabled())
        SetZoom(m_zoom == -2 ? 1 : m_zoom + 1);
}

void CDlgImageHistory::ZoomOut() {
    if (ZoomButton(kZoomOut)->IsOwnEnabled())
        SetZoom(m_zoom == 1 ? -2 : m_zoom - 1);
}

void CDlgImageHistory::ActualSize() {
    if (ZoomButton(kActualSize)->IsOwnEnabled())
        SetZoom(1);
}

// Commands and input ------------------------------------------------------------------------

bool CDlgImageHistory::event(QEvent* event) {
    // Each command counts as handled, even one with an unknown id; other events go on to QDialog.
    if (const qlm::CommandEvent* command = qlm::AsCommand(event)) {
        const int id = int(command->Id());
        if (id == kZoomIn)
            ZoomIn();
        else if (id == kZoomOut)
            ZoomOut();
        else if (id == kActualSize)
            ActualSize();
        for (int g = 0; g < 4; ++g)
            if (id == kLoadIds[g])
                OnLoad(g);
        return true;
    }
    return QDialog::event(event);
}

// Finds the chosen record in the caller's list by its pointer. With sizes 900, 300, 600 the sorted
// order is 300, 600, 900, so position 3 answers index 0. The window closes with OK even when
// nothing is selected, and the choice is then -1.
void CDlgImageHistory::OnLoad(int group) {
    QComboBox* combo = m_combos[std::size_t(group)];
    const int position = combo->currentIndex() < 0 ? 0 : combo->currentData().toInt();
    m_chosen = -1;
    if (position >= 1 && position <= int(m_sorted.size())) {
        const auto it = std::find(m_records.begin(), m_records.end(), m_sorted[std::size_t(position - 1)]);
        if (it != m_records.end())
            m_chosen = int(it - m_records.begin());
    }
    accept();
}

void CDlgImageHistory::OnPaneNotify(int group, int code) {
    if (code != CImageDisplayCtrl::kNotifyScrolled)
        return;
    CDragScrollPane* from = m_panes[std::size_t(group)];
    int x = 0, y = 0;
    from->GetOrigin(&x, &y);
    // A pane that was moved to follow another reports that move as well. The report is recognised
    // by its position and dropped once, otherwise the panes would keep moving each other.
    if (m_followed[std::size_t(group)] == QPoint(x, y)) {
        m_followed[std::size_t(group)] = QPoint(-1, -1);
        return;
    }
    for (int g = 0; g < 4; ++g) {
        if (g == group)
            continue;
        CDragScrollPane* pane = m_panes[std::size_t(g)];
        // Negative origins are passed on as 0. The position is read back because a pane may stop
        // short: if it ends at (120, 80) when asked for (300, 200), its report will carry (120,
        // 80).
        pane->ScrollTo(std::max(x, 0), std::max(y, 0));
        int px = 0, py = 0;
        pane->GetOrigin(&px, &py);
        m_followed[std::size_t(g)] = QPoint(px, py);
    }
    m_followed[std::size_t(group)] = QPoint(-1, -1);
}

// Compares the typed character, not the key code, so the main row and the number pad both work.
// The key is used up even when the zoom is at its limit.
bool CDlgImageHistory::HandleKey(const QKeyEvent* key) {
    if (key->text() == QLatin1String("+")) {
        ZoomIn();
        return true;
    }
    if (key->text() == QLatin1String("-")) {
        ZoomOut();
        return true;
    }
    return false;
}

void CDlgImageHistory::keyPressEvent(QKeyEvent* event) {
    if (!HandleKey(event))
        QDialog::keyPressEvent(event);
}

// Runs before the focused child sees the key, as a combo would otherwise take + or - for its
// search by typed letters.
bool CDlgImageHistory::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

// Layout ---------------------------------------------------------------------------------

void CDlgImageHistory::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Early resize events, such as those from raising the minimum size, must not overwrite the
    // remembered size before Prepare has used it.
    if (!m_initialised)
        return;
    m_width = width();
    m_height = height();
    LayOut();
}

// Three dialog units, rounded, and at least 2 pixels: a unit value of 18 gives 5.
int CDlgImageHistory::Margin() const { return std::max(2, (m_unitX * 3 + 5) / 10); }

int CDlgImageHistory::ButtonSide() const {
    return std::max(22, m_zoomButtons[0]->sizeHint().height());
}

void CDlgImageHistory::LayOut() {
    const int m = Margin();
    const int W = std::max(width(), m_minimum.width());
    const int H = std::max(height(), m_minimum.height());
    // Top row: the zoom buttons, the label and the filters.
    const int bh = ButtonSide();
    int x = m;
    for (CIconButton* button : {m_zoomButtons[0], m_zoomButtons[1], m_zoomButtons[2]}) {
        button->setGeometry(x, m, bh, bh);
        x += bh;
    }
    x += 2 * m;
    const int labelWidth = m_label->sizeHint().width();
    m_label->setGeometry(x, m, labelWidth, bh);
    x += labelWidth + m;
    for (QCheckBox* filter : m_filters) {
        const int w = filter->sizeHint().width();
        filter->setGeometry(x, m, w, bh);
        x += w + m;
    }
    // The 2 x 2 grid, each pane with its combo and load button below.
    const int top = m + bh + m;
    const int comboHeight = std::max(bh, m_combos[0]->sizeHint().height());
    const int paneWidth = (W - 3 * m) / 2;
    // Each of the two rows takes a pane, a combo and two margins. With H 482, top 32, combo height
    // 24 and margin 5 a pane gets 191, and the lower combos end at 477, one margin above the edge.
    const int paneHeight = std::max(16, (H - top - 2 * (comboHeight + 2 * m)) / 2);
    for (int g = 0; g < 4; ++g) {
        const int left = m + (g % 2) * (paneWidth + m);
        const int paneTop = top + (g / 2) * (paneHeight + comboHeight + 2 * m);
        m_panes[std::size_t(g)]->setGeometry(left, paneTop, paneWidth, paneHeight);
        const int comboTop = paneTop + paneHeight + m;
        m_combos[std::size_t(g)]->setGeometry(left, comboTop, paneWidth - bh - m, comboHeight);
        m_loads[std::size_t(g)]->setGeometry(left + paneWidth - bh, comboTop, bh, comboHeight);
    }
}
