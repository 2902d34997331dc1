// CIconButton: a push button drawn from an image list (flat, raised on
// hover, sunken while pressed, embossed when disabled), placed by pages,
// bars and dialogs where their templates have a static control. A completed
// click posts the command (control id, BN_CLICKED) to the parent. The button
// is switched on and off through its own state (Enable); the window stays
// enabled, and enabling or disabling the window never changes how it looks.
#pragma once

#include "image_list.h"
#include "wintypes.h"

#include <QString>
#include <QWidget>

#include <cstdint>

// The user-data mark by which the window helpers recognise icon buttons.
constexpr std::intptr_t kIconButtonMark = 205277;

class CIconButton : public QWidget {
    Q_OBJECT
public:
    // How the button is drawn now.
    enum class Look { NoFrame, Etched, Raised, Pressed };

    explicit CIconButton(QWidget* parent = nullptr, int id = 0);

    // The image source (null: the button's own list); flat buttons draw an
    // edge only while hovered or pressed.
    void SetImage(CImageList* list, int index, BOOL flat);
    // The list that owners cutting their own images fill.
    CImageList& OwnImageList() { return m_ownImages; }

    // A checked button is drawn pressed.
    void SetCheck(int state, BOOL redraw);
    int GetCheck() const { return m_check; }

    // Switches the own state; returns the previous one. A disabled button
    // ignores the mouse and draws its image embossed.
    BOOL Enable(BOOL enable);
    BOOL IsOwnEnabled() const { return m_enabled; }

    // The text of a text button (one whose image list was never created).
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_text; }

    Look CurrentLook() const;
    bool IsPressed() const { return m_pressed; }
    bool IsInside() const { return m_inside; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Press(const QPoint& point);
    bool IsTextButton() const { return !m_images->IsCreated(); }
    void DrawContent(QPainter& painter, const QRect& content, int edge, bool pressed);

    CImageList m_ownImages;
    CImageList* m_images = &m_ownImages;
    int m_index = 0;
    BOOL m_flat = FALSE;
    int m_check = 0;
    BOOL m_enabled = TRUE;
    bool m_pressed = false;
    bool m_inside = false;
    int m_edgeWidth = 1;
    QString m_text;
};
