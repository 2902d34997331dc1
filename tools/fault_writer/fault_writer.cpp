// fault_writer PLAN WRITER ARGS...: runs one writer of the system through its
// own code under a fault plan. Built with the tests, never installed: it is
// the only caller of InstallFaultPlan.
//
// PLAN is "-" (none) or items joined by ",":
//   kill@N        killed at the N-th write, flush, sync or rename
//   full@N        the N-th write fails with ENOSPC
//   full          the disk is full: every write fails with ENOSPC
//   erofs=OPS     creating, opening or renaming (OPS: create+open+rename) fails with EROFS
//   eacces=OPS    the same with EACCES
//   record=FILE   each call appended to FILE as "<op> <path>"
// WRITER is one of the store's groups (each value takes the word VARIANT), a
// data file, a page or an image, written by the same code the program and
// plug-ins call (the last through lmdev's commands, whose words follow). The
// exit code is the writer's; messages go to stderr. A writer that needs a
// document, tables or the program first arms the plan only once they are
// ready, so that only its own writes meet it. "fault_writer serve" runs one
// run after another, as requested on standard input (see Serve).
#include "fault_plan.h"

#include "auto_batch_dlg.h"
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "batch_settings.h"
#include "batch_slicer_preset.h"
#include "favorites.h"
#include "file_list_handover.h"
#include "files.h"
#include "gdi_palette.h"
#include "handover_file.h"
#include "handover_launch.h"
#include "handover_record.h"
#include "main_frame.h"
#include "message.h"
#include "open_url_dlg.h"
#include "optimized_writer.h"
#include "palette_file.h"
#include "prefer_settings.h"
#include "preset_combo.h"
#include "preset_manager.h"
#include "program_dialogs.h"
#include "prompt_service.h"
#include "q32base.h"
#include "q32comm.h"
#include "recent_file_list.h"
#include "registry.h"
#include "save_journal.h"
#include "slicer_app.h"
#include "slicer_doc.h"
#include "string_table.h"
#include "temp_files.h"
#include "ui_settings.h"
#include "vo_settings.h"
#include "win_app.h"

#include <QApplication>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qpidll {
const qlm::StringTable& Strings();
}

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: fault_writer PLAN WRITER ARGS...\n"
                 "PLAN: - | kill@N,full@N,full,erofs=OPS,eacces=OPS,record=FILE (OPS: "
                 "create+open+rename)\n"
                 "WRITER: settings|presets|favorites|handover-record|batch-handover|mru|url-list\n"
                 "        |visual-open VARIANT\n"
                 "        | pal OUT VARIANT | exchange VARIANT | list PATH... | file-list PATH...\n"
                 "        | batch-preset NAME IMAGE PAGE-OPTIONS... | auto-batch OUT-FOLDER FILE...\n"
                 "        | load\n"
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
        } else if (item == "full") {
            plan->diskFull = true;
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

qlm::FaultPlan g_plan;
bool g_planOn = false;

// Installs the plan; the store is opened again, through the seam.
void ArmPlan() {
    if (!g_planOn) return;
    qlm::RegistryReset();
    qlm::InstallFaultPlan(g_plan);
}

// A store group's writer failed: its reason, 1.
int NotSaved(const char* what) {
    const int cause = qlm::RegLastCause();
    std::fprintf(stderr, "fault_writer: %s (%s)\n", what,
                 cause ? std::strerror(cause) : "the store refused");
    return 1;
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

// The address list and the proxy of the web-page dialog: three addresses
// and no proxy for "old", two and a proxy for any other variant.
int WriteUrlList(const std::string& variant) {
    std::vector<std::string> recent;
    for (int i = 1; i <= (variant == "old" ? 3 : 2); ++i)
        recent.push_back("http://" + variant + std::to_string(i) + ".example/");
    if (SaveUrlList(recent, variant != "old", "proxy." + variant + ".example",
                    std::to_string(8000 + VariantNumber(variant))))
        return 0;
    return NotSaved("the address list was not saved");
}

// The visual open dialog's settings as it saves them when it closes.
int WriteVisualOpen(const std::string& variant) {
    const bool old = variant == "old";
    qlm::vo::VoSettings settings;
    settings.layout = old ? qlm::vo::kCmdThumbnails : qlm::vo::kCmdList;
    settings.sortKey = old ? qlm::vo::kCmdBySize : qlm::vo::kCmdByDate;
    settings.order = old ? qlm::vo::kCmdAscending : qlm::vo::kCmdDescending;
    settings.thumbnailSize = old ? 48 : 96;
    settings.columnOrder = old ? std::array<int, 6>{5, 4, 3, 2, 1, 0}
                               : std::array<int, 6>{1, 0, 3, 2, 5, 4};
    for (int i = 1; i <= (old ? 3 : 2); ++i)
        settings.recentFolders.push_back("/srv/" + variant + std::to_string(i));
    if (qlm::vo::SaveSettings(qlm::ProductKey() + "\\Visual Open", settings)) return 0;
    return NotSaved("the visual open settings were not saved");
}

// The record the image browser's and the shell's extensions hand a selection
// over in, under a fixed number.
int WriteFileList(int count, char** paths) {
    const std::string list =
        qlm::FileListValue(std::vector<std::string>(paths, paths + count));
    if (!qlm::WriteFileListHandover(list, [] { return 234567u; }).empty()) return 0;
    return NotSaved("the file list was not handed over");
}

// The record the batch sheet hands the automatic batch over in, under a
// fixed number: an automatic run into a folder, with a prefix and a suffix.
int WriteBatchHandover(const std::string& variant) {
    SetDefaultBatchSettings();
    BatchStore.data.sliceRows = 1 + VariantNumber(variant) % 9;
    BatchStore.flag = kBatchAutomatic | kBatchSaveFolder | kBatchPrefix | kBatchSuffix;
    BatchStore.batchSave = "/srv/" + variant;
    BatchStore.prefix = variant + "-";
    BatchStore.suffix = "-" + variant;
    if (!qlm::WriteBatchHandover([] { return 345678u; }).empty()) return 0;
    return NotSaved("the batch was not handed over");
}

// Answers the preset name prompt; other boxes are printed.
class NamePrompt final : public qlm::IPromptService {
public:
    explicit NamePrompt(std::string name) : m_name(std::move(name)) { qlm::SetPromptService(this); }
    ~NamePrompt() override { qlm::SetPromptService(nullptr); }
    NamePrompt(const NamePrompt&) = delete;
    NamePrompt& operator=(const NamePrompt&) = delete;
    int MessageBox(const qlm::MessageBoxCall& call) override {
        std::fprintf(stderr, "[%s] %s\n", call.caption.c_str(), call.text.c_str());
        return qlm::DefaultAnswer(call.type);
    }
    std::string FileDialog(qlm::FileDialogRequest&) override { return {}; }
    bool PresetName(qlm::PresetNameRequest& request) override {
        request.name = m_name;
        request.setDefault = false;
        return true;
    }

private:
    std::string m_name;
};

// The batch sheet's hand-over of a slicing preset: the document's lines kept
// as a preset of that name, then the record written from it (the plan armed
// only then).
int WriteBatchPreset(int argc, char** argv) {
    std::unique_ptr<CQSlicerDoc> doc;
    if (const int code = lmdev::OpenPageDocument(argv[1], argc - 2, argv + 2, nullptr, &doc))
        return code;
    {
        NamePrompt prompt(argv[0]);
        if (doc->SaveSlicerPreset(nullptr, nullptr) != 1) return NotSaved("no slicing preset");
    }
    // The document's tables, which keep the preset.
    const CPresetManager* presets = GetPresetManager();
    const int id = doc->FindSlicerPreset();
    if (!presets || id == 0) return NotSaved("no slicing preset");
    ArmPlan();
    if (SaveBatchSlicerPreset(*presets, id)) return 0;
    return NotSaved("the batch slicer preset was not saved");
}

// The program as the second copy a batch sheet starts.
class BatchCopy final : public CQSlicerApp {
public:
    std::vector<std::string> args;

protected:
    std::vector<std::string> CommandLineArguments() const override { return args; }
};

// The automatic batch over the files, each written as a GIF into the
// folder: the files handed over as the batch sheet hands them, the plan
// armed, the run to its end. Prints each report row as "<file>\t<result>".
int RunAutoBatch(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char name[] = "fault_writer";
    char* qtArgv[] = {name, nullptr};
    QApplication qapp(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    qlm::engine::RegisterOptimizedWriter();
    qlm::InstallProgramDialogs();

    SetDefaultBatchSettings();
    BatchStore.flag = kBatchAutomatic | kBatchSaveFolder | 1;
    BatchStore.batchSave = argv[0];
    const std::string digits = qlm::WriteBatchHandover();
    std::string text;
    for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + "|";
    const std::string list =
        qlm::WriteHandoverFile(std::vector<BYTE>(text.begin(), text.end()), "lst");
    if (digits.empty() || list.empty()) return NotSaved("the batch was not handed over");

    ArmPlan();
    BatchCopy app;
    app.args = {"/aba", digits, "/fls", list};
    if (!app.InitInstance()) {
        std::fprintf(stderr, "fault_writer: the automatic batch did not start\n");
        return 1;
    }
    CAutoBatchDlg* dialog = nullptr;
    for (int i = 0; i < 100000; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        dialog = RunningAutoBatch();
        if (dialog && (dialog->IsEnded() || dialog->IsPaused())) break;
    }
    const bool ended = dialog && dialog->IsEnded();
    for (int row = 0; dialog && row < dialog->RowCount(); ++row)
        std::printf("%s\t%s\n", dialog->Row(row).columns[0].c_str(),
                    dialog->Row(row).columns[2].c_str());
    std::fflush(stdout);
    if (CMainFrame* frame = app.GetMainFrame()) frame->DestroyWindow();
    app.ExitInstance();
    if (ended) return 0;
    std::fprintf(stderr, "fault_writer: the automatic batch did not end\n");
    return 1;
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

// Loads every table as the program does at start, finishes the page saves
// a kill cut short and sets up the temporary root, which removes the folders
// of processes that are gone.
int LoadEverything() {
    qlm::FinishRecordedSaves();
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
    {"reg", lmdev::RunReg},         {"code", lmdev::RunCode},
};

// One run: PLAN WRITER ARGS... after the program's name.
int RunOnce(int argc, char** argv) {
    if (argc < 3) return Usage();
    if (!ParsePlan(argv[1], &g_plan, &g_planOn)) {
        std::fprintf(stderr, "fault_writer: bad plan \"%s\"\n", argv[1]);
        return Usage();
    }
    const std::string writer = argv[2];
    const std::string variant = argc > 3 ? argv[3] : "";
    if (writer == "batch-preset" && argc >= 5) return WriteBatchPreset(argc - 3, argv + 3);
    if (writer == "auto-batch" && argc >= 5) return RunAutoBatch(argc - 3, argv + 3);
    if (g_planOn) qlm::InstallFaultPlan(g_plan);
    if (writer == "load") return LoadEverything();
    if (writer == "settings" && argc == 4) return WriteSettings(variant);
    if (writer == "presets" && argc == 4) return WritePresets(variant);
    if (writer == "favorites" && argc == 4) return WriteFavorites(variant);
    if (writer == "handover-record" && argc == 4) return WriteHandoverRecord(variant);
    if (writer == "exchange" && argc == 4) return WriteExchange(variant);
    if (writer == "pal" && argc == 5) return WritePalette(argv[3], argv[4]);
    if (writer == "list" && argc >= 4) return WriteList(argc - 3, argv + 3);
    if (writer == "mru" && argc == 4) return WriteRecentFiles(variant);
    if (writer == "url-list" && argc == 4) return WriteUrlList(variant);
    if (writer == "visual-open" && argc == 4) return WriteVisualOpen(variant);
    if (writer == "file-list" && argc >= 4) return WriteFileList(argc - 3, argv + 3);
    if (writer == "batch-handover" && argc == 4) return WriteBatchHandover(variant);
    for (const CommandWriter& w : kCommandWriters)
        if (writer == w.name) return w.run(argc - 3, argv + 3);
    std::fprintf(stderr, "fault_writer: unknown writer \"%s\"\n", writer.c_str());
    return Usage();
}

// fault_writer serve: runs each request in a forked child, so that a run
// does not load the program's libraries again. A request is one line of
// words joined by tabs: NAME=VALUE for each QLM_ variable of the run's
// environment (the others are unset), "--", the file that takes the run's
// output (both streams), then PLAN WRITER ARGS... The answer is one line:
// the exit code, 128 + the signal for a run that was killed.
int Serve() {
    std::string request;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\n') {
            request += char(c);
            continue;
        }
        std::vector<std::string> words;
        for (std::size_t start = 0; start <= request.size();) {
            const std::size_t end = std::min(request.find('\t', start), request.size());
            words.push_back(request.substr(start, end - start));
            start = end + 1;
        }
        request.clear();
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<std::string> names;
            for (char** e = environ; *e; ++e)
                if (std::strncmp(*e, "QLM_", 4) == 0)
                    names.emplace_back(*e, std::strcspn(*e, "="));
            for (const std::string& name : names) unsetenv(name.c_str());
            std::size_t at = 0;
            for (; at < words.size() && words[at] != "--"; ++at) {
                const std::size_t eq = words[at].find('=');
                if (eq != std::string::npos)
                    setenv(words[at].substr(0, eq).c_str(), words[at].c_str() + eq + 1, 1);
            }
            if (at + 1 >= words.size()) _exit(2);
            const int out = open(words[at + 1].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (out < 0 || in < 0) _exit(2);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            std::vector<char*> argv{const_cast<char*>("fault_writer")};
            for (std::size_t i = at + 2; i < words.size(); ++i) argv.push_back(words[i].data());
            argv.push_back(nullptr);
            std::exit(RunOnce(int(argv.size() - 1), argv.data()));
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) status = 0xff00;
        std::printf("%d\n", WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qlm::SetUpProcessMemory();
    qlm::SetInterruptedSavesRecord(qlm::kProductKey);
    if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return Serve();
    return RunOnce(argc, argv);
}
