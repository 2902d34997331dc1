// The test-series dialogs (148 qualities, 108 colours) and the
// compress-by-size dialog (121). InstallSeriesDialogs registers them with
// the prompt service, through which the engine asks.
#pragma once

#include "prompt_service.h"
#include "wintypes.h"

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// One class serves both series: the quality flag of the request picks the dialog id, title, labels
// and limits. The request is copied in, edited as a copy and fetched with Result().
class CSeriesDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kColourIDD = 108;
    static constexpr int kQualityIDD = 148;
    static constexpr int kMinimumId = 1;
    static constexpr int kMaximumId = 2;
    static constexpr int kCountId = 3;
    static constexpr int kIncrementId = 4;
    static constexpr int kByCountId = 5;
    static constexpr int kByStepId = 6;

    // Opens with the request's values and the number-of-tests option.
    CSeriesDlg(const qlm::SeriesDialogRequest& request, QWidget* parent = nullptr);
    // Refuses a minimum not below the maximum (the dialog stays).
    void accept() override;
    // Holds the opening values until accept() succeeds, so read it after exec() has returned
    // Accepted.
    qlm::SeriesDialogRequest Result() const { return m_result; }

private:
    QSpinBox* m_minimum = nullptr;
    QSpinBox* m_maximum = nullptr;
    QSpinBox* m_count = nullptr;
    QSpinBox* m_increment = nullptr;
    QRadioButton* m_byCount = nullptr;
    // Starts as a copy of the request, so fields without a control, such as quality and owner,
    // pass through unchanged.
    qlm::SeriesDialogRequest m_result;
};

// Takes either a file size in bytes or KB, or a ratio, and turns it into one target value. The
// ratio is available when the original size is above zero.
class CCompressBySizeDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 121;
    static constexpr int kRatioEditId = 1089;
    static constexpr int kRatioSpinId = 1090;
    static constexpr int kSizeEditId = 1091;
    static constexpr int kUnitId = 1092;
    static constexpr int kOriginalId = 1093;
    static constexpr int kUnavailableId = 1088;
    static constexpr int kRatioOptionId = 1095;
    static constexpr int kSizeOptionId = 9115;

    CCompressBySizeDlg(long long originalSize, QWidget* parent = nullptr);
    void accept() override;
    long long Target() const { return m_target; }

private:
    // True enables the ratio box and disables the size edit and unit; false does the reverse.
    void EnableMode(bool ratio);

    // Passed to the engine with the entry when the target is worked out.
    long long m_original = 0;
    long long m_target = 0;
    QRadioButton* m_sizeOption = nullptr;
    QRadioButton* m_ratioOption = nullptr;
    QLineEdit* m_sizeEdit = nullptr;
    QComboBox* m_unit = nullptr;
    QSpinBox* m_ratio = nullptr;
};

namespace qlm {
// Returns false on Cancel and leaves the request untouched; the same holds for the
// compress-by-size function.
bool ShowSeriesDialog(SeriesDialogRequest& request);
bool ShowCompressBySizeDialogWidget(CompressBySizeRequest& request);
void InstallSeriesDialogs();
} // namespace qlm
