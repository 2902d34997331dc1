// The visual open dialog: a folder tree, the listed folder's images as
// thumbnails (made by a worker thread) or as a details list, the file-name
// box, type filters and Open. Modal (template 1001) or modeless with a
// per-file callback (template 1000).
#pragma once

#include "image_model.h"
#include "qvofn.h"
#include "vo_names.h"
#include "vo_settings.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace qlm::vo {

class CDirTreeWnd;
class CImageListView;

// Control ids of the templates.
constexpr int kIdFileName = 2101;
constexpr int kIdTypes = 2201;
constexpr int kIdLookIn = 2202;
constexpr int kIdReadOnly = 2301;
constexpr int kIdHelp = 2401;
constexpr int kIdBack = 2402;
constexpr int kIdUp = 2403;
constexpr int kIdRefresh = 2404;
constexpr int kIdViewMenu = 2405;
constexpr int kIdKeepOpening = 2406;
constexpr int kIdList = 2407;
constexpr int kIdTree = 2408;
constexpr int kIdGrid = 2409;
constexpr int kTemplateModeless = 1000;
constexpr int kTemplateModal = 1001;

// The library's text of an id ("" when none).
std::string VoString(UINT id);

class CVisualOpenDlg final : public QDialog {
public:
    CVisualOpenDlg(int templateId, QWidget* parent, const char* regKey, int cacheSize,
                   VisualOpenCallback callback, int callbackValue);
    ~CVisualOpenDlg() override;

    void SetBackground(COLORREF colour) {
        m_background = colour;
        m_worker->SetBackground(colour);
    }
    void SetInitialFolder(const std::string& folder) { m_initialFolder = folder; }
    void SetTitle(const std::string& title) { m_title = title; }
    void SetFlags(DWORD flags) { m_flags = flags; }
    void SetHelp(const std::string& file, DWORD context) { m_helpFile = file, m_helpContext = context; }

    // Builds the controls and starts the worker; false when set-up failed.
    bool Initialize();
    // Runs the modal dialog: IDOK or IDCANCEL (0 when set-up failed).
    int RunModal();
    // Shows the modeless dialog; false when set-up failed.
    bool CreateModeless();

    const std::string& ResultList() const { return m_resultList; }
    int ReadOnlyState() const { return m_readOnly; }
    int CacheSize() const { return m_cacheSize; }
    int SetCacheSize(int size);

    // What the dialog shows and does, for its owner and tests.
    void ListFolder(const std::string& folder);
    void StopThumbnails();
    void OnOK();
    void OnCancel();
    void OnViewCommand(UINT id);
    void OnTypeChange(bool fromUser);
    void GoBack();
    void Refresh();
    const std::string& CurrentFolder() const { return m_currentFolder; }
    CImageFolder& Model() { return m_model; }
    ThumbnailWorker& Worker() { return *m_worker; }
    CDirTreeWnd* Tree() const { return m_tree; }
    CImageListView* List() const { return m_list; }
    QWidget* GridWindow() const { return m_gridWindow; }
    QMenu* ViewMenu() const { return m_viewMenu; }
    const VoSettings& Settings() const { return m_settings; }
    bool IsModal() const { return m_modal; }
    bool ListShown() const { return m_settings.layout == kCmdList; }

    // The grid's events (the grid library's callback lands here).
    LONG OnGridEvent(int event, std::intptr_t parameter, void* pointer);

protected:
    void showEvent(QShowEvent* event) override;
    void customEvent(QEvent* event) override;
    void reject() override;
    void accept() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void FillTypeFilters();
    void LoadSettings();
    void SaveSettings();
    void ApplyFilter(bool onlyIfChanged, bool patternFlag);
    void FillDetails();
    void SortNow();
    void RestoreSelection();
    void NameBoxFromGrid();
    void NameBoxFromList();
    void NamesToBox(const std::vector<std::string>& names);
    void ReadControls();
    void WriteControls();
    bool ParseFileNameBox();
    bool ResolveAndReport(const std::string& name, ResolvedName* resolved);
    void ShowMessage(UINT id, const std::string& text = std::string());
    void GoTo(const std::string& folder);
    void StartThumbnails();
    void OnPassEnded(unsigned generation);
    void MakeIcon(unsigned generation, int index);
    void SetFilterState(int state) { m_filterState = state; }
    std::string SelectedFilterPattern() const;
    // The selected filter's pattern as it lists items.
    std::string SelectedListedPattern() const;
    void BeginDrag();
    void RepaintGrid();
    void ShowView(UINT layout);
    void UpdateMenuChecks();

    int m_templateId;
    bool m_modal = false;
    std::string m_regKey;
    int m_cacheSize;
    VisualOpenCallback m_callback;
    int m_callbackValue;
    COLORREF m_background = kThumbnailBackground;
    std::string m_initialFolder, m_title, m_helpFile;
    DWORD m_helpContext = 0;
    DWORD m_flags = 0;
    bool m_initialised = false;
    bool m_initialising = true;

    CImageFolder m_model;
    std::unique_ptr<ThumbnailWorker> m_worker;
    VoSettings m_settings;
    std::intptr_t m_filters = 0;
    std::vector<std::string> m_filterPatterns;
    std::string m_allImagesPattern;
    std::string m_listedPattern; // what filter 0 lists: the images and text files
    HBUF m_placeholder = 0;

    // State of the listing and the file-name box.
    std::string m_currentFolder;
    std::string m_fileNameText;
    std::string m_lastFilterText;
    std::string m_resultList;
    std::string m_pattern = "*.*";     // the model's and the list's pattern
    std::string m_customPattern;
    bool m_customPatternActive = false;
    bool m_patternMode = false;
    int m_filterState = 2;
    int m_readOnly = 0;
    bool m_keepOpening = false;
    bool m_historyNavigation = false;
    bool m_refreshing = false;
    std::vector<std::string> m_backHistory;
    std::vector<std::string> m_rememberedSelection;
    bool m_restoringSelection = false;

    // Controls.
    QComboBox* m_lookIn = nullptr;
    QWidget* m_backButton = nullptr;
    QWidget* m_upButton = nullptr;
    QWidget* m_keepButton = nullptr;
    CDirTreeWnd* m_tree = nullptr;
    QStackedWidget* m_pane = nullptr;
    QWidget* m_gridHost = nullptr;
    QWidget* m_gridWindow = nullptr;
    CImageListView* m_list = nullptr;
    QLineEdit* m_fileName = nullptr;
    QComboBox* m_types = nullptr;
    QCheckBox* m_readOnlyBox = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_helpButton = nullptr;
    QMenu* m_viewMenu = nullptr;
};

} // namespace qlm::vo
