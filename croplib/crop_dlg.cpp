/*
 * Runs a modal dialog in which the user picks one of two images and marks the rectangle to keep.
 * RunModal calls InitDialog, which measures the window, shows the first usable image and restores
 * the remembered size, and then enters exec. Commands for the preview and the zoom buttons arrive
 * in customEvent, which hands them to OnCommand. UpdateCropReadout copies the preview's rectangle
 * into the chosen CropImage, so ChosenRect holds the result once accept has run. Until
 * m_initialised is set, commands, font changes and resizes have no effect on this state.
 */
#include "crop_dlg.h"

#include "control_command.h"
#include "display_text.h"
#include "format.h"
#include "q32comm.h"
#include "q32comm_controls.h"
#include "util_app.h"
#include "widget_services.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider> // completes q32comm_controls.h
#include <QVBoxLayout>

namespace qlm::util {

namespace {

constexpr int kTemplateWidth = 294;
constexpr int kTemplateHeight = 208;
constexpr int kMinImageSide = 6;
constexpr int kMinCropSide = 4;
constexpr int kFlagsCrop = kPreviewReportMouse | kPreviewCentre;

// The count takes in the closing {0, 0} pair.
constexpr int kHelpCount = int(std::size(CCropDlg::kHelpPairs));

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.c_str());
}

// Null pixels or one short side are enough to refuse: 6 x 6 passes, 5 x 100 does not.
bool Croppable(const CropImage& image) {
    return image.pixels && image.width >= kMinImageSide && image.height >= kMinImageSide;
}

// A magnifying glass with a sign (0 plus, 1 minus, 2 the actual-size mark).
void DrawZoomPicture(QPainter& p, int top, int kind) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0, 0, 0), 1.4));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(1.5, top + 1.5, 11, 11));
    p.setPen(QPen(QColor(0, 0, 0), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11.5, top + 11.5), QPointF(16, top + 16));
    // The sign is drawn without antialiasing so that its one-pixel strokes stay sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(0, 0, 128), 1));
    if (kind == 2) {
        p.drawLine(4, top + 5, 4, top + 9);
        p.drawPoint(7, top + 6);
        p.drawPoint(7, top + 8);
        p.drawLine(10, top + 5, 10, top + 9);
        return;
    }
    // Plus and minus share this stroke; kind 0 adds the upright one.
    p.drawLine(4, top + 7, 10, top + 7);
    if (kind == 0)
        p.drawLine(7, top + 4, 7, top + 10);
}

} // namespace

QImage ZoomButtonsBitmap() {
    QImage bitmap(18, 54, QImage::Format_RGB32);
    bitmap.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&bitmap);
    for (int kind = 0; kind < 3; ++kind)
        DrawZoomPicture(p, kind * 18, kind);
    return bitmap;
}

// The CropImage structs are copied but their pixels are not, so the caller's buffers must outlive
// the dialog's use of them: ChooseImage passes the pointers on again at each switch.
CCropDlg::CCropDlg(QWidget* parent, const CropImage& original, const CropImage& current,
                   int rememberedWidth, int rememberedHeight)
    : QDialog(parent), m_original(original), m_current(current), m_rememberW(rememberedWidth),
      m_rememberH(rememberedHeight) {
    SetDlgCtrlID(this, IDD);
    setWindowTitle(QString::fromUtf8("剪裁"));
    setSizeGripEnabled(true);
    const auto radio = [this](int id, const CropImage& image, const char* caption) {
        auto* button = new QRadioButton(
            Text(FormatTemplate(caption, MakeFmtArgs(image.width, image.height))), this);
        SetDlgCtrlID(button, id);
        return button;
    };
    m_currentRadio = radio(kCurrentId, current, "当前图像(&C) (大小: %dx%d)");
    m_originalRadio = radio(kOriginalId, original, "原始图像(&O) (大小: %dx%d)");
    auto* cropLabel = new QLabel(QString::fromUtf8("剪裁位置及大小:"), this);
    SetDlgCtrlID(cropLabel, kCropLabelId);
    m_cropReadout = new QLabel(this);
    SetDlgCtrlID(m_cropReadout, kCropReadoutId);
    m_position = new QLabel(this);
    SetDlgCtrlID(m_position, kPositionId);
    m_position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_preview = new CCropFrameWnd(this, kPreviewId);

    const ModuleBitmapLoader bitmaps = [](UINT id) {
        return id == 160 ? ZoomButtonsBitmap() : QImage();
    };
    InitIButtonDLL();
    QWidget* zoom[3];
    for (int i = 0; i < 3; ++i) {
        // The three pictures lie one above the other, so button 1 (zoom out) gets
        // "160;0,18,18,18". The step of 18 must match ZoomButtonsBitmap.
        const QString picture = QString("160;0,%1,18,18").arg(i * 18);
        zoom[i] = CreateQ32CommControl("QN32IconBtn", this, kZoomInId + i,
                                       picture + ";" + picture + ";" + picture + ";" + picture, 0,
                                       bitmaps);
    }
    m_ok = new QPushButton(QString::fromUtf8("确定"), this);
    SetDlgCtrlID(m_ok, 1);
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    SetDlgCtrlID(cancel, 2);
    auto* help = new QPushButton(QString::fromUtf8("帮助"), this);
    SetDlgCtrlID(help, 9);
    connect(m_ok, &QPushButton::clicked, this, &CCropDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CCropDlg::reject);
    connect(help, &QPushButton::clicked, this, [this] { ShowTopicHelp(this, kHelpContext); });
    // clicked is not emitted by setChecked, so InitDialog has to call ChooseImage itself, and
    // ChooseImage can put the other radio back without being entered again.
    connect(m_currentRadio, &QRadioButton::clicked, this, [this] {
        if (m_currentRadio->isChecked())
            ChooseImage(false);
    });
    connect(m_originalRadio, &QRadioButton::clicked, this, [this] {
        if (m_originalRadio->isChecked())
            ChooseImage(true);
    });

    auto* layout = new QVBoxLayout(this);
    auto* radios = new QHBoxLayout;
    radios->addWidget(m_currentRadio);
    radios->addWidget(m_originalRadio);
    radios->addStretch(1);
    layout->addLayout(radios);
    auto* readouts = new QHBoxLayout;
    readouts->addWidget(cropLabel);
    readouts->addWidget(m_cropReadout, 1);
    readouts->addWidget(m_position);
    layout->addLayout(readouts);
    layout->addWidget(m_preview, 1);
    auto* zoomRow = new QHBoxLayout;
    zoomRow->addStretch(1);
    // A control that could not be created is null and is left out of the row.
    for (QWidget* button : zoom)
        if (button)
            zoomRow->addWidget(button);
    layout->addLayout(zoomRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);
}

QWidget* CCropDlg::Control(int id) const {
    if (id == kPreviewId)
        return m_preview;
    for (QWidget* child : findChildren<QWidget*>())
        if (GetDlgCtrlID(child) == id)
            return child;
    return nullptr;
}

// The size of 10 x 10 dialog units and the minimum window size: the template's
// 294 x 208 units, each rounded up.
void CCropDlg::MeasureUnits() {
    const QFontMetrics metrics(font());
    // A horizontal unit is a quarter of the average character width, a vertical one an eighth of
    // the font height. Measuring ten units keeps a fraction that one unit would lose. With a width
    // of 7 and a height of 15 this gives 18 x 19, and a minimum of 530 x 396 before the layout's
    // own minimum is applied.
    m_tenUnits = QSize((10 * metrics.averageCharWidth() + 3) / 4, (10 * metrics.height() + 7) / 8);
    m_minimum = QSize((m_tenUnits.width() * kTemplateWidth + 9) / 10,
                      (m_tenUnits.height() * kTemplateHeight + 9) / 10)
                    .expandedTo(minimumSizeHint());
    setMinimumSize(m_minimum);
}

bool CCropDlg::InitDialog() {
    MeasureUnits();
    resize(m_minimum);
    // The current image is preferred; the original is the fallback when the current one cannot be
    // cropped.
    if (Croppable(m_current)) {
        m_currentRadio->setChecked(true);
        ChooseImage(false);
    } else if (Croppable(m_original)) {
        m_originalRadio->setChecked(true);
        ChooseImage(true);
    } else {
        UtilMessageBox(HwndFromWidget(this), kIdsTooSmall, kIdsTooSmallDetail, 0, 0, 0, 0, FALSE);
        return false;
    }
    m_preview->setFocus();
    SetZoomCaption();
    // From here on OnCommand, resizeEvent and changeEvent do their work.
    m_initialised = true;
    // A zero in either remembered side means that there is no size to restore, so the opening size
    // is taken instead.
    if (m_rememberW == 0 || m_rememberH == 0) {
        m_rememberW = width();
        m_rememberH = height();
    } else {
        // The limits are applied to copies; the remembered members follow through resizeEvent.
        int cx = m_rememberW, cy = m_rememberH;
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize area = screen ? screen->availableGeometry().size() : QSize();
        const SIZE workArea{area.width(), area.height()};
        LimitToWorkArea(SIZE{width(), height()}, screen ? &workArea : nullptr, &cx, &cy);
        resize(cx, cy);
    }
    if (parentWidget())
        q32MoveWindow(HwndFromWidget(this), HwndFromWidget(parentWidget()), 1);
    return true;
}

// When InitDialog fails, exec is not entered and the caller gets the same result as for Cancel.
int CCropDlg::RunModal() {
    return InitDialog() ? exec() : QDialog::Rejected;
}

// An image with a side below 6 pixels is refused and the other radio comes
// back; otherwise the preview shows it with the default rectangle.
void CCropDlg::ChooseImage(bool original) {
    const CropImage& image = original ? m_original : m_current;
    // A refusal leaves m_choseOriginal and the preview as they were, so the radio put back matches
    // the picture still shown.
    if (!Croppable(image)) {
        UtilMessageBox(HwndFromWidget(this), kIdsTooSmall, kIdsTooSmallDetail, 0, 0, 0, 0, FALSE);
        QRadioButton* other = original ? m_currentRadio : m_originalRadio;
        other->setChecked(true);
        other->setFocus();
        return;
    }
    // This must be set before SetImage and UpdateCropReadout, because it decides which image
    // receives the rectangle.
    m_choseOriginal = original;
    m_position->setText("(0, 0)");
    m_preview->SetImage(kFlagsCrop, TRUE, image.pixels, image.width, image.height, 0);
    UpdateCropReadout();
}

// Stores the rectangle before showing it, so the chosen image's crop follows the preview,
// replacing whatever it held. A rectangle from (10, 20) to (46, 56) reads "(10, 20) - (36x36)"; an
// empty one shows the "none" text and disables OK.
void CCropDlg::UpdateCropReadout() {
    const CRect r = m_preview->GetCropRect();
    (m_choseOriginal ? m_original : m_current).crop = r;
    if (r.IsRectEmpty()) {
        m_cropReadout->setText(Text(UtilString(kIdsNone)));
        m_ok->setEnabled(false);
        return;
    }
    m_cropReadout->setText(Text(
        FormatTemplate("(%d, %d) - (%dx%d)", MakeFmtArgs(r.left, r.top, r.Width(), r.Height()))));
    m_ok->setEnabled(true);
}

// The caption is cut at its first "(" (or gets a blank) and ends with the
// zoom: "(2X)", "(1/4X)".
void CCropDlg::SetZoomCaption() {
    std::string caption = windowTitle().toUtf8().toStdString();
    // Searching bytes is enough: "(" is ASCII and cannot occur inside a multi-byte UTF-8
    // character. The blank before it survives the cut, so repeated calls do not add more.
    const std::size_t open = caption.find('(');
    if (open != std::string::npos)
        caption.erase(open);
    else
        caption += ' ';
    const int zoom = m_preview->GetZoom();
    // Reductions are negative numbers: 2 gives "(2X)" and -4 gives "(1/4X)".
    caption = zoom >= 1 ? FormatTemplate("%s(%dX)", MakeFmtArgs(caption, zoom))
                        : FormatTemplate("%s(1/%dX)", MakeFmtArgs(caption, -zoom));
    setWindowTitle(Text(caption));
}

void CCropDlg::OnCommand(UINT id, UINT code) {
    if (!m_initialised)
        return;
    // The preview sends the zoom ids too, for keypad plus and minus during a drag, so the caption
    // stays right for both ways of zooming.
    switch (id) {
    case kZoomInId:
        m_preview->ZoomIn();
        SetZoomCaption();
        break;
    case kZoomOutId:
        m_preview->ZoomOut();
        SetZoomCaption();
        break;
    case kZoomActualId:
        m_preview->ZoomActual();
        SetZoomCaption();
        break;
    case kPreviewId:
        if (code == kNotifyCropChanged) {
            UpdateCropReadout();
        } else if (code == kNotifyMouseOverImage) {
            POINT p;
            // Outside the image this is false and the read-out keeps the last point that was
            // inside.
            if (m_preview->GetMouseImagePoint(&p))
                m_position->setText(Text(FormatTemplate("(%d, %d)", MakeFmtArgs(p.x, p.y))));
        }
        break;
    default:
        break;
    }
}

void CCropDlg::customEvent(QEvent* event) {
    // Events that are not commands go on to QDialog.
    if (const CommandEvent* command = AsCommand(event))
        OnCommand(command->Id(), command->Code());
    else
        QDialog::customEvent(event);
}

bool CCropDlg::event(QEvent* event) {
    if (HandleDialogHelp(this, event, CCropDlg::kHelpPairs, kHelpCount, kHelpContext))
        return true;
    return QDialog::event(event);
}

// Font and screen changes measure the dialog units again.
void CCropDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Before InitDialog there is nothing to redo, as it measures with the font then in force.
    if (m_initialised && event->type() == QEvent::FontChange)
        MeasureUnits();
}

void CCropDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A size below the minimum is not remembered, so it cannot come back at the next opening.
    if (m_initialised && width() >= m_minimum.width() && height() >= m_minimum.height()) {
        m_rememberW = width();
        m_rememberH = height();
    }
}

// The rectangle must be at least 4 x 4 pixels; otherwise 33003 and OK is
// disabled until the rectangle changes.
void CCropDlg::accept() {
    // Fetches the rectangle from the preview first, so that the test below and the caller's later
    // ChosenRect see its latest state.
    UpdateCropReadout();
    m_choseOriginal = m_originalRadio->isChecked();
    const CRect r = ChosenRect();
    // Both sides count: 4 x 4 is accepted, 3 x 50 is not.
    if (!r.IsRectEmpty() && r.Width() >= kMinCropSide && r.Height() >= kMinCropSide) {
        QDialog::accept();
        return;
    }
    UtilMessageBox(HwndFromWidget(this), kIdsCropTooSmall, 0, 0, 0, 0, 0, FALSE);
    m_ok->setEnabled(false);
}

} // namespace qlm::util
