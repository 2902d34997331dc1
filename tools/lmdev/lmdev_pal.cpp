// lmdev pal: reads a palette file and prints its colours.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "gdi_palette.h"
#include "palette_file.h"
#include "q32comm.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace lmdev {

// Loads the palette file into a GDI palette, copies its entries out and prints each one as decimal
// and hex RGB. Usage errors return 2 and read failures return 1, both reported on stderr.
int RunPal(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[0], "read") != 0) {
        std::fprintf(stderr, "usage: lmdev pal read FILE\n");
        return 2;
    }
    HPALETTE palette = 0;
    if (!ReadPaletteFile(argv[1], &palette)) {
        const DllErrInfo error = c32GetDLLErrInfo();
        std::fprintf(stderr, "lmdev pal: %s (error %u, step %d)\n", lmdev::FailureText().c_str(),
                     error.id, error.step);
        return 1;
    }
    // With a null buffer GetPaletteEntries returns the number of entries, which sizes the vector
    // for the second call that copies them.
    const UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
    std::vector<PALETTEENTRY> entries(count);
    GetPaletteEntries(palette, 0, count, entries.data());
    // The entries are copied by now, so the handle can go.
    DeleteObject(palette);
    std::printf("entries: %u\n", count);
    for (UINT i = 0; i < count; ++i) {
        const PALETTEENTRY& e = entries[i];
        std::printf("%5u: %3u %3u %3u  #%02X%02X%02X\n", i, e.peRed, e.peGreen, e.peBlue, e.peRed,
                    e.peGreen, e.peBlue);
    }
    return 0;
}

} // namespace lmdev
