// The full-screen preview: the page background over the whole primary
// screen with the optimised cells of the table at the image's place on the
// page. Dragging the image or the arrow keys move that place (the page
// background's offsets, negated); OK keeps it, cancel puts the offsets back.
// A small tool window switches the frame box, redrawing while dragging, a
// reset and the two display emulations.
#pragma once

#include "aik_image.h"
#include "frame_list.h"
#include "geometry.h"
#include "image_list.h"
#include "wintypes.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <string>

class CIconButton;
class CPageBackground;
class CellImageProvider;
class CDlgFullScreenBar;

// What the preview shows: the document's page background (its offsets are
// changed), the work image's size and the cells as the navigator hands
// them out.
struct FullScreenSource {
    CPageBackground* background = nullptr;
    int imageWidth = 0;
    int imageHeight = 0;
    CellImageProvider* cells = nullptr;
    int cellCount = 0;
};

class CDlgFullScreen : public QDialog {
    Q_OBJECT
public:
    static constexpr UINT IDD = 255;
    static constexpr UINT kMsgCannotPreview = 61311;

    CDlgFullScreen(QWidget* parent, const FullScreenSource& source);
    ~CDlgFullScreen() override;

    // IDOK when the position was applied, else IDCANCEL (offsets restored).
    // A preview that cannot be built shows 61311 and answers IDCANCEL.
    int DoModal();

    // The place of the image on the screen and what is shown.
    POINT GetImagePosition() const { return POINT{m_posX, m_posY}; }
    const CQAikImage& ScreenImage() const { return m_screen; }
    const CFrameList& GetFrameList() const { return m_list; }
    CDlgFullScreenBar* Toolbar() const { return m_bar; }
    bool IsDragging() const { return m_dragging; }
    bool GetShowWhileMoving() const { return m_showWhileMoving; }
    bool IsEmulating256() const { return m_emulate256; }
    bool IsMacGamma() const { return m_macGamma; }
    // The frame box as painted now (the image rectangle, moved while
    // dragging), its text and where the text starts; FALSE when hidden.
    BOOL GetFrameBox(RECT* box, std::string* text, POINT* textAt) const;

    // What the toolbar runs.
    void ToggleFrameBox();
    void ToggleShowWhileMoving();
    void ResetPosition();
    void Toggle256Colors();
    void ToggleMacGamma();
    void Apply();
    void Cancel();
    // Moves the image to the position and draws it there.
    void Reposition(int x, int y);

    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowToolbar();
    BOOL Start();
    void Finish();
    BOOL DrawCells();
    BOOL FillScreen();
    CRect ImageRect() const;
    CRect BoxRect() const;
    bool BoxVisible() const;
    void OnDisplayChanged();

    FullScreenSource m_source;
    CQAikImage m_screen;
    CDlgFullScreenBar* m_bar = nullptr;
    QPoint m_dragStart;
    QPoint m_dragLast;
    QPoint m_boxDelta;
    bool m_dragging = false;
    int m_posX = 0;
    int m_posY = 0;
    int m_savedOffsetX = 0;
    int m_savedOffsetY = 0;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    bool m_macGamma = false;
    bool m_emulate256 = false;
    bool m_showWhileMoving = false;
    bool m_finished = false;
    CFrameList m_list;
};

// The preview's floating toolbar (a tool window owned by the preview).
class CDlgFullScreenBar : public QDialog {
    Q_OBJECT
public:
    static constexpr UINT IDD = 259;
    // Buttons from the left; separators follow the second, fourth and fifth.
    static constexpr std::array<UINT, 7> kButtons = {32922, 32923, 1008, 1009, 1010, 1, 2};

    explicit CDlgFullScreenBar(CDlgFullScreen* preview);
    ~CDlgFullScreenBar() override;

    CIconButton* Button(UINT id) const;
    // Runs the button's command.
    void RunCommand(UINT id);
    // Remembers the position in the preferences.
    void StorePosition();

protected:
    void customEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<CDlgFullScreen> m_preview;
    CImageList m_images;
    std::array<CIconButton*, 7> m_buttons{};
};
