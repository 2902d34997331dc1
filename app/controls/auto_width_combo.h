// CAutoWidthCombo: a combo box whose drop-down list widens to its longest
// item (the combo keeps its width), and which shows a header text in bold
// while nothing is selected.
#pragma once

#include <QComboBox>

class CAutoWidthCombo : public QComboBox {
    Q_OBJECT
public:
    explicit CAutoWidthCombo(QWidget* parent = nullptr, int id = 0);

    void SetHeaderText(const QString& text);
    QString GetHeaderText() const { return m_header; }

    // The width the list needs: the widest item in the combo's font, the two
    // edges and one pixel, and a scroll bar when not every item fits.
    int NeededDropWidth() const;
    // The list's width: the combo's, or wider once a drop-down widened it.
    int GetDroppedWidth() const;

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_header;
};
