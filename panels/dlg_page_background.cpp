/*
 * Holds two modal dialogs, one for the page background and one for the frames of an animated
 * image. The first fills its controls from a CPageBackground in the constructor and writes back in
 * accept, after the chosen image has passed a trial load. The second gets its image through
 * SetImage, which fills the controls and so belongs before DoModal; it edits copies of the frames'
 * delays and disposals and stores them in accept. Cancel skips this writing in both.
 */
#include "dlg_page_background.h"

#include "afx_prompts.h"
#include "aik_image.h"
#include "color_wnd.h"
#include "control_command.h"
#include "dialog_support.h"
#include "display_queue.h"
#include "files.h"
#include "frame_preview.h"
#include "icon_button.h"
#include "message.h"
#include "num_edit.h"
#include "page_background.h"
#include "prefer_settings.h"
#include "spin_button_ctrl.h"
#include "text_edit.h"
#include "ui_settings.h"
#include "widget_services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cstdlib>

using namespace qlm::dlg;

namespace {

constexpr UINT kMsgCannotOpenFile = 4004;
constexpr UINT kMsgBadImage = 20003;
constexpr UINT kMsgNoMemory = 1001;
constexpr UINT kTitleBackgroundFile = 10003;
constexpr int kBackgroundFolderKind = 10;
constexpr int kOffsetLimit = 1023;

} // namespace

CDlgPageBackground::CDlgPageBackground(CPageBackground& background, QWidget* parent)
    : QDialog(parent), m_background(background) {
    SetUpDialog(this, IDD, "页面背景");
    m_kinds[0] = Radio(this, kWhiteId, "白色(&W)");
    m_kinds[1] = Radio(this, kBlackId, "黑色(&B)");
    m_kinds[2] = Radio(this, kColorId, "用户选定颜色(&U):");
    m_well = new CColorWnd(this, kWellId);
    m_image = Check(this, kImageId, "用户选定图像(&I):");
    m_path = new CTextEdit(this, kPathId);
    m_path->setMinimumWidth(240);
    m_browse = BrowseButton(this, kBrowseId);
    m_x = new CNumEdit(this, kXId);
    FitSpin(new CSpinButtonCtrl(this, kXSpinId), m_x);
    m_y = new CNumEdit(this, kYId);
    FitSpin(new CSpinButtonCtrl(this, kYSpinId), m_y);
    m_toPreferences = Check(this, kApplyToPreferencesId, "应用至参数选择(&A)");

    auto* grid = new QGridLayout;
    grid->addWidget(Label(this, "预览及可选混合图像以:"), 0, 0, 1, 4);
    grid->addWidget(m_kinds[0], 1, 0);
    grid->addWidget(m_kinds[1], 2, 0);
    grid->addWidget(m_kinds[2], 3, 0);
    grid->addWidget(m_well, 3, 1, Qt::AlignLeft);
    grid->addWidget(m_image, 4, 0, 1, 2);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);
    grid->addLayout(pathRow, 5, 0, 1, 4);
    auto* offsets = new QHBoxLayout;
    offsets->addWidget(Label(this, "X:", m_x));
    offsets->addWidget(m_x);
    // The spin was made without a stored pointer, so it is looked up by its id among the dialog's
    // children.
    offsets->addWidget(Control(this, kXSpinId));
    offsets->addSpacing(12);
    offsets->addWidget(Label(this, "Y:", m_y));
    offsets->addWidget(m_y);
    offsets->addWidget(Control(this, kYSpinId));
    offsets->addStretch(1);
    grid->addLayout(offsets, 6, 0, 1, 4);
    grid->addWidget(m_toPreferences, 7, 0, 1, 4);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Buttons(this, kHelpId, kHelpTopic));

    m_browse->Enable(FALSE);
    m_x->SetRange(-kOffsetLimit, kOffsetLimit);
    m_y->SetRange(-kOffsetLimit, kOffsetLimit);
    m_path->SetNotify(259, kBrowseId);
    // The background stores offsets with the opposite sign: a stored -30 is shown as 30, and
    // accept negates it again.
    m_x->SetValue(-background.GetOffsetX());
    m_y->SetValue(-background.GetOffsetY());
    m_well->SetColor(background.GetOwnColor(), TRUE);
    m_path->SetTextQuiet(FromLocal(background.GetImagePath()));
    // The clamp keeps a stored kind outside 0 to 2 from indexing past m_kinds.
    const int kind = std::clamp(background.GetColorKind(), 0, 2);
    // With the own colour already chosen, the flag is cleared so that the OnColorKind call below
    // shows the well without opening the colour dialog.
    if (kind == 2) m_openColor = 0;
    m_kinds[kind]->setChecked(true);
    OnColorKind(kWhiteId + kind);
    m_image->setChecked(background.IsImageUsed());
    ApplyImageCheck();

    // The handlers listen to clicked, which setChecked does not emit; that is why the code above
    // calls OnColorKind and ApplyImageCheck itself.
    for (int i = 0; i < 3; ++i)
        connect(m_kinds[i], &QRadioButton::clicked, this, [this, i] { OnColorKind(kWhiteId + i); });
    connect(m_image, &QCheckBox::clicked, this, [this] {
        ApplyImageCheck();
        m_openColor = 1;
    });
    connect(m_toPreferences, &QCheckBox::clicked, this, [this] { m_openColor = 1; });
    for (QWidget* w : {static_cast<QWidget*>(m_path), static_cast<QWidget*>(m_x),
                       static_cast<QWidget*>(m_y), static_cast<QWidget*>(m_well)})
        w->installEventFilter(this);
}

int CDlgPageBackground::DoModal() { return RunModal(this); }

// Sets the flag again once the user has turned to the path, an offset or the well, so that a later
// click on the colour button opens the colour dialog even if that kind is already chosen.
bool CDlgPageBackground::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn ||
        (watched == m_well && event->type() == QEvent::MouseButtonPress))
        m_openColor = 1;
    return QDialog::eventFilter(watched, event);
}

void CDlgPageBackground::OnColorKind(int id) {
    // Choosing white or black sets the flag, so the next change to the own colour opens the dialog
    // once.
    if (id != kColorId) {
        m_openColor = 1;
        m_well->hide();
        return;
    }
    m_well->show();
    m_well->setEnabled(true);
    if (m_openColor) {
        m_openColor = 0;
        CColorDlg colour(m_well->GetColor(), CC_RGBINIT | CC_FULLOPEN, this);
        if (colour.DoModal() == IDOK) m_well->SetColor(colour.GetColor(), TRUE);
    }
}

void CDlgPageBackground::ApplyImageCheck() {
    const bool on = m_image->isChecked();
    m_path->setEnabled(on);
    m_path->setVisible(true);
    m_browse->Enable(on);
    m_browse->setVisible(true);
}

void CDlgPageBackground::OnBrowse() {
    ChangeToLastFolder(kBackgroundFolderKind);
    const std::string path = PromptImageFileName(qlm::HwndFromWidget(this), 0,
                                                 kTitleBackgroundFile, FALSE, FALSE);
    if (!path.empty()) {
        m_path->SetTextQuiet(FromLocal(path));
        RememberLastFolder(kBackgroundFolderKind);
    } else if (Trimmed(m_path->text()).empty()) {
        // No file was chosen and none was entered before: the image option is switched off, since
        // it would have nothing to load. A path already there survives the cancel.
        m_image->setChecked(false);
        ApplyImageCheck();
    }
    m_openColor = 1;
}

void CDlgPageBackground::customEvent(QEvent* event) {
    const qlm::CommandEvent* command = qlm::AsCommand(event);
    if (!command) return QDialog::customEvent(event);
    // Only a click on the browse button counts, and only while the image option is on; other
    // commands are dropped here.
    if (command->Id() == UINT(kBrowseId) && command->Code() == qlm::BN_CLICKED &&
        m_image->isChecked())
        OnBrowse();
}

void CDlgPageBackground::accept() {
    m_x->Validate();
    m_y->Validate();
    const std::string path = m_path->text().toStdString();
    const bool image = m_image->isChecked();
    const HWND owner = qlm::HwndFromWidget(this);
    if (image) {
        // A refusal returns before QDialog::accept, so the dialog stays open. It also clears the
        // image option, and pressing OK again then goes through the branch without an image.
        auto refuse = [&](UINT textId, int step) {
            ShowMessageBox(owner, textId, 0, MB_OK, 6001, 100, step, FALSE);
            m_image->setChecked(false);
            ApplyImageCheck();
        };
        if (!FileExists(path)) return refuse(kMsgCannotOpenFile, 10);
        // The image in place is replaced only once the new one has loaded.
        CPageBackground probe;
        if (probe.Load(path.c_str(), TRUE, TRUE) <= 0) return refuse(kMsgBadImage, 20);
        if (m_background.Load(path.c_str(), TRUE, TRUE) <= 0) return refuse(kMsgBadImage, 20);
    } else {
        m_background.Clear();
    }
    // atoi reads an empty edit as 0. If 5000 still stands in the edit, it is cut to 1023 and
    // reaches the background as -1023.
    const int x = std::clamp(std::atoi(m_x->text().toStdString().c_str()), -kOffsetLimit,
                             kOffsetLimit);
    const int y = std::clamp(std::atoi(m_y->text().toStdString().c_str()), -kOffsetLimit,
                             kOffsetLimit);
    m_background.SetOffset(-x, -y);
    m_background.SetImagePath(path);
    m_background.SetImageUsed(image ? TRUE : FALSE);
    int kind = 0;
    for (int i = 0; i < 3; ++i)
        if (m_kinds[i]->isChecked()) kind = i;
    if (!m_background.SetColor(kind, m_well->GetColor()))
        ShowMessageBox(owner, kMsgNoMemory, 0, MB_OK, 6001, 100, 30, FALSE);
    if (m_toPreferences->isChecked()) {
        PreferSettings.pageBackgroundKind = kind;
        PreferSettings.pageBackgroundColor = LONG(m_well->GetColor());
        if (image)
            PreferFlags |= kPreferBackgroundImage;
        else
            PreferFlags &= ~kPreferBackgroundImage;
        PreferBackFile = path;
        // The preferences take the offsets as shown in the dialog, without the change of sign made
        // for the background.
        PreferSettings.backgroundOffsetX = x;
        PreferSettings.backgroundOffsetY = y;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------------------
// Animation

CDlgAnimation::CDlgAnimation(QWidget* parent) : QDialog(parent) {
    SetUpDialog(this, IDD, "动画控制");
    m_preview = new CFramePreview(this, kPreviewId);
    m_infinite = Check(this, kInfiniteId, "无限(&I)");
    m_loop = new CNumEdit(this, kLoopId);
    FitSpin(new CSpinButtonCtrl(this, kLoopSpinId), m_loop);
    m_disposal = new QComboBox(this);
    qlm::SetDlgCtrlID(m_disposal, kDisposalId);
    m_delay = new QLineEdit(this);
    qlm::SetDlgCtrlID(m_delay, kDelayId);
    // An empty edit must stay possible, since OnSelection blanks it when the selected frames
    // differ.
    m_delay->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_delay));
    m_delay->setMaxLength(5);
    auto* delaySpin = new CSpinButtonCtrl(this, kDelaySpinId);
    FitSpin(delaySpin, m_delay);
    delaySpin->SetRange32(0, kMaxValue);
    delaySpin->SetBuddy(m_delay);
    m_frames = new QListWidget(this);
    qlm::SetDlgCtrlID(m_frames, kFramesId);
    m_frames->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto* grid = new QGridLayout;
    grid->addWidget(Label(this, "循环次数:"), 0, 0);
    grid->addWidget(m_infinite, 0, 1);
    auto* loopRow = new QHBoxLayout;
    loopRow->addWidget(m_loop);
    loopRow->addWidget(Control(this, kLoopSpinId));
    loopRow->addWidget(Label(this, "(0..32767)"));
    grid->addLayout(loopRow, 0, 2);
    grid->addWidget(Label(this, "帧(&F):", m_frames), 1, 0);
    grid->addWidget(m_frames, 2, 0, 4, 1);
    grid->addWidget(Label(this, "移动方法(&R):", m_disposal), 2, 1);
    grid->addWidget(m_disposal, 2, 2);
    grid->addWidget(Label(this, "延迟时间(&D):", m_delay), 3, 1);
    auto* delayRow = new QHBoxLayout;
    delayRow->addWidget(m_delay);
    delayRow->addWidget(delaySpin);
    delayRow->addWidget(Label(this, "(1/100 秒)"));
    grid->addLayout(delayRow, 3, 2);
    grid->addWidget(m_preview, 4, 1, 2, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Buttons(this));

    m_loop->SetRange(0, kMaxValue);
    m_loop->setMaxLength(5);
    connect(m_infinite, &QCheckBox::clicked, this,
            [this](bool on) { m_loop->EnableWindow(on ? FALSE : TRUE); });
    connect(m_frames, &QListWidget::itemSelectionChanged, this, &CDlgAnimation::OnSelection);
    // activated comes only from the user's choice, so the setCurrentIndex in OnSelection does not
    // write a disposal back into the frames.
    connect(m_disposal, &QComboBox::activated, this, &CDlgAnimation::OnDisposal);
    m_delay->installEventFilter(this);
}

void CDlgAnimation::SetImage(CQAikImage* image) {
    m_image = image;
    m_delays.clear();
    m_disposals.clear();
    m_frames->clear();
    m_disposal->clear();
    if (!image) return;
    m_previewFrame = 0;
    // Frame 0 is shown here directly, because OnSelection redraws the preview only when the
    // current row differs from m_previewFrame.
    static_cast<CFramePreview*>(m_preview)->Show(image, 0);
    const int loops = image->GetLoopCount();
    m_infinite->setChecked(loops < 0);
    m_loop->SetValue(loops < 0 ? 0 : loops);
    m_loop->EnableWindow(loops < 0 ? FALSE : TRUE);
    const std::string frameWord = qlm::LoadString(10011);
    // Each frame adds one entry to both lists and one row, even when GetFrame gives null, so a row
    // number indexes all three.
    for (int i = 0; i < image->GetFrameCount(); ++i) {
        const ImageFrame* frame = image->GetFrame(i);
        m_delays.push_back(frame ? frame->delay : 0);
        m_disposals.push_back(frame ? frame->disposal : 0);
        m_frames->addItem(FromLocal(frameWord + " " + std::to_string(i + 1)));
    }
    const QStringList methods = QString::fromUtf8("网络浏览器判断@不移除@至背景颜色@至前一状态")
                                    .split('@', Qt::SkipEmptyParts);
    // The position in this list is the disposal value itself, so the order must not change: 0
    // leaves it to the browser, 3 goes back to the previous state.
    m_disposal->addItems(methods);
    if (m_frames->count() > 0) {
        m_frames->setCurrentRow(0);
        m_frames->item(0)->setSelected(true);
    }
    // Needed for an image without frames too: with nothing selected it disables the disposal and
    // delay controls.
    OnSelection();
}

int CDlgAnimation::DoModal() { return RunModal(this); }

bool CDlgAnimation::eventFilter(QObject* watched, QEvent* event) {
    // Focus leaves the edit before a click in the list changes the selection, so the typed delay
    // goes to the frames that were selected while it was typed.
    if (watched == m_delay && event->type() == QEvent::FocusOut) CommitDelay();
    return QDialog::eventFilter(watched, event);
}

void CDlgAnimation::OnSelection() {
    const int focused = m_frames->currentRow();
    if (focused >= 0 && focused != m_previewFrame) {
        m_previewFrame = focused;
        static_cast<CFramePreview*>(m_preview)->Show(m_image, m_previewFrame);
    }
    std::vector<int> chosen;
    for (int i = 0; i < m_frames->count(); ++i)
        if (m_frames->item(i)->isSelected()) chosen.push_back(i);
    m_disposal->setEnabled(!chosen.empty());
    m_delay->setEnabled(!chosen.empty());
    if (chosen.empty()) return;
    // With delays 10, 10 and 20, selecting the first two frames shows 10, while selecting all
    // three leaves the edit blank. Differing disposals give index -1, which empties the combo box
    // display.
    bool sameDisposal = true, sameDelay = true;
    for (int i : chosen) {
        sameDisposal = sameDisposal && m_disposals[i] == m_disposals[chosen[0]];
        sameDelay = sameDelay && m_delays[i] == m_delays[chosen[0]];
    }
    m_disposal->setCurrentIndex(sameDisposal ? m_disposals[chosen[0]] : -1);
    m_delay->setText(sameDelay ? QString::number(m_delays[chosen[0]]) : QString());
}

void CDlgAnimation::OnDisposal(int index) {
    if (index < 0) return;
    for (int i = 0; i < m_frames->count(); ++i)
        if (m_frames->item(i)->isSelected()) m_disposals[i] = index;
}

void CDlgAnimation::CommitDelay() {
    const std::string text = m_delay->text().trimmed().toStdString();
    // Blank stands for differing delays or no entry, so the frames keep their own values.
    if (text.empty()) return;
    // The edit admits five digits, so 99999 can be typed; it becomes kMaxValue below.
    const unsigned long long read = std::strtoull(text.c_str(), nullptr, 10);
    // A GIF's delay holds 16 bits: a typed value stays within the spin's range.
    const int delay = read > unsigned(kMaxValue) ? kMaxValue : int(read);
    if (QString::number(delay) != m_delay->text()) m_delay->setText(QString::number(delay));
    for (int i = 0; i < m_frames->count(); ++i)
        if (m_frames->item(i)->isSelected()) m_delays[i] = delay;
}

void CDlgAnimation::accept() {
    // Pressing Enter can close the dialog while the edit still has the focus, so no FocusOut has
    // stored the typed delay yet.
    if (m_delay->hasFocus()) CommitDelay();
    m_loop->Validate();
    if (m_image) {
        // The second bound keeps the index inside m_delays should the frame count have grown since
        // SetImage; m_disposals has the same length.
        for (int i = 0; i < m_image->GetFrameCount() && i < int(m_delays.size()); ++i) {
            if (ImageFrame* frame = m_image->GetFrame(i)) {
                frame->delay = m_delays[i];
                frame->disposal = m_disposals[i];
            }
        }
        // An edit that does not hold a number reads as 0. The -1 below stands for endless looping,
        // which SetImage recognises by its sign.
        const int loops = std::clamp(m_loop->text().toInt(), 0, kMaxValue);
        m_image->SetLoopCount(m_infinite->isChecked() ? -1 : loops);
    }
    QDialog::accept();
}
