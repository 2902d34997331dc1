// CDlgOptimizer: the pane of the Optimizer work mode. It covers the view's
// client area and shows the original and the optimised image of the current
// cell (or of every cell of the table) side by side, with their sizes and the
// download time; it builds the frame list of what is optimised, writes the
// optimised files and owns the optimiser's modes and pane tools. There is one
// pane in the program (GetInstance).
//
// It reaches the frames-and-cells bar, the palette bar, the optimisation
// panel and the frame through the small interfaces below, which the program
// fills and the tests fake.
#pragma once

#include "geometry.h"
#include "image_list.h"
#include "image_pane.h"
#include "wintypes.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CCellOpti;
class CCmdUI;
class CellImageProvider;
class COriginalFormat;
class CFrameList;
class CIconButton;
class CLMBaseImage;
class CLMEArea;
class CObject;
class COptMode;
class COptimizeResult;
class CQAikImage;
class CQSlicerDoc;
class CTrialProgressDlg;
class QLabel;
class QPushButton;
struct GifOptions;
struct JpegOptions;
struct LOGPALETTE;
struct PngOptions;
namespace qlm::engine {
class CTestSeries;
}

// Control ids of the pane.
enum OptimizerControl : int {
    kOptOriginalLabel = 9000,
    kOptOriginalSize = 9001,
    kOptUncompressedLabel = 9002,
    kOptUncompressedSize = 9003,
    kOptOptimizedLabel = 9004,
    kOptOptimizedSize = 9005,
    kOptTimeLabel = 9006,
    kOptTime = 9007,
    kOptOriginalPane = 9008,
    kOptOptimizedPane = 9009,
    kOptOnlyButton = 9010,
    kOptSaveButton = 9014,
    kOptCheckerButton = 9018,
    kOptCellModeButton = 9096,
    kOptSmallerButton = 9098,
    kOptHistoryButton = 9099,
    kOptLargerButton = 9100,
    kOptBatchButton = 307,
    kOptSpeedButton = 1373,
    kOptWarning = 1391,
};

// The line-speed menu's commands, 14.4K to 128K.
constexpr UINT kCmdLineSpeedFirst = 32979;
constexpr UINT kCmdLineSpeedLast = 32984;

// Commands of the pane's results: the history window, add to history, clear
// the history (posted by the view).
enum OptimizerResultCommand : UINT {
    kOptShowHistory = 9011,
    kOptAddToHistory = 9012,
    kOptClearHistory = 32959,
};

// The frames-and-cells bar as the pane sees it.
class IOptimizerNavigator {
public:
    virtual ~IOptimizerNavigator() = default;
    virtual CellImageProvider* Provider() = 0;
    virtual int GetSelectedCell() = 0;
    // 0 cell image, 1 cell background, 2 table background, 3 rollover image.
    virtual int GetImageType() = 0;
    virtual int GetCellCount() = 0;
    virtual BOOL IsRolloverImageChanged() = 0;
    virtual BOOL IsSharedRolloverSource() = 0;
    virtual BOOL IsDocumentImageSelected() = 0;
    virtual void SetOptimizerMode(int mode) = 0;
    // Selects the cell as the user does.
    virtual void SelectCell(int cell) = 0;
    // The format the selected source image was loaded in; null when none
    // is recorded.
    virtual const COriginalFormat* GetOriginalFormat() = 0;

    // For the emphasis-area and mask modes: the source image of the selected
    // entry (the document's whole image for a cell of it) and its emphasis
    // area; FALSE without them.
    virtual BOOL GetSourceImageAndSettings(CLMBaseImage** image, CLMEArea** area) {
        *image = nullptr;
        *area = nullptr;
        return FALSE;
    }
    // The part of that source image the entry shows, in its coordinates (a
    // cell of a whole-page image); FALSE when the entry shows it whole.
    virtual BOOL GetSourcePart(RECT* part) {
        *part = RECT{};
        return FALSE;
    }
    // The image the bar shows for the entry, built when its holder is empty.
    virtual CQAikImage* GetDisplayImage() { return nullptr; }
    // The selection of the bar's frame list.
    virtual int GetSelectedFrame() { return 0; }
};

// Control bar 166, the palette bar.
class IPaletteBarSink {
public:
    virtual ~IPaletteBarSink() = default;
    // Null entries clear the bar. With transparent set the last entry is the
    // transparent one; readOnly palettes cannot be edited.
    virtual void SetPalette(const std::vector<COLORREF>* entries, BOOL transparent,
                            BOOL readOnly) = 0;
    virtual BOOL HasPalette() = 0;
    // A colour picked on the original image (it becomes the working colour)
    // or on the optimised image (its entry is selected as clicked with the
    // mouse key flags).
    virtual void SelectIndex(int colour, int keyFlags) = 0;
    virtual void SelectRange(int colour, int keyFlags) = 0;
    virtual void ShowColorInfo(LONG colour) = 0;
};

// The optimisation panel: what the pane calls on it.
class IOptiPanelSink {
public:
    virtual ~IOptiPanelSink() = default;
    virtual void AttachCellOpti(CCellOpti* settings) = 0;
    virtual void SetCustomPalette(int kind) = 0;
};

// The frame around the pane: document, status bar, menus, beeps and messages.
class IOptimizerFrame {
public:
    virtual ~IOptimizerFrame() = default;
    virtual CQSlicerDoc* Document() = 0;
    virtual void SetStatusText(int pane, const std::string& text) = 0;
    // Pops up the sub-menu of menu 184 at the global point; the checked
    // command is marked.
    virtual void PopupMenu(int subMenu, const QPoint& global, UINT checked) = 0;
    virtual void UpdatePropertyBar() = 0;
    virtual void Beep() = 0;
    // Message 20020 with its codes (module 40025, sub code).
    virtual void ReportFailure(UINT message, int sub) = 0;
    // A message without codes.
    virtual void ShowMessage(UINT message) = 0;
};

// What the panels call (the optimisation panel, the format pages, the
// palette bar); tests fake it.
class IOptimizerPane {
public:
    virtual ~IOptimizerPane() = default;
    virtual CCellOpti* GetCurrentCellOpti() const = 0;
    // 0 JPEG, 1 GIF, 2 PNG, -1 without an item.
    virtual int GetCurrentFormat() const = 0;
    virtual BOOL SetMode(int mode) = 0;
    virtual BOOL ReoptimizeCurrent() = 0;
    virtual void ResetPaletteLock() = 0;
    // Option blocks, with the preset they came from; a null block stores
    // only the preset. A palette block announcing more than 256 entries is
    // taken as 256.
    virtual BOOL SetJpegOptions(const JpegOptions* block, int preset) = 0;
    virtual BOOL SetGifOptions(const GifOptions* block, int preset, const char* paletteName,
                               const LOGPALETTE* palette) = 0;
    virtual BOOL SetPngOptions(const PngOptions* block, int preset, const char* paletteName,
                               const LOGPALETTE* palette) = 0;
    // Indexed output only (GIF, PNG other than true colour).
    virtual BOOL AddPaletteColor(COLORREF colour) = 0;
    virtual BOOL SetPalette(const LOGPALETTE* palette, const char* name) = 0;
    // The current cell takes the format its image was loaded in again.
    virtual void ApplyOriginalSettings() = 0;
    // The palette last handed to the palette bar.
    virtual const std::vector<COLORREF>& GetKeptPalette() const = 0;
    // Optimises the current item towards a file size the designer asks for;
    // 0 when nothing was done.
    virtual int CompressToSize() = 0;
    // The optimiser mode: 0 normal, 1 emphasis area, 2 mask.
    virtual int GetCurrentModeIndex() const { return 0; }
    // Frames of the current item's original image; 0 without an item.
    virtual int GetOriginalFrameCount() const { return 1; }
    // The image read from the current item's written file; null without one.
    virtual CQAikImage* GetCurrentFileImage() const { return nullptr; }
};

// The pixel metrics of the pane's template.
struct OptimizerMetrics {
    int m = 6, t = 6;     // left and top of label 9000
    int lw = 60, lh = 12; // label 9000
    int vw = 50;          // value 9001
    int ww = 16;          // warning 1391
    int mw = 16;          // line-speed button 1373
    int bw = 22, bh = 22; // button 9010
    int hw = 22;          // history menu 9099
    int sw = 22;          // 9098 and 9100
    int pw = 60;          // batch and save buttons
    int templateWidth = 400, templateHeight = 300;
    int originalExtent = 0; // left + right of 9008 in the template
};

// Where every control stands for a client size; hidden controls are absent.
struct OptimizerLayout {
    SIZE size{};
    int paneWidth = 0;
    bool twoRows = false;
    std::map<int, CRect> controls;
};

OptimizerLayout LayOutOptimizer(const OptimizerMetrics& metrics, SIZE client, bool optimizedOnly);

class CDlgOptimizer final : public QWidget, public IPaneOwner, public IOptimizerPane {
    Q_OBJECT

public:
    explicit CDlgOptimizer(QWidget* parent = nullptr);
    ~CDlgOptimizer() override;

    static CDlgOptimizer* GetInstance();

    void SetNavigator(IOptimizerNavigator* navigator) { m_navigator = navigator; }
    void SetPaletteBar(IPaletteBarSink* bar) { m_paletteBar = bar; }
    void SetPanel(IOptiPanelSink* panel) { m_panel = panel; }
    void SetFrame(IOptimizerFrame* frame) { m_frame = frame; }

    void ShowPane(BOOL show);
    BOOL IsShown() const { return m_shown; }
    void Refresh(BOOL reoptimise);
    BOOL SetMode(int mode) override;
    void OnCellChanged(BOOL reoptimise);
    BOOL GetCurrentFrameItem(CFrameItem** out) const;
    CCellOpti* GetCurrentCellOpti() const override;
    int GetCurrentFormat() const override;
    CFrameList* GetFrameList() const { return m_list.get(); }
    COptMode* GetCurrentMode() const override;
    BOOL IsToolAllowed(int tool) const;
    // The view's zoom; z <= 0 reaches the panes as z - 2.
    void SetPaneZoom(int zoom);
    void ShowPaletteEntry(QWidget* pane, int a, int b);
    BOOL ReoptimizeAll();
    BOOL ReoptimizeCurrent() override;
    void ResetPaletteLock() override;
    BOOL SetJpegOptions(const JpegOptions* block, int preset) override;
    BOOL SetGifOptions(const GifOptions* block, int preset, const char* paletteName,
                       const LOGPALETTE* palette) override;
    BOOL SetPngOptions(const PngOptions* block, int preset, const char* paletteName,
                       const LOGPALETTE* palette) override;
    BOOL AddPaletteColor(COLORREF colour) override;
    BOOL SetPalette(const LOGPALETTE* palette, const char* name) override;
    void ApplyOriginalSettings() override;
    // The current cell has settings and a known original format to take.
    BOOL CanApplyOriginalSettings() const;
    const std::vector<COLORREF>& GetKeptPalette() const override { return m_palette; }
    int CompressToSize() override;
    int GetOriginalFrameCount() const override;
    CQAikImage* GetCurrentFileImage() const override;
    void UpdateOptimizedReadout();
    void UpdateOriginalReadout();
    // Status panes 59142 (the cursor, a global point, over the original
    // image) and 59143 (the emphasis area's shape) while the view is in the
    // Optimizer mode; both are disabled outside the emphasis-area mode.
    void OnUpdatePositionPane(CCmdUI& ui, const QPoint& cursor) const;
    void OnUpdateAreaPane(CCmdUI& ui) const;
    // Both panes filled through the frame (a disabled pane is emptied).
    void UpdateStatusPanes();
    // Places the pane over the area of its parent and lays it out.
    void PlaceIn(const QRect& area);
    void LayOut();
    const OptimizerMetrics& Metrics() const { return m_metrics; }

    // Toggles and the line-speed commands.
    void OnToggleOptimizedOnly();
    void OnToggleCellMode();
    void OnToggleChecker();
    void OnLineSpeedMenu();
    void OnLineSpeed(UINT id);
    // The current line speed's command is checked.
    void OnUpdateLineSpeed(CCmdUI& ui) const;

    COriginalImagePane* OriginalPane() const { return m_original; }
    COptimizedImagePane* OptimizedPane() const { return m_optimized; }
    QWidget* Control(int id) const;
    QString ControlText(int id) const;

    // IPaneOwner.
    int GetCurrentModeIndex() const override { return m_mode; }
    CQSlicerDoc* PaneDocument() const override;
    void ShowStatusText(const std::string& text) override;
    BOOL PaletteBarHasPalette() override;
    void PickPaletteColour(CImagePane* pane, COLORREF colour, UINT flags) override;
    void SelectNavigatorCell(int cell) override;

    // The palette hand-over after every optimisation.
    BOOL ShowResultPalette();

    // Results (dlg_optimizer_results.cpp): the history of the current item,
    // the test series, compress to size and save as.
    BOOL RunTestSeries(qlm::engine::CTestSeries* series);
    void OnTestSeries();
    void OnAddToHistory();
    void OnClearHistory();
    void OnHistoryStep(BOOL larger);
    void OnShowHistory();
    void OnHistoryMenu();
    void OnSaveAs();
    // The current item's written file exists.
    BOOL HasWrittenFile() const;
    BOOL HasHistory() const;
    // Loads the record's format and settings into the current item and
    // writes it again.
    BOOL ApplyResult(const COptimizeResult& record);
    // Sees the progress dialog of a running series after each trial, with
    // the number of results so far (tests press Stop through it).
    using SeriesObserver = std::function<void(CTrialProgressDlg& progress, int results)>;
    static void SetSeriesObserver(SeriesObserver observer);

    // For the emphasis-area and mask modes.
    IOptimizerNavigator* GetNavigator() const { return m_navigator; }
    IOptimizerFrame* GetFrame() const { return m_frame; }
    void RefreshOptiPanel() { RefreshPanel(); }

protected:
    void customEvent(QEvent* event) override;
    // No dialog navigation: Tab goes to the focused control as it is.
    bool focusNextPrevChild(bool next) override;

private:
    void BuildControls();
    void SetButtonImages();
    void FitMetricsToFont();
    void BuildFrameList();
    // A table's current item outside the original pane's view: both panes
    // scroll to bring its top-left corner in.
    void ScrollToCurrentItem();
    // Builds the list and lets the mode enter, then writes and shows; FALSE
    // when the mode does not enter.
    BOOL Prepare(int sub);
    // Writes every complete item, hands the palette over and shows the
    // optimised side; TRUE when some item had no file before.
    BOOL WriteAllAndShow(int sub);
    // The beep of PreferFlags 0x2 after an optimisation that wrote new files.
    void BeepWhenDone(BOOL missing);
    // The common part of the three option setters.
    BOOL ApplyFormatOptions(int format, const void* block, int preset, const char* paletteName,
                            const LOGPALETTE* palette);
    // An item without visible pixels can only be written as GIF: the
    // message, the format set to GIF; TRUE when that was the case.
    BOOL KeepTransparentAsGif(CFrameItem* item, int format);
    // The current settings when they write an indexed palette.
    CCellOpti* IndexedSettings() const;
    void FailMode();
    void LeaveModes();
    void ApplyModeSwitches();
    void ChooseToolForMode();
    void RefreshOriginalSide(int index);
    void RefreshOptimizedSide(int index);
    void RefreshControls();
    void RefreshPanel();
    void OnPaneNotify(int id, int code);
    void RepaintPanes();
    // The commands of the results; FALSE for another command.
    BOOL HandleResultCommand(UINT id);
    void RefreshResultButtons();
    std::vector<std::unique_ptr<CObject>>* HistoryParts() const;
    // Runs the history window on the records; the chosen index or -1.
    int ChooseResult(const std::vector<const COptimizeResult*>& records);
    int Zoom() const;

    OptimizerMetrics m_metrics;
    bool m_initialised = false;
    BOOL m_shown = FALSE;
    std::vector<COLORREF> m_palette;
    std::unique_ptr<CFrameList> m_list;
    int m_mode = 0;
    std::vector<std::unique_ptr<COptMode>> m_modes;
    int m_viewZoom = 1;
    QRect m_area;

    IOptimizerNavigator* m_navigator = nullptr;
    IPaletteBarSink* m_paletteBar = nullptr;
    IOptiPanelSink* m_panel = nullptr;
    IOptimizerFrame* m_frame = nullptr;

    COriginalImagePane* m_original = nullptr;
    COptimizedImagePane* m_optimized = nullptr;
    std::map<int, QWidget*> m_controls;
    // Lists 148, 326 and 324, and the program's shared tool pictures.
    CImageList m_frameImages, m_checkerImages, m_historyImages, m_toolImages;
};
