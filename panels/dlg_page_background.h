// The page background dialog (the colour the page and transparent pixels
// are shown over, a tiled image with its offset, optionally made the
// preferences' default) and the animation dialog (loop count, and per frame
// the delay and the removal method).
#pragma once

#include "wintypes.h"

#include <QDialog>

#include <vector>

class CColorWnd;
class CIconButton;
class CNumEdit;
class CPageBackground;
class CQAikImage;
class CTextEdit;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

class CDlgPageBackground : public QDialog {
public:
    static constexpr UINT IDD = 136;
    static constexpr int kWhiteId = 520;
    static constexpr int kBlackId = 521;
    static constexpr int kColorId = 522;
    static constexpr int kImageId = 530;
    static constexpr int kPathId = 500;
    static constexpr int kBrowseId = 550;
    static constexpr int kXId = 501;
    static constexpr int kYId = 502;
    static constexpr int kXSpinId = 510;
    static constexpr int kYSpinId = 511;
    static constexpr int kApplyToPreferencesId = 1121;
    static constexpr int kWellId = 560;
    static constexpr int kHelpId = 9;
    static constexpr DWORD kHelpTopic = 13600;

    explicit CDlgPageBackground(CPageBackground& background, QWidget* parent = nullptr);
    int DoModal();
    void accept() override;
    bool IsColorDialogArmed() const { return m_openColor != 0; }

protected:
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnColorKind(int id);
    void ApplyImageCheck();
    void OnBrowse();

    CPageBackground& m_background;
    int m_openColor = 1;
    QRadioButton* m_kinds[3] = {};
    CColorWnd* m_well = nullptr;
    QCheckBox* m_image = nullptr;
    CTextEdit* m_path = nullptr;
    CIconButton* m_browse = nullptr;
    CNumEdit* m_x = nullptr;
    CNumEdit* m_y = nullptr;
    QCheckBox* m_toPreferences = nullptr;
};

class CDlgAnimation : public QDialog {
public:
    static constexpr UINT IDD = 283;
    static constexpr int kPreviewId = 1377;
    static constexpr int kInfiniteId = 1380;
    static constexpr int kLoopId = 1381;
    static constexpr int kLoopSpinId = 1382;
    static constexpr int kDisposalId = 1383;
    static constexpr int kFramesId = 1384;
    static constexpr int kDelayId = 1385;
    static constexpr int kDelaySpinId = 1386;
    static constexpr int kMaxValue = 32767;

    explicit CDlgAnimation(QWidget* parent = nullptr);
    // Before the dialog runs; the image stays the caller's.
    void SetImage(CQAikImage* image);
    int DoModal();
    void accept() override;
    int PreviewFrame() const { return m_previewFrame; }
    // The delay edit lost the focus: its value goes to every selected frame.
    void CommitDelay();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnSelection();
    void OnDisposal(int index);

    CQAikImage* m_image = nullptr;
    std::vector<int> m_delays;
    std::vector<int> m_disposals;
    int m_previewFrame = 0;
    QWidget* m_preview = nullptr;
    QCheckBox* m_infinite = nullptr;
    CNumEdit* m_loop = nullptr;
    QComboBox* m_disposal = nullptr;
    QLineEdit* m_delay = nullptr;
    QListWidget* m_frames = nullptr;
};
