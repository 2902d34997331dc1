// One entry of an item's optimisation history: the written file's size as
// the key, the result image and the settings that made it. A cell keeps its
// history among its file holder's parts (owned objects), so the records
// move with the holder when cells are derived again.
#pragma once

#include "object.h"
#include "pal_op.h"
#include "wintypes.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class COptimizeResult : public CObject {
    QLM_DECLARE_DYNAMIC(COptimizeResult)

public:
    static constexpr int kOptionBytes = 20;
    static constexpr int kPaletteBytes = 1028;

    COptimizeResult() = default;
    ~COptimizeResult() override;
    COptimizeResult(const COptimizeResult&) = delete;
    COptimizeResult& operator=(const COptimizeResult&) = delete;

    int m_key = 0;   // bytes of the optimised file; 0 when there is none
    int m_width = 0; // of the result image
    int m_height = 0;
    std::vector<BYTE> m_pixels;                 // width x height x 3 (R, G, B)
    std::vector<BYTE> m_mask;                   // width x height, or empty for none
    int m_format = -1;                          // -1 none, 0 JPEG, 1 GIF, 2 PNG
    std::array<BYTE, kOptionBytes> m_options{}; // the format's option block from byte 0
    std::string m_paletteName;
    std::vector<BYTE> m_palette; // kPaletteBytes, or empty for none
    CPalOP m_paletteEdits;
};

// The record among the parts with the largest non-zero key below key
// (FindNearestLowerKey) or the smallest one above it (FindNearestHigherKey).
// Null slots and parts of other kinds are skipped; of equal keys the earlier
// wins. *out is null when nothing fits, always for a key of 0 or less.
BOOL FindNearestLowerKey(int key, const std::vector<std::unique_ptr<CObject>>& records,
                         COptimizeResult** out);
BOOL FindNearestHigherKey(int key, const std::vector<std::unique_ptr<CObject>>& records,
                          COptimizeResult** out);

// The one-line summary of the record's settings (UTF-8), such as
// "真彩色  Q:75  C:75  M:标准优化  S:YUV411"; empty for a record without a
// format.
void FormatOptionSummary(const COptimizeResult& record, std::string* out);
