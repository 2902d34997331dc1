// fault_writer PLAN WRITER ARGS...: runs one writer of the system through its
// own code under a fault plan. Built with the tests, never installed: it is
// the only caller of InstallFaultPlan.
//
// PLAN is "-" (none) or items joined by ",":
//   kill@N        killed at the N-th write, flush, sync or rename
//   full@N        the N-th write fails with ENOSPC
//   erofs=OPS     creating, opening or renaming (OPS: create+open+rename) fails with EROFS
//   eacces=OPS    the same with EACCES
//   record=FILE   each call appended to FILE as "<op> <path>"
// WRITER is one of the store's groups (each value takes the word VARIANT), a
// data file, a page or an image, written by the same code the program and
// plug-ins call (the last through lmdev's commands, whose words follow). The
// exit code is the writer's; messages go to stderr.
#include "fault_plan.h"

#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "favorites.h"
#include "files.h"
#include "gdi_palette.h"
#include "handover_launch.h"
#include "handover_record.h"
#include "message.h"
#include "palette_file.h"
#include "prefer_settings.h"
#include "preset_combo.h"
#include "preset_manager.h"
#include "q32base.h"
#include "q32comm.h"
#include "recent_file_list.h"
#include "registry.h"
#include "string_table.h"
#include "temp_files.h"
#include "ui_settings.h"
#include "win_app.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>

namespace qpidll {
const qlm::StringTable& Strings();
}

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: fault_writer PLAN WRITER ARGS...\n"
                 "PLAN: - | kill@N,full@N,erofs=OPS,eacces=OPS,record=FILE (OPS: "
                 "create+open+rename)\n"
                 "WRITER: settings|presets|favorites|handover-record|mru VARIANT | "
                 "pal OUT VARIANT | exchange VARIANT | list PATH... | load\n"
                 "        | qvs|qvj|qvm|qvf|fio|page|update|optimise WORDS... (as lmdev)\n");
    return 2;
}

bool ParseOps(const std::string& text, unsigned* ops) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('+', start), text.size());
        const std::string op = text.substr(start, end - start);
        if (op == "create") *ops |= qlm::FaultOpBit(qlm::FaultOp::kCreate);
        else if (op == "open") *ops |= qlm::FaultOpBit(qlm::FaultOp::kOpen);
        else if (op == "rename") *ops |= qlm::FaultOpBit(qlm::FaultOp::kRename);
        else return false;
        start = end + 1;
    }
    return *ops != 0;
}

bool ParsePlan(const std::string& text, qlm::FaultPlan* plan, bool* any) {
    *any = text != "-";
    if (!*any) return true;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        const auto number = [&item](std::size_t at, int* out) {
            char* stop = nullptr;
            const long n = std::strtol(item.c_str() + at, &stop, 10);
            if (*stop || n <= 0 || n > 1000000) return false;
            *out = int(n);
            return true;
        };
        if (item.rfind("kill@", 0) == 0) {
            if (!number(5, &plan->killAt)) return false;
        } else if (item.rfind("full@", 0) == 0) {
            if (!number(5, &plan->failWriteAt)) return false;
        } else if (item.rfind("erofs=", 0) == 0 || item.rfind("eacces=", 0) == 0) {
            const std::size_t eq = item.find('=');
            plan->refuseError = item[1] == 'r' ? EROFS : EACCES;
            if (!ParseOps(item.substr(eq + 1), &plan->refuseOps)) return false;
        } else if (item.rfind("record=", 0) == 0) {
            plan->recordFd = open(item.c_str() + 7, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (plan->recordFd < 0) return false;
        } else {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// A small number drawn from the variant, so that two variants differ in
// every value.
int VariantNumber(const std::string& variant) {
    unsigned n = 0;
    for (unsigned char c : variant) n = n * 31 + c;
    return int(n % 200);
}

// The preference and the window settings, as the preferences dialog and
// the program's end save them.
int WriteSettings(const std::string& variant) {
    SetDefaultPreferSettings();
    SetDefaultPreferFlags();
    SetDefaultUiSettings();
    SetDefaultUiFlags();
    const int n = VariantNumber(variant);
    PreferBackFile = "/srv/" + variant + "/back.gif";
    PreferWebImageFolder = variant + "-images";
    PreferWebAudioFolder = variant + "-audio";
    PreferDefaultImageDir = "/srv/" + variant;
    PreferDefaultAudioDir = "/srv/" + variant + "/audio";
    UiSettings.evenSliceRows = 1 + n;
    UiSettings.evenSliceColumns = 2 + n;
    MaskFilePath = "/srv/" + variant + "/mask.bmp";
    // Both saves are silent; the store's reason tells whether they took.
    SavePreferSettings();
    const int preferCause = qlm::RegLastCause();
    SaveUiSettings();
    const int cause = preferCause ? preferCause : qlm::RegLastCause();
    if (cause == 0) return 0;
    std::fprintf(stderr, "fault_writer: the settings were not saved (%s)\n", std::strerror(cause));
    return 1;
}

// The text tables as the program saves them, each with one entry of the variant.
int WritePresets(const std::string& variant) {
    CPresetManager presets;
    presets.LoadDefaults();
    SetPresetManager(&presets);
    // An edit box of the combo kind holding the text to commit.
    struct Combo final : IPresetCombo {
        std::vector<std::string> entries;
        std::string text;
        std::vector<int> data;
        void ResetContent() override { entries.clear(), data.clear(); }
        int GetCount() const override { return int(entries.size()); }
        int AddString(const std::string& t) override { return InsertString(GetCount(), t); }
        int InsertString(int index, const std::string& t) override {
            entries.insert(entries.begin() + index, t);
            data.insert(data.begin() + index, 0);
            return index;
        }
        void DeleteString(int index) override {
            entries.erase(entries.begin() + index);
            data.erase(data.begin() + index);
        }
        std::string GetLBText(int index) const override { return entries[size_t(index)]; }
        void SetItemData(int index, int value) override { data[size_t(index)] = value; }
        int GetItemData(int index) const override { return data[size_t(index)]; }
        int GetCurSel() const override { return -1; }
        void SetCurSel(int) override {}
        std::string GetWindowText() const override { return text; }
    };
    Combo combo;
    combo.text = "http://" + variant + ".example/";
    presets.CommitUrl(&combo);
    combo.text = variant + " alt";
    presets.CommitAlt(&combo);
    const BOOL saved = presets.Save();
    SetPresetManager(nullptr);
    return saved ? 0 : 1;
}

// The favourite folders: three of "old", two of any other variant.
int WriteFavorites(const std::string& variant) {
    std::vector<FavoriteItem> items;
    for (int i = 1; i <= (variant == "old" ? 3 : 2); ++i)
        items.push_back({variant + " " + std::to_string(i), "/srv/" + variant + std::to_string(i)});
    SaveFavorites(items);
    if (qlm::RegLastCause() == 0) return 0;
    std::fprintf(stderr, "fault_writer: the favourites were not saved (%s)\n",
                 std::strerror(qlm::RegLastCause()));
    return 1;
}

// A hand-over record under a fixed number, written as the plug-ins write theirs.
int WriteHandoverRecord(const std::string& variant) {
    const std::string digits = qlm::CreateHandoverRecord(
        HKEY_CURRENT_USER, "Software\\Quenra Systems\\Fault Record",
        [&variant](HKEY key) {
            return qlm::RegWriteString(key, "File", "/srv/" + variant + "/a.img") &&
                   qlm::RegWriteDword(key, "Mode", DWORD(VariantNumber(variant))) &&
                   qlm::RegWriteBinary(key, "Data", variant.data(), DWORD(variant.size()));
        },
        [] { return 123456u; });
    return digits.empty() ? 1 : 0;
}

// The recent file list with four files of the variant, saved as the program
// saves it.
int WriteRecentFiles(const std::string& variant) {
    CWinApp app;
    app.SetRegistryKey("Quenra Systems");
    app.SetProfileName("Quenra Lumivo Pro\\3.0");
    app.LoadStdProfileSettings(4);
    // Four files opened, then the list saved once.
    CRecentFileList* list = app.GetRecentFileList();
    for (int i = 1; i <= 4; ++i) list->Add("/srv/" + variant + "/" + std::to_string(i) + ".png");
    list->WriteList();
    return 0;
}

int WritePalette(const std::string& out, const std::string& variant) {
    LOGPALETTE palette;
    palette.palNumEntries = 64;
    const int n = VariantNumber(variant);
    for (int i = 0; i < 64; ++i)
        palette.palPalEntry.push_back({BYTE(i * 4), BYTE(n), BYTE(255 - i), 0});
    if (WritePaletteFile(out, &palette)) return 0;
    std::fprintf(stderr, "%s\n", lmdev::FailureText().c_str());
    return 1;
}

// An exchange file as the editor plug-in writes it, row by row; prints its path.
int WriteExchange(const std::string& variant) {
    HBUF image = 0;
    const BYTE fill[3] = {BYTE(VariantNumber(variant)), 0x40, 0x80};
    if (!buf32Alloc(&image, 24, 16, 12, 0, fill)) return 1;
    qlm::HandoverImageSource source;
    source.image = image;
    qlm::HandoverMessages messages;
    messages.table = &qpidll::Strings();
    messages.caption = "Quenra Lumivo Pro";
    std::string path;
    const BOOL ok = qlm::WriteHandoverImage(source, messages, &path);
    buf32Free(image);
    if (!ok) return 1;
    std::printf("%s\n", path.c_str());
    return 0;
}

// A plug-in batch list of the paths; prints its path.
int WriteList(int count, char** paths) {
    const std::vector<BYTE> bytes =
        qlm::MakeHandoverList(std::vector<std::string>(paths, paths + count));
    const std::string path = bytes.empty() ? std::string() : qlm::WriteHandoverFile(bytes, "lst");
    if (path.empty()) {
        std::fprintf(stderr, "fault_writer: the list file was not written (%s)\n",
                     std::strerror(errno));
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

// Loads every table as the program does at start and sets up the temporary
// root, which removes the folders of processes that are gone.
int LoadEverything() {
    LoadPreferSettings();
    LoadUiSettings();
    CPresetManager presets;
    const BOOL loaded = presets.Load();
    if (qlm::ProcessTempDir().empty()) return 1;
    return loaded ? 0 : 1;
}

// The data-file, page and image writers, through lmdev's commands (their
// words follow the writer's name).
struct CommandWriter {
    const char* name;
    int (*run)(int argc, char** argv);
};

const CommandWriter kCommandWriters[] = {
    {"qvs", lmdev::RunQvs},         {"qvj", lmdev::RunQvj},   {"qvm", lmdev::RunQvm},
    {"qvf", lmdev::RunQvf},         {"fio", lmdev::RunFio},   {"page", lmdev::RunPage},
    {"update", lmdev::RunUpdate},   {"optimise", lmdev::RunOptimise},
};

} // namespace

int main(int argc, char** argv) {
    qlm::SetUpProcessMemory();
    if (argc < 3) return Usage();
    qlm::FaultPlan plan;
    bool any = false;
    if (!ParsePlan(argv[1], &plan, &any)) {
        std::fprintf(stderr, "fault_writer: bad plan \"%s\"\n", argv[1]);
        return Usage();
    }
    if (any) qlm::InstallFaultPlan(plan);
    const std::string writer = argv[2];
    const std::string variant = argc > 3 ? argv[3] : "";
    if (writer == "load") return LoadEverything();
    if (writer == "settings" && argc == 4) return WriteSettings(variant);
    if (writer == "presets" && argc == 4) return WritePresets(variant);
    if (writer == "favorites" && argc == 4) return WriteFavorites(variant);
    if (writer == "handover-record" && argc == 4) return WriteHandoverRecord(variant);
    if (writer == "exchange" && argc == 4) return WriteExchange(variant);
    if (writer == "pal" && argc == 5) return WritePalette(argv[3], argv[4]);
    if (writer == "list" && argc >= 4) return WriteList(argc - 3, argv + 3);
    if (writer == "mru" && argc == 4) return WriteRecentFiles(variant);
    for (const CommandWriter& w : kCommandWriters)
        if (writer == w.name) return w.run(argc - 3, argv + 3);
    std::fprintf(stderr, "fault_writer: unknown writer \"%s\"\n", writer.c_str());
    return Usage();
}
