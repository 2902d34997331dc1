// The modal dialogs of the mask work: the repeat-mask dialog (template 320),
// which chooses the frames that take the current frame's mask, and the
// plug-in layer-mask dialog (template 319), which chooses a layer whose mask
// becomes the frame's. Also the list-box extent helper they share with the
// image-list dialog.
#pragma once

#include "mask_mode.h"
#include "wintypes.h"

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

// Sets the list's horizontal scroll extent to its widest item text in
// pixels (0 for an empty list) and returns it.
int SetListHorizontalExtent(QListWidget* list);

class CDlgRepeatMask final : public QDialog {
public:
    static constexpr UINT IDD = 320;
    enum Control : int {
        kSourceLabel = 1379,
        kFrameList = 570,
        kSelectAll = 3,
        kClear = 892,
    };

    explicit CDlgRepeatMask(HWND parent);

    // Every frame but the source becomes a target, in ascending order.
    void SetFrames(int frameCount, int sourceFrame);
    // IDOK with the chosen frames in m_targets; IDCANCEL without the widget
    // prompt service.
    int DoModal();
    // Fills the controls as the dialog opens (DoModal does this).
    void OnInitDialog();

    QWidget* Control(int id) const;
    QListWidget* List() const { return m_list; }

    int m_frameCount = 0;
    int m_sourceFrame = 0;
    std::vector<UINT> m_targets;

    void accept() override;

private:
    void UpdateButtons();

    QListWidget* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_all = nullptr;
    QPushButton* m_clear = nullptr;
};

class CDlgPluginMask final : public QDialog {
public:
    static constexpr UINT IDD = 319;
    static constexpr int kLayerList = 1378;

    explicit CDlgPluginMask(HWND parent);

    // IDOK with the chosen index (-1 when nothing is selected).
    int DoModal();
    void OnInitDialog();
    QListWidget* List() const { return m_list; }

    std::vector<std::string> m_names;
    int m_chosen = 0;

    void accept() override;

private:
    QListWidget* m_list = nullptr;
};

// The program's repeat-mask dialog for the mask mode.
IRepeatMaskDialog* RepeatMaskPrompt();
