// Colour wells: CColorWnd, a swatch that opens the colour prompt when
// clicked and posts (control id, 1) to its parent after a colour was chosen;
// CWorkColorWnd, the palette bar's working-colour swatch with its own tool
// tip and status text; CColorDlg, the colour prompt through the prompt
// service.
#pragma once

#include "prompt_service.h"
#include "wintypes.h"

#include <QWidget>

// Flags of the colour prompt.
constexpr DWORD CC_RGBINIT = 0x00000001;
constexpr DWORD CC_FULLOPEN = 0x00000002;

class CColorDlg {
public:
    // Without CC_RGBINIT the prompt starts at black.
    CColorDlg(COLORREF initial = 0, DWORD flags = 0, QWidget* parent = nullptr);
    // IDOK when a colour was chosen, else IDCANCEL.
    int DoModal();
    COLORREF GetColor() const { return m_request.color; }

private:
    qlm::ColorDialogRequest m_request;
};

class CColorWnd : public QWidget {
    Q_OBJECT
public:
    explicit CColorWnd(QWidget* parent = nullptr, int id = 0);

    void SetColor(COLORREF colour, BOOL redraw);
    COLORREF GetColor() const { return m_colour; }

    QSize sizeHint() const override { return {24, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    COLORREF m_colour = 0;
};

class CWorkColorWnd : public CColorWnd {
    Q_OBJECT
public:
    explicit CWorkColorWnd(QWidget* parent = nullptr, int id = 0);
};
