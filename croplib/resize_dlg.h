// CResizeDlg (dialog 112): the new size of the document image in percent of
// the basis image or in pixels, with a kept aspect ratio and a resampling
// quality. Typed values are checked on a short timer after each change.
#pragma once

#include "help_service.h"
#include "wintypes.h"

#include <QDialog>
#include <QTimer>

class CSpinButtonCtrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qlm::util {

// The choices the dialog remembers for the life of the process.
struct ResizeChoices {
    bool keepAspect = true;
    bool percent = true;
    bool widthEditedLast = true;
};
ResizeChoices& RememberedResizeChoices();

class CResizeDlg final : public QDialog {
public:
    static constexpr int IDD = 112;
    static constexpr int kQualityId = 1000;
    static constexpr int kOriginalId = 1006;
    static constexpr int kCurrentId = 1008;
    static constexpr int kKeepAspectId = 1010;
    static constexpr int kWidthId = 1011;
    static constexpr int kHeightId = 1012;
    static constexpr int kUnitId = 1013;
    static constexpr int kWidthSpinId = 1014;
    static constexpr int kHeightSpinId = 1015;
    static constexpr int kBasisWidthId = 1016;
    static constexpr int kBasisHeightId = 1017;
    static constexpr int kHelpContext = 6120;
    // Controls and their pop-up topics.
    static constexpr HelpPair kHelpPairs[] = {{1008, 6450},  {1006, 6500}, {1010, 6550}, {1011, 6600},
                                       {1014, 6600},  {1012, 6650}, {1015, 6650}, {1013, 6700},
                                       {1000, 11610}, {0, 0}};
    static constexpr int kPercentMax = 3200;
    static constexpr int kPixelMax = 32000;

    CResizeDlg(QWidget* parent, int originalWidth, int originalHeight, int currentWidth,
               int currentHeight, int quality);

    // The start; false when neither image has a size (cancelled, no message).
    bool InitDialog();
    int RunModal();
    void accept() override;

    // The result after OK.
    int ResultWidth() const { return m_resultWidth; }
    int ResultHeight() const { return m_resultHeight; }
    int Quality() const { return m_quality; }
    bool ChoseOriginal() const { return m_choseOriginal; }

    QWidget* Control(int id) const;
    // The validation timer (intervals may be shortened by tests).
    QTimer& ValidationTimer() { return m_timer; }
    bool TimerArmed() const { return m_armed; }
    // What the timer does when it fires.
    void OnTimer();
    void SetDelays(int firstMs, int retryMs) { m_firstDelay = firstMs, m_retryDelay = retryMs; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int BasisWidth() const;
    int BasisHeight() const;
    int Maximum() const;
    bool Percent() const;
    void SetRanges(int maximum);
    void WriteValues(int width, int height);
    void ShowBasis();
    void KeepAspect();
    void OnUnitChanged();
    void OnEditChanged(QLineEdit* edit);
    void Validate(bool immediate);
    void RestoreEdit(QLineEdit* edit, int value, bool select);
    void UpdateOkState();
    int PartnerFor(bool width, int value) const;

    int m_originalWidth, m_originalHeight, m_currentWidth, m_currentHeight;
    int m_quality;
    bool m_choseOriginal = false;
    int m_newWidth = 0;
    int m_newHeight = 0;
    int m_resultWidth = 0;
    int m_resultHeight = 0;
    bool m_ready = false;
    bool m_armed = false;
    bool m_immediate = false;
    bool m_okPending = false;
    QLineEdit* m_changed = nullptr;
    int m_firstDelay = 800;
    int m_retryDelay = 600;
    QTimer m_timer;

    QRadioButton* m_currentRadio = nullptr;
    QRadioButton* m_originalRadio = nullptr;
    QLabel* m_basisWidth = nullptr;
    QLabel* m_basisHeight = nullptr;
    QCheckBox* m_keepAspect = nullptr;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    CSpinButtonCtrl* m_widthSpin = nullptr;
    CSpinButtonCtrl* m_heightSpin = nullptr;
    QComboBox* m_unit = nullptr;
    QComboBox* m_qualityList = nullptr;
    QPushButton* m_ok = nullptr;
    bool m_unitPercent = true;
};

} // namespace qlm::util
