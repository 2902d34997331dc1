/*
 * Lets the user pick a basis image and a new size, and turns the entry into pixels. RunModal fills
 * the controls through InitDialog and then runs the dialog; each typed change arms a timer, and
 * the timer, a loss of focus or OK leads to Validate. The last accepted numbers, in the unit now
 * shown, are kept in m_newWidth and m_newHeight, so a refused entry can be put back. While m_ready
 * is false the change handlers do nothing, which lets the code write to its own controls. Only
 * accept produces the pixel results, and it closes the dialog only when both numbers pass.
 */
#include "resize_dlg.h"

#include "control_command.h"
#include "display_text.h"
#include "format.h"
#include "spin_button_ctrl.h"
#include "util_app.h"
#include "widget_services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

namespace qlm::util {

namespace {

// The count takes in the closing zero pair of the table.
constexpr int kHelpCount = int(std::size(CResizeDlg::kHelpPairs));
// Enough for the larger of the two limits, 32000 pixels.
constexpr int kMaxDigits = 5;

// a x b / c rounded up, in 64 bits.
int MulDivUp(int a, int b, int c) {
    // A basis side of 0 ends here instead of in a division by zero; callers see 0 and either raise
    // it to 1 or refuse it.
    if (c <= 0)
        return 0;
    // For 401 x 600 / 800 the product is 240600; adding 799 and dividing gives 301, where the
    // exact value is 300.75. An exact quotient is not raised: 400 x 600 / 800 stays 300.
    const std::int64_t product = std::int64_t(a) * b;
    return int(std::min<std::int64_t>((product + c - 1) / c, INT32_MAX));
}

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.c_str());
}

// The edit's text without blanks, and its number (false when it is no whole
// number).
std::string Stripped(const QLineEdit* edit) {
    std::string text = edit->text().toUtf8().toStdString();
    qfdRemoveBlanks(text);
    return text;
}

// A failed conversion also writes to value, because toInt then returns 0.
bool Number(const std::string& text, int* value) {
    bool ok = false;
    *value = QString::fromStdString(text).toInt(&ok);
    return ok;
}

} // namespace

ResizeChoices& RememberedResizeChoices() {
    // One set for the whole process, handed out by reference. The unit and the side edited last
    // are written while the dialog is open, so they survive a cancel; keepAspect is stored only by
    // accept.
    static ResizeChoices choices;
    return choices;
}

// Builds the controls and connects them, but leaves them without values. m_ready is still false,
// so the change handlers stay quiet until InitDialog has finished.
CResizeDlg::CResizeDlg(QWidget* parent, int originalWidth, int originalHeight, int currentWidth,
                       int currentHeight, int quality)
    : QDialog(parent), m_originalWidth(originalWidth), m_originalHeight(originalHeight),
      m_currentWidth(currentWidth), m_currentHeight(currentHeight), m_quality(quality) {
    SetDlgCtrlID(this, IDD);
    setWindowTitle(QString::fromUtf8("调整大小"));
    // The ids are what Control searches by and what the help table lists, so a control without one
    // cannot be found by either.
    const auto named = [](QWidget* w, int id) {
        SetDlgCtrlID(w, id);
        return w;
    };
    m_currentRadio = new QRadioButton(QString::fromUtf8("当前图像(&C)"), this);
    m_originalRadio = new QRadioButton(QString::fromUtf8("原始图像(&O)"), this);
    named(m_currentRadio, kCurrentId);
    named(m_originalRadio, kOriginalId);
    m_basisWidth = new QLabel(this);
    m_basisHeight = new QLabel(this);
    named(m_basisWidth, kBasisWidthId);
    named(m_basisHeight, kBasisHeightId);
    m_keepAspect = new QCheckBox(QString::fromUtf8("保持宽高比例(&K)"), this);
    named(m_keepAspect, kKeepAspectId);
    m_width = new QLineEdit(this);
    m_height = new QLineEdit(this);
    named(m_width, kWidthId);
    named(m_height, kHeightId);
    m_widthSpin = new CSpinButtonCtrl(this, kWidthSpinId);
    m_heightSpin = new CSpinButtonCtrl(this, kHeightSpinId);
    // WriteValues and Validate set numbers on the spins, and the other methods read them from the
    // edits; the buddy link is what joins the two.
    m_widthSpin->SetBuddy(m_width);
    m_heightSpin->SetBuddy(m_height);
    m_unit = new QComboBox(this);
    m_qualityList = new QComboBox(this);
    named(m_unit, kUnitId);
    named(m_qualityList, kQualityId);
    m_ok = new QPushButton(QString::fromUtf8("确定"), this);
    named(m_ok, 1);
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    named(cancel, 2);
    auto* help = new QPushButton(QString::fromUtf8("帮助"), this);
    // HandleDialogHelp answers a command event with this id by opening the dialog's topic.
    named(help, 9);

    auto* basis = new QGroupBox(QString::fromUtf8("活动图像"), this);
    auto* basisGrid = new QGridLayout(basis);
    basisGrid->addWidget(m_currentRadio, 0, 0);
    basisGrid->addWidget(m_originalRadio, 1, 0);
    basisGrid->addWidget(new QLabel(QString::fromUtf8("宽度:"), basis), 0, 1);
    basisGrid->addWidget(m_basisWidth, 0, 2);
    basisGrid->addWidget(new QLabel(QString::fromUtf8("象素"), basis), 0, 3);
    basisGrid->addWidget(new QLabel(QString::fromUtf8("高度:"), basis), 1, 1);
    basisGrid->addWidget(m_basisHeight, 1, 2);
    basisGrid->addWidget(new QLabel(QString::fromUtf8("象素"), basis), 1, 3);
    auto* size = new QGroupBox(QString::fromUtf8("新建图像"), this);
    auto* sizeGrid = new QGridLayout(size);
    // The label's buddy makes its Alt key move the focus to the field. The unit row passes no spin
    // and leaves the third column empty.
    const auto row = [&](int r, const char* label, QWidget* field, QWidget* spin) {
        auto* text = new QLabel(QString::fromUtf8(label), size);
        text->setBuddy(field);
        sizeGrid->addWidget(text, r, 0);
        sizeGrid->addWidget(field, r, 1);
        if (spin)
            sizeGrid->addWidget(spin, r, 2);
    };
    row(0, "宽度(&W):", m_width, m_widthSpin);
    row(1, "高度(&G):", m_height, m_heightSpin);
    row(2, "单位(&U):", m_unit, nullptr);
    auto* properties = new QGroupBox(QString::fromUtf8("属性"), this);
    auto* propertyGrid = new QGridLayout(properties);
    propertyGrid->addWidget(m_keepAspect, 0, 0, 1, 2);
    auto* qualityLabel = new QLabel(QString::fromUtf8("品质(&Q):"), properties);
    qualityLabel->setBuddy(m_qualityList);
    propertyGrid->addWidget(qualityLabel, 1, 0);
    propertyGrid->addWidget(m_qualityList, 1, 1);

    auto* left = new QVBoxLayout;
    left->addWidget(basis);
    auto* lower = new QHBoxLayout;
    lower->addWidget(size);
    lower->addWidget(properties);
    left->addLayout(lower);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CResizeDlg::OnTimer);
    connect(m_ok, &QPushButton::clicked, this, &CResizeDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CResizeDlg::reject);
    connect(help, &QPushButton::clicked, this, [this] { ShowTopicHelp(this, kHelpContext); });
    // A new basis changes the partner side in pixels, so with a kept ratio the height is worked
    // out again from the width. The clicked signal comes from the user's action, not from the
    // setChecked calls in InitDialog.
    for (QRadioButton* radio : {m_currentRadio, m_originalRadio})
        connect(radio, &QRadioButton::clicked, this, [this] {
            ShowBasis();
            if (m_keepAspect->isChecked())
                KeepAspect();
        });
    connect(m_keepAspect, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            KeepAspect();
    });
    connect(m_unit, &QComboBox::currentIndexChanged, this, [this] { OnUnitChanged(); });
    // Adding the first item to the empty list already reports index 0. Without the m_ready test
    // that would overwrite the caller's quality before InitDialog has checked it.
    connect(m_qualityList, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_ready)
            m_quality = index;
    });
    for (QLineEdit* edit : {m_width, m_height}) {
        edit->setMaxLength(kMaxDigits);
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { OnEditChanged(edit); });
    }
}

// Searches children at every depth, since the layouts move most controls into group boxes. Returns
// null when no control has the id.
QWidget* CResizeDlg::Control(int id) const {
    for (QWidget* child : findChildren<QWidget*>())
        if (GetDlgCtrlID(child) == id)
            return child;
    return nullptr;
}

bool CResizeDlg::Percent() const {
    // Kept apart from the list's index: during a unit change the list already shows the new unit
    // while the numbers still belong to the old one.
    return m_unitPercent;
}
int CResizeDlg::Maximum() const {
    return Percent() ? kPercentMax : kPixelMax;
}
int CResizeDlg::BasisWidth() const {
    return m_originalRadio->isChecked() ? m_originalWidth : m_currentWidth;
}
int CResizeDlg::BasisHeight() const {
    return m_originalRadio->isChecked() ? m_originalHeight : m_currentHeight;
}

void CResizeDlg::SetRanges(int maximum) {
    m_widthSpin->SetRange32(1, maximum);
    m_heightSpin->SetRange32(1, maximum);
}

// Writes both values through the spins without starting a validation.
void CResizeDlg::WriteValues(int width, int height) {
    // The earlier state is put back instead of a plain true, because OnUnitChanged and InitDialog
    // call this while m_ready is false and need it to stay so.
    const bool ready = m_ready;
    m_ready = false;
    m_widthSpin->SetPos32(std::max(width, 1));
    m_heightSpin->SetPos32(std::max(height, 1));
    // Read back from the spins, so the stored values are those the controls really hold.
    m_newWidth = m_widthSpin->GetPos32();
    m_newHeight = m_heightSpin->GetPos32();
    m_ready = ready;
}

void CResizeDlg::ShowBasis() {
    m_basisWidth->setText(QString::number(BasisWidth()));
    m_basisHeight->setText(QString::number(BasisHeight()));
}

bool CResizeDlg::InitDialog() {
    // The current image is preferred; the original is taken only when the current one lacks a
    // side.
    if (m_currentWidth && m_currentHeight) {
        m_currentRadio->setChecked(true);
        m_currentRadio->setFocus();
    } else if (m_originalWidth && m_originalHeight) {
        m_originalRadio->setChecked(true);
        m_originalRadio->setFocus();
    } else {
        return false;
    }
    ShowBasis();
    const ResizeChoices& choices = RememberedResizeChoices();
    m_keepAspect->setChecked(choices.keepAspect);
    for (const std::string& item : SplitItems(UtilString(kIdsUnits)))
        m_unit->addItem(Text(item));
    m_unitPercent = choices.percent;
    // Entry 0 of the unit list stands for percent and entry 1 for pixels, so the order of the
    // items in the string matters. OnUnitChanged relies on it too.
    m_unit->setCurrentIndex(choices.percent ? 0 : 1);
    // The limits go in before the values, because 3200 and 32000 differ by unit and WriteValues
    // works through the spins.
    SetRanges(Maximum());
    for (const std::string& item : SplitItems(UtilString(kIdsQualities)))
        m_qualityList->addItem(Text(item));
    // The number of listed items sets the valid range, so the list has to be filled first. A bad
    // quality is reported and replaced by 0, and the dialog still opens.
    if (m_quality < 0 || m_quality >= m_qualityList->count()) {
        UtilMessageBox(HwndFromWidget(this), kIdsBadQuality, 0, 0, 0, 0, 0, FALSE);
        m_quality = 0;
    }
    m_qualityList->setCurrentIndex(m_quality);
    if (choices.percent)
        WriteValues(100, 100);
    else
        WriteValues(BasisWidth(), BasisHeight());
    m_ready = true;
    UpdateOkState();
    return true;
}

int CResizeDlg::RunModal() {
    // Meant for one run per dialog object, since InitDialog appends its items to both lists each
    // time.
    return InitDialog() ? exec() : QDialog::Rejected;
}

// The partner of a width (or height) under the kept aspect ratio.
int CResizeDlg::PartnerFor(bool width, int value) const {
    // In percent both sides share one number. In pixels, a basis of 800 x 600 turns a width of 400
    // into a height of 300, and a height of 300 into a width of 400.
    if (Percent())
        return value;
    return width ? MulDivUp(value, BasisHeight(), BasisWidth())
                 : MulDivUp(value, BasisWidth(), BasisHeight());
}

// The width leads here whichever side was edited last. An empty or unreadable width counts as 1.
void CResizeDlg::KeepAspect() {
    int width = 0;
    Number(Stripped(m_width), &width);
    width = std::max(width, 1);
    WriteValues(width, std::max(PartnerFor(true, width), 1));
    UpdateOkState();
}

// Percent to pixels rounds down; pixels to percent rounds to the nearest.
void CResizeDlg::OnUnitChanged() {
    const bool percent = m_unit->currentIndex() == 0;
    // The list also reports changes made while InitDialog fills it, and those must not convert
    // anything.
    if (!m_ready || percent == m_unitPercent)
        return;
    m_ready = false;
    int width = m_newWidth, height = m_newHeight;
    Number(Stripped(m_width), &width);
    Number(Stripped(m_height), &height);
    // With a basis width of 640, 427 pixels become (42700 + 320) / 640 = 67 percent, and 67
    // percent become 428 pixels, so switching back and forth can shift a value. A zero basis side
    // gives 1 percent instead of a division by zero.
    const std::int64_t bw = BasisWidth(), bh = BasisHeight();
    if (!percent) {
        width = int(bw * width / 100);
        height = int(bh * height / 100);
    } else {
        width = bw ? int((std::int64_t(width) * 100 + bw / 2) / bw) : 1;
        height = bh ? int((std::int64_t(height) * 100 + bh / 2) / bh) : 1;
    }
    // Set before SetRanges and KeepAspect, as both the limit and the partner rule depend on the
    // unit.
    m_unitPercent = percent;
    SetRanges(Maximum());
    WriteValues(width, height);
    RememberedResizeChoices().percent = percent;
    if (m_keepAspect->isChecked())
        KeepAspect();
    m_ready = true;
    UpdateOkState();
}

void CResizeDlg::UpdateOkState() {
    // Asks only that both edits hold something, so OK can be enabled with a number out of range;
    // accept checks that.
    m_ok->setEnabled(!Stripped(m_width).empty() && !Stripped(m_height).empty());
}

void CResizeDlg::OnEditChanged(QLineEdit* edit) {
    if (!m_ready)
        return;
    m_changed = edit;
    m_armed = true;
    // Each further change starts the delay again, so the check comes after a pause in typing and
    // not after every digit.
    m_timer.start(m_firstDelay);
    UpdateOkState();
}

bool CResizeDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched == m_changed && m_armed && m_ready) {
        m_timer.stop();
        // Cleared before Validate, whose message box can itself move the focus; a second loss of
        // focus then does not start another check. The event still goes on to the base class
        // below.
        m_armed = false;
        Validate(true);
    }
    return QDialog::eventFilter(watched, event);
}

void CResizeDlg::OnTimer() {
    m_timer.stop();
    // The method is public and can be called when no check is waiting.
    if (!m_armed)
        return;
    m_armed = false;
    Validate(false);
}

void CResizeDlg::RestoreEdit(QLineEdit* edit, int value, bool select) {
    const bool ready = m_ready;
    // Keeps the restored text from arming the timer as if the user had typed it.
    m_ready = false;
    edit->setText(QString::number(value));
    m_ready = ready;
    if (select) {
        edit->setFocus();
        edit->selectAll();
    }
}

// Checks the edit changed last: empty waits (or, at once, gets its value
// back); a number outside the unit's limits or a partner beyond them under
// the kept aspect ratio shows its message and the previous value returns.
void CResizeDlg::Validate(bool immediate) {
    QLineEdit* edit = m_changed;
    if (!edit)
        return;
    const bool isWidth = edit == m_width;
    // Still the last accepted value of this side; it changes only after the new number has passed.
    int& stored = isWidth ? m_newWidth : m_newHeight;
    const std::string text = Stripped(edit);
    if (text.empty()) {
        if (immediate) {
            RestoreEdit(edit, stored, false);
            // Called by hand because RestoreEdit mutes the handler that would do it. m_okPending
            // is left alone, so a waiting OK goes on with the restored value.
            UpdateOkState();
            return;
        }
        // The user may be about to type a new number, so no message appears; the check is tried
        // again later.
        m_armed = true;
        m_timer.start(m_retryDelay);
        edit->setFocus();
        return;
    }
    const int maximum = Maximum();
    int value = 0;
    if (!Number(text, &value) || value < 1 || value > maximum) {
        UtilMessageBox(HwndFromWidget(this), kIdsValueRange, 0, 0, 0, 0, 0, FALSE,
                       MakeFmtArgs(1, maximum));
        RestoreEdit(edit, stored, true);
        m_okPending = false;
        return;
    }
    if (m_keepAspect->isChecked()) {
        const int partner = PartnerFor(isWidth, value);
        // With a basis of 1000 x 2000 a width of 20000 needs a height of 40000, which is over
        // 32000 and is refused. A partner below 1 arises when the basis has a zero side.
        if (partner > maximum || partner < 1) {
            UtilMessageBox(HwndFromWidget(this), isWidth ? kIdsHeightTooLarge : kIdsWidthTooLarge,
                           0, 0, 0, 0, 0, FALSE);
            RestoreEdit(edit, stored, true);
            m_okPending = false;
            return;
        }
        stored = value;
        const bool ready = m_ready;
        m_ready = false;
        CSpinButtonCtrl* spin = isWidth ? m_heightSpin : m_widthSpin;
        spin->SetPos32(partner);
        (isWidth ? m_newHeight : m_newWidth) = spin->GetPos32();
        m_ready = ready;
    } else {
        stored = value;
    }
    // Tells accept which side leads when it works out the pixels under a kept ratio.
    RememberedResizeChoices().widthEditedLast = isWidth;
    UpdateOkState();
}

// A pending validation runs first; the choices are remembered; both values
// are checked and converted to pixels against the basis.
void CResizeDlg::accept() {
    // Enter can trigger OK with the focus still in the edit, so the last change may not have been
    // checked yet. Validate clears m_okPending when it refuses the number, and the dialog then
    // stays open.
    if (m_armed) {
        m_timer.stop();
        m_armed = false;
        m_okPending = true;
        Validate(true);
        if (!m_okPending)
            return;
    }
    m_choseOriginal = m_originalRadio->isChecked();
    ResizeChoices& choices = RememberedResizeChoices();
    choices.keepAspect = m_keepAspect->isChecked();
    choices.percent = Percent();
    const int maximum = Maximum();
    int values[2] = {0, 0};
    QLineEdit* edits[2] = {m_width, m_height};
    for (int i = 0; i < 2; ++i) {
        if (!Number(Stripped(edits[i]), &values[i]) || values[i] < 1 || values[i] > maximum) {
            UtilMessageBox(HwndFromWidget(this), kIdsValueRange, 0, 0, 0, 0, 0, FALSE,
                           MakeFmtArgs(1, maximum));
            edits[i]->setFocus();
            edits[i]->selectAll();
            return;
        }
    }
    const int bw = BasisWidth(), bh = BasisHeight();
    int width = values[0], height = values[1];
    if (choices.keepAspect && Percent()) {
        // The two percentages can still differ, so the larger serves both sides: 50 and 40 on a
        // basis of 640 x 480 give 320 x 240.
        const int p = std::max(width, height);
        width = MulDivUp(bw, p, 100);
        height = MulDivUp(bh, p, 100);
    } else if (choices.keepAspect) {
        if (choices.widthEditedLast)
            height = MulDivUp(width, bh, bw);
        else
            width = MulDivUp(height, bw, bh);
    } else if (Percent()) {
        // Rounds up, unlike the unit change: 50 percent of 333 gives 167 here, while switching to
        // pixels shows 166.
        width = MulDivUp(bw, width, 100);
        height = MulDivUp(bh, height, 100);
    }
    m_resultWidth = std::max(width, 1);
    m_resultHeight = std::max(height, 1);
    QDialog::accept();
}

bool CResizeDlg::event(QEvent* event) {
    // Help events are taken out first; all others keep the normal dialog handling.
    if (HandleDialogHelp(this, event, CResizeDlg::kHelpPairs, kHelpCount, kHelpContext))
        return true;
    return QDialog::event(event);
}

} // namespace qlm::util
