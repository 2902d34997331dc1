// Feeds arbitrary bytes as a slice-line block (the block of the data files,
// presets and records) to the line manager: built on managers of two sizes,
// applied, rescaled in place and exported. Whatever a block gives has every
// line on the table with each start below its end, and cells for every row;
// a refused block changes nothing.
#include "fuzz_lines.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace {

void CheckManager(const CSLineMgr& lines) {
    qlm::fuzz::CheckLines(lines);
    for (int row = 0; row < lines.GetRowCount(); ++row) {
        const int cells = lines.GetCellCountInRow(row);
        for (int i = 0; i < cells; ++i) {
            RECT rect;
            int rowSpan = 0, colSpan = 0;
            if (!lines.GetCell(row, i, &rect, &rowSpan, &colSpan) || rect.left >= rect.right ||
                rect.top >= rect.bottom || rect.left < 0 || rect.top < 0 ||
                rect.right > lines.GetWidth() || rect.bottom > lines.GetHeight())
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const BYTE> block(data, size);
    for (const auto& [width, height] : {std::pair{120, 60}, std::pair{7, 3000}}) {
        CSLineMgr base;
        if (!base.Init(width, height)) __builtin_trap();
        if (std::unique_ptr<CSLineMgr> built = base.BuildFromBlock(block)) {
            if (built->GetWidth() != width || built->GetHeight() != height) __builtin_trap();
            CheckManager(*built);
            // What a manager exports it takes back.
            std::vector<BYTE> exported(kSliceLineBlockBytes);
            if (built->ExportValues(exported) && !base.BuildFromBlock(exported)) __builtin_trap();
        }
        CSLineMgr applied;
        if (!applied.Init(width, height)) __builtin_trap();
        const std::size_t before = applied.GetSegments(TRUE).size() + applied.GetSegments(FALSE).size();
        if (applied.ApplyValues(block))
            CheckManager(applied);
        else if (applied.GetSegments(TRUE).size() + applied.GetSegments(FALSE).size() != before)
            __builtin_trap();
        std::vector<BYTE> scaled(data, data + size);
        if (base.ScaleValues(scaled)) {
            if (std::unique_ptr<CSLineMgr> again = base.BuildFromBlock(scaled)) CheckManager(*again);
        } else if (!std::equal(scaled.begin(), scaled.end(), data)) {
            __builtin_trap();
        }
    }
    return 0;
}
