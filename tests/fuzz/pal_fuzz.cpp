// Feeds arbitrary bytes as a palette file to ReadPaletteFile. A refused file
// gives no palette; an accepted one has 1..511 entries, is written back with
// WritePaletteFile and reads back with the same entries.
#include "fuzz_files.h"
#include "message.h"
#include "palette_file.h"

#include <cstdint>
#include <vector>

namespace {

std::vector<PALETTEENTRY> Entries(HPALETTE palette) {
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(palette, 0, 0, nullptr));
    GetPaletteEntries(palette, 0, UINT(entries.size()), entries.data());
    return entries;
}

bool Same(const std::vector<PALETTEENTRY>& a, const std::vector<PALETTEENTRY>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].peRed != b[i].peRed || a[i].peGreen != b[i].peGreen || a[i].peBlue != b[i].peBlue ||
            a[i].peFlags != b[i].peFlags)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qlm::fuzz::FuzzFiles& files = qlm::fuzz::SetUpFuzzFiles("pal_fuzz", "out.pal");
    MessageBoxesOn = 0;
    if (!qlm::fuzz::WriteFuzzInput(files, data, size)) return 0;
    HPALETTE palette = 0;
    if (!ReadPaletteFile(files.input, &palette)) {
        if (palette != 0) __builtin_trap();
        return 0;
    }
    const std::vector<PALETTEENTRY> entries = Entries(palette);
    if (entries.empty() || entries.size() > kMaxPaletteFileEntries) __builtin_trap();
    LOGPALETTE logical;
    logical.palNumEntries = WORD(entries.size());
    logical.palPalEntry = entries;
    if (!WritePaletteFile(files.output, &logical)) __builtin_trap();
    HPALETTE back = 0;
    if (!ReadPaletteFile(files.output, &back) || !Same(Entries(back), entries)) __builtin_trap();
    DeleteObject(back);
    DeleteObject(palette);
    return 0;
}
