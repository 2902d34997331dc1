// The preview area of the animation and layer dialogs: one frame of an image
// drawn shrunk to fit over the dialog's background.
#pragma once

#include <QWidget>

class CQAikImage;

class CFramePreview final : public QWidget {
public:
    CFramePreview(QWidget* parent, int id);
    // Shows the frame (nothing for a null image); the image stays the caller's.
    void Show(const CQAikImage* image, int frame);
    const CQAikImage* Image() const { return m_image; }
    int Frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const CQAikImage* m_image = nullptr;
    int m_frame = 0;
};
