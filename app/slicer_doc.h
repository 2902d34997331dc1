// Stand-in for the slicing document (CQSlicerDoc) until the document is
// built: it never holds an image (work mode 5), so opening any file fails
// with the document's message 20004 and start-up then ends as the
// application object says. It answers the questions the frame asks.
#pragma once

#include "document.h"

#include <vector>

inline constexpr int kWorkModeSlicer = 0;
inline constexpr int kWorkModeJavaScript = 1;
inline constexpr int kWorkModeImageMap = 2;
inline constexpr int kWorkModeOptimizer = 3;
inline constexpr int kWorkModePreview = 4;
inline constexpr int kWorkModeNoImage = 5;

class CQSlicerDoc : public CDocument {
public:
    CQSlicerDoc();

    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(const std::string& path) override;
    // Documents never enter the recent-file list through their path name.
    void SetPathName(const std::string& path, BOOL addToMru = TRUE) override;

    bool HasImage() const { return m_workMode != kWorkModeNoImage; }
    int GetWorkMode() const { return m_workMode; }
    // The zoom of the current work mode: above 0 a factor, else 1 / (2 - zoom).
    int GetZoom() const { return m_zoom; }
    // A new table made without an image file.
    bool IsBlankTable() const { return false; }
    int GetFrameCount() const { return 0; }
    int GetCurrentFrame() const { return -1; }
    int GetCurrentCell() const { return -1; }
    int GetRowCount() const { return 0; }
    BOOL GetColumnsPerRow(std::vector<int>* columns) const;
    bool IsRolloverStateEnabled() const { return false; }
    // The rollover cell of the current cell's current entry, -1 for none.
    int GetRolloverCellIndex() const { return -1; }
    // The preview page no longer matches the document.
    void SetPreviewStale() { m_previewStale = true; }

private:
    int m_workMode = kWorkModeNoImage;
    int m_zoom = 1;
    bool m_previewStale = false;
};
