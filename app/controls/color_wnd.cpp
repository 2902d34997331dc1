/*
 * Shows a colour in a sunken well and lets a left click change it. The click opens a CColorDlg
 * that starts from the well's colour; if the user accepts, the new colour is stored, repainted and
 * posted to the parent as a change. SetColor stores a colour without posting, so a parent can set
 * the well without hearing back.
 */
#include "color_wnd.h"

#include "control_command.h"
#include "message.h"
#include "painter_fill_target.h"
#include "sys_colors.h"
#include "tool_cursors.h"
#include "widget_services.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr UINT kWorkColourTip = 10137;
constexpr UINT kWorkColourStatus = 9715;

QString OwnText(UINT id) {
    const char* text = qlm::LoadOwnString(id);
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

CColorDlg::CColorDlg(COLORREF initial, DWORD flags, QWidget* parent) {
    m_request.owner = qlm::HwndFromWidget(parent);
    m_request.color = (flags & CC_RGBINIT) ? initial : 0;
    m_request.fullOpen = (flags & CC_FULLOPEN) != 0;
}

int CColorDlg::DoModal() {
    // GetColor reads the colour from this same request, so it gives the user's choice only after a
    // result of IDOK.
    return qlm::PromptService().ColorDialog(m_request) ? IDOK : IDCANCEL;
}

CColorWnd::CColorWnd(QWidget* parent, int id) : QWidget(parent) {
    qlm::SetDlgCtrlID(this, id);
    setCursor(qlm::ToolCursor(qlm::kCursorEyedropper));
}

void CColorWnd::SetColor(COLORREF colour, BOOL redraw) {
    m_colour = colour;
    if (redraw)
        update();
}

void CColorWnd::paintEvent(QPaintEvent*) {
    using namespace qlm;
    QPainter p(this);
    const QRect r = rect();
    // Two one-pixel frames surround the colour, so a 24 x 16 well shows 20 x 12 pixels of it.
    Draw3dRect(p, r, SysColor(COLOR_BTNSHADOW), SysColor(COLOR_BTNHIGHLIGHT));
    Draw3dRect(p, r.adjusted(1, 1, -1, -1), SysColor(COLOR_WINDOWFRAME), SysColor(COLOR_BTNFACE));
    p.fillRect(r.adjusted(2, 2, -2, -2),
               isEnabled() ? ToQColor(m_colour) : SysColor(COLOR_BTNSHADOW));
}

void CColorWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QWidget* active = QApplication::activeWindow();
        CColorDlg dialog(m_colour, CC_RGBINIT | CC_FULLOPEN, active ? active : window());
        if (dialog.DoModal() == IDOK) {
            m_colour = dialog.GetColor();
            update();
            // Posted after m_colour is set, so a handler that calls GetColor reads the new value.
            qlm::PostCommand(parentWidget(), UINT(qlm::GetDlgCtrlID(this)), qlm::kNotifyChanged,
                             this);
        }
    }
    QWidget::mousePressEvent(event);
}

void CColorWnd::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

CWorkColorWnd::CWorkColorWnd(QWidget* parent, int id) : CColorWnd(parent, id) {
    setToolTip(OwnText(kWorkColourTip));
    // The main window's status bar shows it while the pointer is over the well.
    setStatusTip(OwnText(kWorkColourStatus));
}
