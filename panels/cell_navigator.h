// The frames-and-cells bar (dialog bar 248): picks the current frame and
// cell, names the cell's output file, loads an external image into the cell
// and snaps the cell to it; in the optimiser mode it picks which image of the
// cell is optimised. It is also the optimiser's one source of the image,
// settings, rectangle, transparent colour and backdrop of a cell
// (CellImageProvider and the queries below). It keeps no document data:
// everything is rebuilt from the active document on request.
#pragma once

#include "cell_image_provider.h"
#include "control_bars.h"
#include "image_list.h"

#include <QPointer>

#include <string>
#include <vector>

class CAutoWidthCombo;
class CCell;
class CCellImageSource;
class CDlgPanel;
class CIconButton;
class CLMBaseImage;
class CQSlicerDoc;
class QLabel;
class QLineEdit;
class QFocusEvent;
class QListWidget;

// Image types of the optimiser (ImageSourceType).
enum ImageSourceType : int {
    kSourceCellImage = 0,
    kSourceCellBackground = 1,
    kSourceTableBackground = 2,
    kSourceRollover = 3,
};

class CCellNavigator final : public CDialogBar, public CellImageProvider {
public:
    explicit CCellNavigator(CFrameWnd* owner);
    ~CCellNavigator() override;

    // Set-up and refresh -----------------------------------------------------------
    BOOL InitBar(CDlgPanel* rolloverBar);
    // The last list result: -1 or -2 when an item was refused (list emptied).
    int FillFrameList(int frameCount, int current);
    void SelectFrame(int index);
    void EnableFrameButtons(BOOL enable);
    int FillCellList(int rowCount, const std::vector<int>& columnsPerRow, int current);
    void EnableCellControls(BOOL hasCells);
    // Chooses the cell as the user does, then refreshes the name and controls.
    void SelectCell(int index);
    void ShowCellRect(int x, int y, int cx, int cy);
    // Back to the cell image in the optimiser mode (before crop and resize).
    void ResetImageType();

    // Transient state ----------------------------------------------------------------
    int GetImageType() const { return m_imageType; }
    int GetRolloverEvent() const { return m_rolloverEvent; }
    int GetRolloverTarget() const { return m_rolloverTarget; }
    int GetOptimizerFrame() const { return m_optimizerFrame; }
    // The optimiser pane writes its mode (0 normal, 1 emphasis area, 2 mask).
    void SetOptimizerMode(int mode) { m_optimizerMode = mode; }
    int GetOptimizerMode() const { return m_optimizerMode; }
    void SetRefreshPending(BOOL pending) { m_refreshPending = pending; }
    BOOL IsRefreshPending() const { return m_refreshPending; }

    // Queries about the active document's cells ------------------------------------------
    // The five objects of cell i's source by the image type; FALSE (all null)
    // when the source is missing or its image cannot be made (recorded).
    BOOL GetSourceImageSet(int i, CCellOpti** settings, CCellImageHolder** file,
                           COwnedPtr** source, COwnedPtr** backdrop, CLMEArea** area);
    // The source image its holder keeps (made when empty), or null.
    CQAikImage* GetSourceImage(int i);
    // The backdrop its holder keeps (made when empty), or null. (The bool
    // tells it from the provider's GetSourcePiece, which hands out copies.)
    CQAikImage* GetSourcePiece(int i, bool keep);
    BOOL GetTransparentColor(int i, COLORREF* out);
    BOOL GetDisplayImages(COwnedPtr** image, COwnedPtr** backdrop);
    BOOL GetSourceImageAndSettings(CLMBaseImage** image, CLMEArea** area);
    // The cell's rectangle when that source is a whole-page image (the
    // document's, or the page rollover picture) of which the entry shows
    // one cell; FALSE when the entry shows its source whole.
    BOOL GetSourcePart(RECT* out);
    CQAikImage* BuildDisplayImage();
    BOOL IsDocumentImageSelected();
    BOOL IsEmptyCell(int i);
    BOOL IsSharedRolloverSource();
    int GetSelectedCell();
    BOOL IsRolloverImageChanged();

    // CellImageProvider ---------------------------------------------------------------------
    void GetSourceImageSet(int entry, CCellOpti** settings, CCellImageHolder** file,
                           COwnedPtr** sourceImage, COwnedPtr** sourcePiece, CLMEArea** area,
                           int reserved) override;
    std::unique_ptr<CQAikImage> GetSourceImage(int entry, int kind) override;
    std::unique_ptr<CQAikImage> GetSourcePiece(int entry, int kind) override;
    void GetSourceRect(RECT* out, int entry) override;
    void GetSourceSize(SIZE* out, int entry) override;
    void GetSourceFileSize(int entry, int* out) override;
    BOOL UsesDocumentImage(int entry) override;
    void GetCellImages(int cell, CCellOpti** settings, COwnedPtr* sourceImage,
                       COwnedPtr* sourcePiece) override;
    void GetCellRect(RECT* out, int cell) override;
    void GetCellImageSize(SIZE* out, int cell) override;
    BOOL HasNoOwnImage(int cell) override;
    std::unique_ptr<CQAikImage> GetCellImage(int cell, COwnedPtr* holder) override;
    std::unique_ptr<CQAikImage> GetCellPiece(int cell, COwnedPtr* holder) override;

    // Controls, for the frame and the tests ---------------------------------------------------
    QWidget* Control(int id) const;
    CAutoWidthCombo* FrameCombo() const { return m_frameCombo; }
    QListWidget* CellList() const { return m_cellList; }
    QLineEdit* NameEdit() const { return m_nameEdit; }
    CAutoWidthCombo* TypeCombo() const { return m_typeCombo; }
    CAutoWidthCombo* EventCombo() const { return m_eventCombo; }
    QListWidget* TargetList() const { return m_targetList; }

    // Handlers, as the controls run them ------------------------------------------------------
    void OnButton(UINT id);
    void OnFrameChosen(int index);
    void OnCellChosen();
    void OnTypeChosen();
    void OnEventChosen();
    void OnTargetChosen();
    void OnLoadImage();
    void OnSnap();
    void OnNameEditDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // What one source of cell i is made of (see the queries).
    struct Source;
    BOOL FindSource(int i, int type, Source* out, int sub);
    BOOL FindCurrentSource(Source* out);
    int QueryType(int i) const;
    CQSlicerDoc* Doc() const;
    void BuildControls(QWidget* content);
    void ShowModeSets(BOOL optimiser);
    void FillTypeCombo(CCell* cell);
    void FillEventCombo();
    void ResetTargetList();
    void RebuildFrames(int frameCount);
    void RememberVisibility();
    void ShowLoadedImage(CCell* cell);
    void ShowCellName(CCell* cell);
    void AddFrameItems(int frameCount);

    CDlgPanel* m_rolloverBar = nullptr;
    BOOL m_initialised = FALSE;
    int m_rolloverEvent = 0;
    int m_cellCount = 0;
    int m_imageType = kSourceCellImage;
    int m_selectedCell = 0;
    int m_cachedWidth = 0;
    int m_cachedHeight = 0;
    int m_optimizerMode = 0;
    int m_rolloverTarget = 0;
    CImageList m_toolImages;
    CImageList m_frameButtonImages;
    CImageList m_sharedTools;
    int m_frameCount = 0;
    int m_optimizerFrame = -1;
    BOOL m_refreshPending = FALSE;
    bool m_promptOpen = false;

    CIconButton* m_snapButton = nullptr;
    CIconButton* m_loadButton = nullptr;
    CIconButton* m_nextFrame = nullptr;
    CIconButton* m_previousFrame = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QListWidget* m_cellList = nullptr;
    CAutoWidthCombo* m_eventCombo = nullptr;
    QListWidget* m_targetList = nullptr;
    CAutoWidthCombo* m_typeCombo = nullptr;
    CAutoWidthCombo* m_frameCombo = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_positionLabel = nullptr;
    QLabel* m_imageSizeLabel = nullptr;
    std::vector<QWidget*> m_slicingSet;
    std::vector<QWidget*> m_optimiserSet;
};

// A focus change the user made (Tab, mouse, mnemonic), as opposed to the
// focus a window is given when it is shown.
bool IsUserFocus(const QFocusEvent* event);

// The frames-and-cells bar of the main frame, or null before it exists.
CCellNavigator* GetCellNavigator();
