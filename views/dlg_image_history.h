// CDlgImageHistory: the resizable modal window in which the designer
// compares up to four optimisation results side by side and picks one to
// load back into the optimiser. It shows a list it never changes and answers
// the index of the chosen record.
#pragma once

#include "wintypes.h"

#include <QDialog>

#include <array>
#include <functional>
#include <vector>

class CDragScrollPane;
class CIconButton;
class COptimizeResult;
class QCheckBox;
class QComboBox;
class QLabel;
struct ImageFrame;

class CDlgImageHistory final : public QDialog {
    Q_OBJECT

public:
    static constexpr int IDD = 167;
    static constexpr int kZoomIn = 9521, kZoomOut = 9522, kActualSize = 9523;
    static constexpr int kFilterJpeg = 1052, kFilterGif = 1053, kFilterPng = 1054;
    static constexpr int kTemplateWidth = 281, kTemplateHeight = 241; // dialog units

    explicit CDlgImageHistory(QWidget* parent = nullptr);
    ~CDlgImageHistory() override;

    // The list shown (not owned, kept alive while the window runs).
    void SetRecords(const std::vector<const COptimizeResult*>& records) { m_records = records; }
    // What shows behind a record's transparent pixels: used for records of
    // its width and height; null for none.
    void SetBackdrop(const ImageFrame* frame) { m_backdropFrame = frame; }
    // The remembered window size, 0 for the template's size.
    void SetWindowSize(int width, int height) { m_width = width, m_height = height; }
    int WindowWidth() const { return m_width; }
    int WindowHeight() const { return m_height; }
    // The index into the list of the record to load; -1 for none.
    int GetChosenIndex() const { return m_chosen; }

    // An empty list ends at once with cancel; else Prepare and run.
    int exec() override;
    // Sorts the list, fills the combos and sizes the window.
    void Prepare();

    // For tests and the pane: the four groups, top left first.
    CDragScrollPane* Pane(int group) const { return m_panes[std::size_t(group)]; }
    QComboBox* Combo(int group) const { return m_combos[std::size_t(group)]; }
    CIconButton* LoadButton(int group) const { return m_loads[std::size_t(group)]; }
    CIconButton* ZoomButton(int id) const;
    QCheckBox* Filter(int id) const;
    int GetZoom() const { return m_zoom; }
    QSize MinimumWindowSize() const { return m_minimum; }

    void ZoomIn();
    void ZoomOut();
    void ActualSize();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Build();
    void MeasureUnits();
    void FillCombos();
    void FitMinimumToCombos();
    int Margin() const;
    int ButtonSide() const;
    void ShowSelection(int group);
    void UpdateZoomButtons();
    void SetZoom(int zoom);
    void OnLoad(int group);
    void OnPaneNotify(int group, int code);
    void LayOut();
    bool HandleKey(const QKeyEvent* key);

    std::vector<const COptimizeResult*> m_records;
    std::vector<const COptimizeResult*> m_sorted;
    int m_counts[3] = {};
    const ImageFrame* m_backdropFrame = nullptr;
    std::vector<BYTE> m_backdrop;
    int m_backdropWidth = 0, m_backdropHeight = 0;
    int m_chosen = -1;
    int m_width = 0, m_height = 0;
    int m_unitX = 1, m_unitY = 1; // pixels per 10 dialog units
    QSize m_templateMinimum;
    QSize m_minimum;
    bool m_initialised = false;
    int m_zoom = 1;
    // Where a pane was last moved to follow another; its own report of
    // that move is not passed on.
    std::array<QPoint, 4> m_followed;

    std::array<CDragScrollPane*, 4> m_panes{};
    std::array<QComboBox*, 4> m_combos{};
    std::array<CIconButton*, 4> m_loads{};
    std::array<CIconButton*, 3> m_zoomButtons{};
    std::array<QCheckBox*, 3> m_filters{};
    QLabel* m_label = nullptr;
};

// What the optimiser hands a history window and takes back from it.
struct HistoryWindowRun {
    QWidget* parent = nullptr;
    std::vector<const COptimizeResult*> records;
    const ImageFrame* backdrop = nullptr;
    int width = 0, height = 0; // the remembered size, in and out
    int chosen = -1;           // out
};

// Runs the window modally; TRUE for OK. Tests replace the window with a
// script (an empty function restores it).
using HistoryWindowRunner = std::function<BOOL(HistoryWindowRun&)>;
BOOL RunHistoryWindow(HistoryWindowRun& run);
void SetHistoryWindowRunner(HistoryWindowRunner runner);
