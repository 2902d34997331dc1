// The layered-file import: a PSD file of two or more layers becomes an
// animation of chosen layers in a chosen order, one layer, or the merged
// image. The automatic batch modes take the merged image without asking.
#pragma once

#include "aik_image.h"
#include "wintypes.h"

#include <QDialog>

#include <string>
#include <vector>

class CFramePreview;
class CIconButton;
class QCheckBox;
class QListWidget;
class QPushButton;
class QRadioButton;

class CDlgPsdLayers : public QDialog {
public:
    static constexpr UINT IDD = 238;
    static constexpr int kAnimatedId = 1260;
    static constexpr int kStillId = 1261;
    static constexpr int kMergeId = 1263;
    static constexpr int kSelectAllId = 1264;
    static constexpr int kListId = 1265;
    static constexpr int kCheckListId = 1266;
    static constexpr int kUpId = 1193;
    static constexpr int kDownId = 1194;
    static constexpr int kToTopId = 1195;
    static constexpr int kToBottomId = 1196;
    static constexpr int kAnimationId = 1376;
    static constexpr int kPreviewId = 1377;
    static constexpr UINT kMsgNoLayerDialog = 61312;

    explicit CDlgPsdLayers(QWidget* parent = nullptr);
    ~CDlgPsdLayers() override;

    // The image that receives the result; set before ReadLayers.
    void SetImage(CQAikImage* target) { m_target = target; }
    // The frames placed in the target (1 or more), or 0 when the file is not
    // one this import takes (the loader then goes its usual way).
    int ReadLayers(const char* path);

    // The layers as read, one "number: name" a frame (for tests).
    const std::vector<std::string>& LayerNames() const { return m_names; }
    const CQAikImage& Layers() const { return m_layers; }
    // The image and frame shown in the preview.
    const CQAikImage* PreviewImage() const;
    int PreviewFrame() const;

    void accept() override;
    void reject() override;

protected:
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void InitDialog();
    void ApplyType(int type);
    void OnCheckListSelection();
    void OnSelectAll(bool checked);
    void MoveSelected(int to);
    void Preview();
    bool AnyChecked() const;
    int FrameOfName(const std::string& name) const;
    // The merged image as the target's one frame: 1, or 0 when it fails.
    int UseComposite();

    CQAikImage m_layers;
    CQAikImage m_composite;
    CQAikImage* m_target = nullptr;
    int m_type = kAnimatedId;
    int m_width = 0;
    int m_height = 0;
    int m_delivered = 0;
    std::vector<std::string> m_names;
    CFramePreview* m_preview = nullptr;
    QListWidget* m_checkList = nullptr;
    QListWidget* m_list = nullptr;
    CIconButton* m_moves[4] = {};
    QCheckBox* m_selectAll = nullptr;
    QCheckBox* m_merge = nullptr;
    QRadioButton* m_animated = nullptr;
    QRadioButton* m_still = nullptr;
    QPushButton* m_animation = nullptr;
    QPushButton* m_ok = nullptr;
};

namespace qlm {
// Makes the dialog the image model's layered-file import.
void InstallPsdLayersDialog();
} // namespace qlm
