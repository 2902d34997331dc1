// lmdev presets: the preset tables as the program loads them.
//   presets list jpeg|gif|png|url|alt|target   id, name and option bytes in hex,
//                                              most recently used first
#include "lmdev_commands.h"

#include "preset_manager.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Loads the preset tables, picks one by its command-line name and prints its entries as
// tab-separated id, name and option bytes. The stored entries come first, in the order of the
// table's mrList, then the built-in ones if the table has option blocks. One lambda formats both
// groups, so their lines look alike. Usage errors return 2 and a failed load returns 1.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Usage(const char* why) {
    std::fprintf(stderr, "lmdev presets: %s\n", why);
    std::fprintf(stderr, "usage: lmdev presets list jpeg|gif|png|url|alt|target\n");
    return kUsage;
}

} // namespace

namespace lmdev {

int RunPresets(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[0], "list") != 0) return Usage("expected \"list TABLE\"");
    static const struct {
        const char* name;
        PresetTableId table;
    } kNames[] = {{"jpeg", kJpegPresetTable}, {"gif", kGifPresetTable},
                  {"png", kPngPresetTable},   {"url", kUrlPresetTable},
                  {"alt", kAltPresetTable},   {"target", kTargetPresetTable}};
    const PresetTableId* table = nullptr;
    // The match ignores case, so JPEG and jpeg pick the same table; the pointer stays null when no
    // name fits.
    for (const auto& n : kNames)
        if (!strcasecmp(argv[1], n.name)) table = &n.table;
    if (!table) return Usage("unknown table");

    CPresetManager presets;
    if (!presets.Load()) {
        std::fprintf(stderr, "lmdev presets: the tables could not be loaded\n");
        return kFailed;
    }
    const PresetTableInfo& info = GetPresetTableInfo(*table);
    const CPresetManager::Table& t = presets.GetTable(*table);
    const auto print = [&info](int id, const char* name, const BYTE* block) {
        std::printf("%d\t%s", id, name ? name : "");
        if (block) {
            std::printf("\t");
            for (int i = 0; i < info.blockSize; ++i) std::printf("%02x", block[i]);
        }
        std::printf("\n");
    };
    std::printf("%s: %zu presets\n", info.key, t.mrList.size());
    for (int id : t.mrList) {
        const CPresetItem* item = CPresetManager::FindPresetById(t.items, id);
        // The heading counts the ids in mrList, but an id without an item is skipped, so fewer
        // lines than that number can follow.
        if (!item) continue;
        BYTE block[kMaxOptionSize] = {};
        if (info.blockSize) item->GetOptions(block, info.blockSize);
        // Tables with a blockSize of 0 pass null, which leaves out the hex column.
        print(id, item->Name().c_str(), info.blockSize ? block : nullptr);
    }
    // The built-in presets the table was seeded from; --preset takes them too.
    if (info.blockSize) {
        // Both ends of the id range count: ids 3 to 5 would give 5 - 3 + 1 = 3.
        std::printf("built-in: %d presets\n", info.lastBuiltIn - info.firstBuiltIn + 1);
        for (int id = info.firstBuiltIn; id <= info.lastBuiltIn; ++id) {
            std::array<BYTE, kMaxOptionSize> block{};
            if (BuiltInPresetOptions(id, &block)) print(id, BuiltInPresetName(id), block.data());
        }
    }
    return 0;
}

} // namespace lmdev
