// The modeless progress dialog of test series and size searches: a busy
// indicator, a text, a progress bar and Stop. The run stays on the UI thread
// and pumps events between trials; Stop takes effect at the next pump.
#pragma once

#include "size_search.h"
#include "wintypes.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class CTrialProgressDlg : public QDialog, public qlm::engine::TrialProgress {
    Q_OBJECT
public:
    static constexpr int IDD = 109;
    static constexpr int kBusyId = 1052;
    static constexpr int kTextId = 1051;
    static constexpr int kProgressId = 1049;
    static constexpr int kStopId = 1048;
    static constexpr int kSeriesStepText = 10143;
    static constexpr int kSizeSearchCaption = 10151;

    CTrialProgressDlg();
    ~CTrialProgressDlg() override;

    // Open the dialog for a series of total steps or for a size search,
    // centred over the parent, which is disabled until Close.
    void ShowSeries(int total, QWidget* parent);
    void ShowSizeSearch(QWidget* parent);

    void SetRange(int n) override;
    // The position; a series also shows "processing i of n".
    void SetStep(int i) override;
    void SetRemaining(int n);
    void SetValueText(int stringId) override { m_valueTextId = stringId; }
    void ShowValue(int value) override;
    bool PumpMessages() override;
    // Destroys the window once and enables the parent again.
    void Close();

    bool IsStopped() const { return m_stop; }
    bool IsClosed() const { return m_closed; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Open(int total, int captionId, QWidget* parent);
    void OnStop();

    QLabel* m_text = nullptr;
    QProgressBar* m_busy = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_stopButton = nullptr;
    QWidget* m_parent = nullptr;
    bool m_stop = false;
    bool m_closed = false;
    bool m_open = false;
    int m_total = 0;
    int m_captionId = 0;
    int m_valueTextId = 0;
};
