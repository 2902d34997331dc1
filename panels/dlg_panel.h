// The rollover bar (dialog bar 196, "JavaScript"): for the current cell it
// edits the rollover scope, which mouse event is active and enabled, which
// cells the event changes, the event's rollover image and sound, the view's
// rollover display and snapping a target cell to its rollover image. Every
// edit goes straight into the document and marks the preview stale. The bar
// and the navigator stay on the same current cell.
#pragma once

#include "control_bars.h"
#include "image_list.h"

#include <QPointer>

#include <string>
#include <vector>

class CAutoWidthCombo;
class CCellNavigator;
class CIconButton;
class CQSlicerDoc;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QRadioButton;

class CDlgPanel final : public CDialogBar {
public:
    explicit CDlgPanel(CFrameWnd* owner);
    ~CDlgPanel() override;

    BOOL InitPanel(CCellNavigator* navigator);
    // The JavaScript page keeps the event state across its next InitPanel.
    void SetKeepEventState() { m_keepEventState = true; }
    int FillCellList(int rowCount, const std::vector<int>& columnsPerRow, int current);
    void EnableEvents(BOOL enable);
    void DisableAll();
    // Selects the cell's item without running the cell-chosen handler.
    void SelectCell(int index);
    void SelectRolloverCell(int index);
    void ShowEventData();
    void RefreshRolloverImage();
    void UpdateShowButton();
    void ShowImageRect(int x, int y, int cx, int cy);
    void SyncRolloverTargets();

    // The event controls on or off (image, sound, target and label controls).
    void EventControls(BOOL enable);

    // Handlers, as the controls run them.
    void OnButton(UINT id);
    void OnCellChosen();
    void OnEventChosen();
    void OnEventCheckChanged();
    void OnRolloverCellChosen();
    void OnScopeChosen(int scope);
    void OnImageChosen();
    void OnSoundChosen();
    void OnSoundEnabled();
    void OnShowRollover();
    void OnSnap();

    // Controls, for the frame and the tests.
    QWidget* Control(int id) const;
    CAutoWidthCombo* CellCombo() const { return m_cellCombo; }
    QListWidget* EventList() const { return m_eventList; }
    QListWidget* TargetList() const { return m_targetList; }
    QLineEdit* ImagePath() const { return m_imagePath; }
    QLineEdit* SoundPath() const { return m_soundPath; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    CQSlicerDoc* Doc() const;
    bool Ready() const;
    void BuildControls(QWidget* content);
    void SoundControls();
    void RefreshSizeReadOut();
    void SetPathText(QLineEdit* edit, const std::string& path, UINT emptyTip);
    void ApplyScope(int scope);
    bool CurrentEventChecked() const;
    void CheckTargetsFromCell(int cell, bool enable);
    // The image-file controls of single-cell scope.
    void EnableImageFileControls(bool enable);
    void ClearStateImagePath(int event);
    void RememberVisibility();

    bool m_keepEventState = false;
    bool m_mnemonicArmed = false;
    bool m_filling = false;
    bool m_promptOpen = false;
    int m_lastSeenCheck = -1;
    CIconButton* m_snapButton = nullptr;
    CIconButton* m_soundBrowse = nullptr;
    QListWidget* m_targetList = nullptr;
    QLineEdit* m_soundPath = nullptr;
    QListWidget* m_eventList = nullptr;
    CIconButton* m_imageBrowse = nullptr;
    CIconButton* m_showButton = nullptr;
    CAutoWidthCombo* m_cellCombo = nullptr;
    QLineEdit* m_imagePath = nullptr;
    QRadioButton* m_single = nullptr;
    QRadioButton* m_multiple = nullptr;
    QCheckBox* m_soundCheck = nullptr;
    QLabel* m_sizeReadOut = nullptr;
    QLabel* m_position = nullptr;
    QLabel* m_size = nullptr;
    CCellNavigator* m_navigator = nullptr;
    BOOL m_initialised = FALSE;
    CImageList m_toolImages;
    CImageList m_sharedTools;
};
