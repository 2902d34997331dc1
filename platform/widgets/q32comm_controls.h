// The two window classes of the outside common library: "QN32IconBtn", a
// flat button drawn from pictures of its module's bitmaps, and
// "QN32SliderBtn", a small button beside a number edit that drops down a
// slider for that number. InitIButtonDLL registers both classes for
// CreateQ32CommControl.
#pragma once

#include "wintypes.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QLineEdit;
class QSlider;

namespace qlm {

// The bitmaps of one module (program or library) by resource id; a null
// image for an id the module does not have.
using ModuleBitmapLoader = std::function<QImage(UINT id)>;

// Registers the two classes; nonzero on success.
int InitIButtonDLL();
bool IButtonClassesRegistered();

// Style bits of "QN32IconBtn".
constexpr DWORD kIbsPushLike = 0x02; // drawn sunken while checked
constexpr DWORD kIbsCheck = 0x40;    // each click toggles a check state

// A control of a registered class ("QN32IconBtn" or "QN32SliderBtn"), or null
// for another class or before InitIButtonDLL.
QWidget* CreateQ32CommControl(const char* className, QWidget* parent, int id, const QString& text,
                              DWORD style, ModuleBitmapLoader bitmaps);

// Its window text holds four pairs "bitmap id;left,top,width,height", all
// separated by ";": the picture, a smaller picture used when the button is
// too small for the first, and the same two for the checked state. Pixels of
// the light grey 0xC0C0C0 are transparent. A completed click sends the
// command (id, BN_CLICKED) to the parent.
class QN32IconBtn final : public QWidget {
public:
    QN32IconBtn(QWidget* parent, int id, const QString& text, ModuleBitmapLoader bitmaps,
                DWORD style = 0);

    void SetWindowText(const QString& text);
    // False when the text named no usable picture.
    bool HasPicture() const { return !m_pictures[0].isNull(); }
    int GetCheck() const { return m_check; }
    void SetCheck(int state);
    // The picture drawn now (for tests and owners that print it).
    QImage CurrentPicture() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ModuleBitmapLoader m_bitmaps;
    DWORD m_style;
    std::array<QImage, 4> m_pictures;
    int m_check = 0;
    bool m_pressed = false;
    bool m_inside = false;
};

// Finds its number edit among the siblings before it (the nearest edit) and
// the range from the nearest sibling before it with "minimum" and "maximum"
// properties (a spin control), else 0 to 100. A press drops down a slider;
// moving it writes the number into the edit as if typed.
class QN32SliderBtn final : public QWidget {
public:
    QN32SliderBtn(QWidget* parent, int id);

    QLineEdit* Buddy() const;
    // The range the slider covers now.
    std::pair<int, int> Range() const;
    // Drops the slider down under the button (the press does this).
    void ShowSlider();
    // The open slider, or null.
    QSlider* Slider() const { return m_slider.data(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> m_popup;
    QPointer<QSlider> m_slider;
};

} // namespace qlm
