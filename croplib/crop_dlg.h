// CCropDlg (dialog 113): chooses the current or the original image and the
// rectangle to keep on a zoomable preview; resizable, with its size given in
// and handed back, the zoom in its caption and the rectangle and the mouse
// position in two read-outs.
#pragma once

#include "crop_frame.h"
#include "geometry.h"
#include "help_service.h"
#include "wintypes.h"

#include <QDialog>
#include <QImage>

class QLabel;
class QPushButton;
class QRadioButton;

namespace qlm::util {

// One image of the dialog: 24-bit pixels (3 bytes a pixel, rows without
// padding; null when the image has none usable), its size and rectangle.
struct CropImage {
    const BYTE* pixels = nullptr;
    int width = 0;
    int height = 0;
    CRect crop;
};

// Bitmap 160: the zoom buttons' three 18 x 18 pictures (zoom in at y 0, zoom
// out at y 18, actual size at y 36) on the transparent light grey.
QImage ZoomButtonsBitmap();

class CCropDlg final : public QDialog {
public:
    static constexpr int IDD = 113;
    static constexpr int kCurrentId = 2001;
    static constexpr int kOriginalId = 2002;
    static constexpr int kCropLabelId = 2003;
    static constexpr int kCropReadoutId = 2004;
    static constexpr int kPositionId = 2005;
    static constexpr int kPreviewId = 2006;
    static constexpr int kZoomInId = 2007;
    static constexpr int kZoomOutId = 2008;
    static constexpr int kZoomActualId = 2009;
    static constexpr int kHelpContext = 6110;
    // Controls and their pop-up topics.
    static constexpr HelpPair kHelpPairs[] = {{2001, 6300}, {2002, 6350}, {2004, 0},
                                       {2005, 0},    {2006, 6400}, {2007, 6200},
                                       {2008, 6150}, {2009, 6250}, {0, 0}};

    CCropDlg(QWidget* parent, const CropImage& original, const CropImage& current,
             int rememberedWidth, int rememberedHeight);

    // The start of the dialog; false when no image can be cropped (the
    // message has been shown and the dialog is cancelled).
    bool InitDialog();
    // InitDialog, then the dialog modally.
    int RunModal();

    void accept() override;

    CCropFrameWnd* Preview() const { return m_preview; }
    QWidget* Control(int id) const;
    bool ChoseOriginal() const { return m_choseOriginal; }
    CRect ChosenRect() const { return m_choseOriginal ? m_original.crop : m_current.crop; }
    // The window size to remember.
    int RememberedWidth() const { return m_rememberW; }
    int RememberedHeight() const { return m_rememberH; }
    QSize MinimumWindowSize() const { return m_minimum; }

protected:
    bool event(QEvent* event) override;
    void customEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void MeasureUnits();
    void ChooseImage(bool original);
    void UpdateCropReadout();
    void SetZoomCaption();
    void OnCommand(UINT id, UINT code);

    CropImage m_original;
    CropImage m_current;
    bool m_choseOriginal = false;
    CCropFrameWnd* m_preview = nullptr;
    QRadioButton* m_currentRadio = nullptr;
    QRadioButton* m_originalRadio = nullptr;
    QLabel* m_cropReadout = nullptr;
    QLabel* m_position = nullptr;
    QPushButton* m_ok = nullptr;
    QSize m_tenUnits;
    QSize m_minimum;
    int m_rememberW = 0;
    int m_rememberH = 0;
    bool m_initialised = false;
};

} // namespace qlm::util
