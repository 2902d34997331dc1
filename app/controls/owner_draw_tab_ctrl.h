// COwnerDrawTabCtrl: the tab control of the view's work modes, drawn with
// its own fonts and colours and tabs of one fixed size (size value x the
// average character width, 5/3 of the character height).
#pragma once

#include "image_list.h"
#include "logfont.h"
#include "wintypes.h"

#include <QTabBar>

#include <optional>

class COwnerDrawTabCtrl : public QTabBar {
    Q_OBJECT
public:
    explicit COwnerDrawTabCtrl(QWidget* parent = nullptr, int id = 0);

    // Keeps the size; the fonts are taken only when neither was set before
    // (TRUE), else kept (FALSE).
    BOOL SetFonts(int size, const LOGFONT* normal, const LOGFONT* selected);
    void SetFaceColors(COLORREF face, COLORREF selectedFace);
    void SetTextColors(COLORREF text, COLORREF selectedText);
    // The desktop's scheme: button colours, the selected tab in the highlight
    // colours so that its text reads on any palette.
    void UseSystemColors();

    int GetSizeValue() const { return m_size; }
    const LOGFONT* GetNormalFont() const { return m_normal ? &*m_normal : nullptr; }
    const LOGFONT* GetSelectedFont() const { return m_selected ? &*m_selected : nullptr; }
    COLORREF GetFaceColor(bool selected) const { return selected ? m_selectedFace : m_face; }
    COLORREF GetTextColor(bool selected) const { return selected ? m_selectedText : m_text; }
    const CImageList& ImageList() const { return m_images; }

    // The size of every tab.
    QSize ItemSize() const;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    CImageList m_images;
    int m_size = 16;
    COLORREF m_face;
    COLORREF m_selectedFace;
    COLORREF m_text;
    COLORREF m_selectedText;
    std::optional<LOGFONT> m_normal;
    std::optional<LOGFONT> m_selected;
};
