// Names from outside input never reach outside their folder. Every entry
// point that takes one is driven with the same table of hostile names; a
// sentinel tree around the intended folder (files, links, modes) is the same
// before and after, and what is refused is refused with the owner's message.
#include "../hostile_http/raw_http_server.h"
#include "../hostile_http/scripted_fetch_ui.h"
#include "app_test_support.h"
#include "batch_settings.h"
#include "cell.h"
#include "cell_image_source.h"
#include "doc_command_host.h"
#include "favorites.h"
#include "files.h"
#include "launch_mode.h"
#include "page_controls.h"
#include "preset_manager.h"
#include "q32comm.h"
#include "q32file.h"
#include "registry.h"
#include "rollover_state.h"
#include "slice_data_file.h"
#include "slicer_app.h"
#include "temp_files.h"
#include "url_fetch.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qlm::test::DocCommandTest;
using qlm::test::ReadFileBytes;
using qlm::test::WriteFileBytes;

struct Hostile {
    const char* what;
    std::string name;
};

// "link" names a link inside the intended folder that points outside it.
const std::vector<Hostile>& HostileNames() {
    static const std::vector<Hostile> names = {
        {"parent", "../../x"},
        {"absolute", "/etc/x"},
        {"inner parent", "a/../../b"},
        {"backslash parent", "..\\x"},
        {"encoded parent", "%2e%2e%2fx"},
        {"list separator", "a|../b"},
        {"NUL", std::string("a\0/../../x", 10)},
        {"control character", "\x1b../x"},
        {"300 bytes", std::string(300, 'n')},
        {"link", "link"},
    };
    return names;
}

using Tree = std::map<std::string, std::string>;

// Every entry below root with its mode and its bytes or link target; the
// skipped folders are left out.
Tree Snapshot(const fs::path& root, const std::vector<fs::path>& skipped) {
    Tree tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const fs::path& path = it->path();
        bool skip = false;
        for (const fs::path& s : skipped) skip = skip || path == s;
        if (skip) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        std::string entry = std::to_string(st.st_mode) + ":";
        if (S_ISLNK(st.st_mode)) entry += "link " + fs::read_symlink(path, ec).string();
        else if (S_ISREG(st.st_mode)) entry += ReadFileBytes(path.string());
        tree[path.string()] = entry;
    }
    return tree;
}

// The intended folder and a sentinel tree around it: a file wherever a
// hostile name would land when taken as a path, a file and a folder that the
// links inside the intended folder point to.
class Sentinels {
public:
    Sentinels(const std::string& top, const std::string& folder, std::vector<fs::path> skipped)
        : m_top(top), m_folder(folder), m_skipped(std::move(skipped)) {
        m_skipped.push_back(m_folder);
        fs::create_directories(m_folder);
        const fs::path outside = fs::path(m_top) / "outside";
        fs::create_directories(outside / "folder");
        WriteFileBytes((outside / "file").string(), "sentinel");
        WriteFileBytes((outside / "folder" / "kept").string(), "sentinel");
        fs::permissions(outside / "file", fs::perms(0640));
        fs::create_symlink(outside / "file", m_folder / "link");
        fs::create_symlink(outside / "folder", m_folder / "linkdir");
        for (const Hostile& h : HostileNames()) Plant(h.name);
        // Where the encoded and the backslash forms would land, decoded.
        Plant("../x");
        m_before = Snapshot(m_top, m_skipped);
        m_etcBefore = fs::exists("/etc/x");
    }
    // A file at the place the name reaches, when that is outside the folder
    // but inside the test's own tree.
    void Plant(const std::string& name) {
        const std::string cut = name.substr(0, name.find('\0'));
        const fs::path target = (m_folder / cut).lexically_normal();
        const std::string t = target.string();
        if (t.rfind(m_top, 0) != 0 || t.rfind(m_folder.string(), 0) == 0) return;
        fs::create_directories(target.parent_path());
        if (!fs::exists(target)) WriteFileBytes(t, "sentinel " + cut);
        m_planted.push_back(t);
    }
    void ExpectUnchanged(const std::string& what) const {
        EXPECT_EQ(Snapshot(m_top, m_skipped), m_before) << what;
        EXPECT_EQ(fs::exists("/etc/x"), m_etcBefore) << what;
        EXPECT_EQ(ReadFileBytes(m_top + "/outside/file"), "sentinel") << what;
        for (const std::string& planted : m_planted)
            EXPECT_EQ(ReadFileBytes(planted).rfind("sentinel", 0), 0u) << what << ": " << planted;
    }
    const fs::path& Folder() const { return m_folder; }
    std::string In(const std::string& name) const { return m_folder.string() + "/" + name; }

private:
    std::string m_top;
    fs::path m_folder;
    std::vector<fs::path> m_skipped;
    std::vector<std::string> m_planted;
    Tree m_before;
    bool m_etcBefore = false;
};

// Hand-over records, list files and command lines name files to delete:
// only regular files of the hand-over place go, never what a name reaches
// through parents, links or another folder.
TEST(PathEscape, DeletedHandoverFilesStayInTheHandoverPlace) {
    qlm::test::App();
    qlm::test::ScopedTestEnv env;
    const std::string place = qlm::HandoverTempDir();
    ASSERT_FALSE(place.empty());
    Sentinels sentinels(env.Folder(), place, {env.RegistryDir(), env.TempDir()});

    for (const Hostile& h : HostileNames())
        EXPECT_FALSE(qlm::DeleteHandoverFile(sentinels.In(h.name))) << h.what;
    sentinels.ExpectUnchanged("DeleteHandoverFile");

    // The editor plug-in batch's list, deleted when the program ends.
    qlm::test::TestSlicerApp app;
    std::string list;
    for (const Hostile& h : HostileNames()) list += sentinels.In(h.name) + "|";
    const std::string own = sentinels.In("own.img");
    ASSERT_TRUE(WriteFileBytes(own, "exchange"));
    app.m_listedFiles = list + own + "|";
    LaunchMode = kLaunchPluginBatch;
    app.ExitInstance();
    LaunchMode = kLaunchPlain;
    sentinels.ExpectUnchanged("the plug-in batch list");
    EXPECT_FALSE(fs::exists(own));
}

// Only the "over" rollover event enabled, for the object's life.
class OverEventOnly {
public:
    OverEventOnly() {
        for (int e = 0; e < kRolloverEventCount; ++e) {
            m_enabled[e] = qlm::RolloverEventEnabled(e);
            qlm::SetRolloverEventEnabled(e, e == kRolloverOver ? 1 : 0);
        }
    }
    ~OverEventOnly() {
        for (int e = 0; e < kRolloverEventCount; ++e) qlm::SetRolloverEventEnabled(e, m_enabled[e]);
    }
    OverEventOnly(const OverEventOnly&) = delete;
    OverEventOnly& operator=(const OverEventOnly&) = delete;

private:
    int m_enabled[kRolloverEventCount] = {};
};

class PagePathEscape : public DocCommandTest {
protected:
    void SetUp() override {
        DocCommandTest::SetUp();
        m_imageFolder = PreferWebImageFolder;
        m_audioFolder = PreferWebAudioFolder;
        m_flags = PreferFlags;
        m_batch = BatchStore;
        PreferFlags &= ~(kPreferImageSubfolder | kPreferAudioSubfolder | kPreferLayers);
        LaunchMode = kLaunchPlain;
        qlm::test::App();
        Png("image.png", 80, 30);
        // The sources of swap images and sounds, one named as a name from
        // elsewhere may be ("..\\" is a plain name here).
        fs::create_directories(env.WorkDir() + "/src");
        swapImage = Png("src/..\\swap.png", 40, 30);
        sound = env.WorkDir() + "/src/..\\ding.wav";
        WriteFileBytes(sound, "RIFF sound");
        sentinels = std::make_unique<Sentinels>(env.Folder(), env.WorkDir() + "/w1/w2/target",
                                                std::vector<fs::path>{env.RegistryDir(),
                                                                      env.TempDir()});
    }
    void TearDown() override {
        PreferWebImageFolder = m_imageFolder;
        PreferWebAudioFolder = m_audioFolder;
        PreferFlags = m_flags;
        BatchStore = m_batch;
        LaunchMode = kLaunchPlain;
        DocCommandTest::TearDown();
    }
    // Two GIF cells, the document named after the page in the intended folder.
    void Make(CQSlicerDoc& doc) {
        Open(doc, 80, 30);
        ASSERT_TRUE(doc.GetLines()->AddSegment(40, 0, 30, TRUE));
        ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
        for (int i = 0; i < doc.GetCellCount(); ++i) doc.GetCell(i)->Opti().format = 1;
        doc.SetPathName(sentinels->In("page.htm"));
    }
    // Two cells in the JavaScript mode, named after the page in the intended
    // folder; with swap, the first one's "over" state shows the swap image
    // in the second and plays the sound.
    void MakeRollover(CQSlicerDoc& doc, bool swap) {
        ASSERT_TRUE(qlm::test::MakeBlankGrid(doc, 200, 100, 1, 2, kWorkModeJavaScript));
        doc.SetPathName(sentinels->In("page.png"));
        doc.SetMultiCellRollover(FALSE);
        doc.ResetRolloverTargets(TRUE);
        if (!swap) return;
        CRolloverState& over = doc.GetCell(0)->Java().Entry(kRolloverOver);
        over.SetSoundPath(sound);
        over.m_soundFlag = 1;
        auto source = std::make_unique<CCellImageSource>();
        ASSERT_TRUE(source->LoadFile(swapImage.c_str()));
        source->SetTargetSize(100, 100);
        source->GetSettings()->format = 1;
        over.SetTargetFlag(1, 1);
        ASSERT_TRUE(over.SetTargetImage(1, std::move(source)));
    }
    BOOL SavePage(CQSlicerDoc& doc) {
        prompts.boxes.clear();
        return doc.SaveHtml(sentinels->In("page.htm").c_str(), kHtmlPage, FALSE);
    }
    // The page's refusal: the build failed, a cell image could not be copied.
    void ExpectRefused(BOOL saved, const std::string& what) {
        EXPECT_FALSE(saved) << what;
        ASSERT_EQ(prompts.boxes.size(), 1u) << what;
        EXPECT_EQ(prompts.boxes[0].text, "生成 HTML 代码失败。") << what;
        EXPECT_EQ(c32GetDLLErrInfo().id, 20045u) << what;
    }

    std::unique_ptr<Sentinels> sentinels;
    std::string swapImage;
    std::string sound;

private:
    std::string m_imageFolder;
    std::string m_audioFolder;
    DWORD m_flags = 0;
    BatchValues m_batch;
};

// A cell's output name (typed, or read from a slice table) is a plain name.
TEST_F(PagePathEscape, CellOutputNames) {
    fs::create_symlink(env.Folder() + "/outside/file", sentinels->In("link.gif"));
    for (const Hostile& h : HostileNames()) {
        CQSlicerDoc doc;
        Make(doc);
        const UINT refused = doc.RenameCell(0, h.name);
        const bool plain = h.name.find_first_of("/\\") == std::string::npos;
        EXPECT_EQ(refused, plain ? 0u : 61309u) << h.what;
        SavePage(doc);
        sentinels->ExpectUnchanged(h.what);
    }
}

// The images sub-folder of the preferences stays below the page's folder.
TEST_F(PagePathEscape, ImageSubfolders) {
    PreferFlags |= kPreferImageSubfolder;
    for (const Hostile& h : HostileNames()) {
        PreferWebImageFolder = h.name == "link" ? std::string("linkdir") : h.name;
        CQSlicerDoc doc;
        Make(doc);
        const bool refused =
            !qlm::IsSafeSubfolder(PreferWebImageFolder, sentinels->Folder().string());
        const BOOL saved = SavePage(doc);
        sentinels->ExpectUnchanged(h.what);
        if (refused) ExpectRefused(saved, h.what);
    }
}

// Swap images and sounds of rollovers are copied into the image and sound
// sub-folders under their own titles: neither leads out of the page's folder.
TEST_F(PagePathEscape, SwapAndSoundCopies) {
    PreferFlags |= kPreferImageSubfolder | kPreferAudioSubfolder;
    const OverEventOnly events;
    for (const Hostile& h : HostileNames()) {
        const std::string sub = h.name == "link" ? std::string("linkdir") : h.name;
        PreferWebImageFolder = sub;
        PreferWebAudioFolder = sub;
        CQSlicerDoc doc;
        MakeRollover(doc, true);
        const std::string page = sentinels->In("page.htm");
        std::string lines;
        BOOL rollover = TRUE;
        const qlm::test::ScopedKeptMessages kept;
        for (int i = 0; i < doc.GetCellCount(); ++i)
            doc.PrepareRolloverOutput(i, kHtmlPage, page.c_str(), &lines, &rollover);
        sentinels->ExpectUnchanged(h.what);
    }
}

// The automatic batch names each cell image with the prefix, the suffix
// and the preset's name: they never make a path.
TEST_F(PagePathEscape, BatchOutputNaming) {
    CPresetManager* previous = GetPresetManager();
    CPresetManager presets;
    presets.Load();
    SetPresetManager(&presets);
    QComboBox box;
    qlm::panels::ComboPresets combo(&box);
    presets.FillJpegCombo(&combo, 9471);
    LaunchMode = kLaunchAutoBatch;
    int quality = 11;
    for (const Hostile& h : HostileNames()) {
        const JpegOptions options{0, 1, 2, 1, BYTE(quality), BYTE(quality)};
        ++quality;
        prompts.presetNameAnswers.push_back(qlm::test::ScriptedPrompts::PresetNameAnswer{h.name});
        presets.SaveJpegPreset(nullptr, &combo, options);
        BatchStore.flag = kBatchPrefix | kBatchSuffix;
        BatchStore.prefix = h.name + "$[Name]";
        BatchStore.suffix = h.name;
        CQSlicerDoc doc;
        Make(doc);
        for (int i = 0; i < doc.GetCellCount(); ++i) {
            doc.GetCell(i)->Opti().format = 0;
            doc.GetCell(i)->Opti().jpegOptions = options;
        }
        const std::string planned = sentinels->In("page-1x1.jpg");
        const std::string made = qlm::MakeBatchOutputPath(planned, doc.GetCell(0)->Opti());
        EXPECT_EQ(GetFolderPart(made, TRUE), sentinels->Folder().string()) << h.what;
        SavePage(doc);
        sentinels->ExpectUnchanged(h.what);
    }
    SetPresetManager(previous);
}

// A host whose favourites box has one favourite selected.
class FavouriteHost final : public qlm::test::CommandDocHost {
public:
    std::string folder;
    int FavoritesBoxCount() override { return 3; }
    BOOL GetSelectedFavoriteFolder(std::string* out) override {
        *out = folder;
        return folder.empty() ? FALSE : TRUE;
    }
};

// A stored favourite names a folder to save into; one that is no whole path
// would lead wherever the current folder is. It is not loaded, and a save
// into it is refused with the favourites folder's message.
TEST_F(PagePathEscape, FavouriteFolders) {
    FavouriteHost favourites;
    const ScopedDocHost installed{&favourites};
    const fs::path cwd = fs::current_path();
    fs::current_path(sentinels->Folder());
    for (const Hostile& h : HostileNames()) {
        HKEY key = CreateProductKey("Favorite", TRUE);
        ASSERT_NE(key, nullptr);
        qlm::RegWriteDword(key, "Number", 1);
        const std::string value = "favourite" + std::string(1, '\0') + h.name + std::string(2, '\0');
        RegSetValueEx(key, "Folder1", REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                      DWORD(value.size()));
        RegCloseKey(key);
        for (const FavoriteItem& item : LoadFavorites())
            EXPECT_EQ(item.folder.front(), '/') << h.what << ": " << item.folder;

        CQSlicerDoc doc;
        Open(doc, 80, 30); // the fixture's image, written again alike
        doc.SetPathName(env.WorkDir() + "/photo.gif");
        favourites.folder = h.name;
        prompts.boxes.clear();
        doc.OnFileSaveToFavorites();
        sentinels->ExpectUnchanged(h.what);
        ASSERT_EQ(prompts.boxes.size(), 1u) << h.what;
        const char* missing = qlm::LoadOwnString(61230);
        ASSERT_NE(missing, nullptr);
        EXPECT_EQ(prompts.boxes[0].text, missing) << h.what;
    }
    fs::current_path(cwd);
}

// The paths that slice-table and rollover files store (external and
// background images, swap images, sounds) are read as sources only: the
// page copies what it needs under its own names inside its folders.
TEST_F(PagePathEscape, PathsStoredInDataFiles) {
    PreferFlags |= kPreferImageSubfolder | kPreferAudioSubfolder;
    PreferWebImageFolder = "images";
    PreferWebAudioFolder = "sounds";
    const OverEventOnly events;
    // A relative stored path is taken from the current folder.
    const fs::path cwd = fs::current_path();
    fs::current_path(sentinels->Folder());
    // The files themselves lie outside the watched tree.
    fs::create_directories(env.TempDir());
    const std::string qvs = env.TempDir() + "/table.qvs";
    const std::string qvj = env.TempDir() + "/roll.qvj";
    for (const Hostile& h : HostileNames()) {
        // The document's own rollover file, every stored path then replaced.
        CQSlicerDoc source;
        MakeRollover(source, true);
        ASSERT_TRUE(source.ExportRolloverData(qvj.c_str()));
        qlm::RolloverFileContents contents;
        ASSERT_TRUE(qlm::ReadRolloverFile(qvj, &contents));
        std::vector<SliceCellRecord> cells;
        for (RolloverCellRecord& r : contents.records) {
            for (RolloverEventBlock& e : r.events) {
                qlm::SetRecordText(e.statePath, h.name);
                qlm::SetRecordText(e.soundPath, h.name);
            }
            r.kind = kCellExternalImage;
            qlm::SetRecordText(r.externalPath, h.name);
            r.backgroundKind = 2;
            qlm::SetRecordText(r.backgroundPath, h.name);
            cells.push_back(qlm::CellPartOf(r));
        }
        for (RolloverTargetRecord& t : contents.targets) qlm::SetRecordText(t.imagePath, h.name);
        ASSERT_TRUE(qlm::WriteRolloverFile(qvj, *source.GetLines(), contents.records,
                                           contents.selector, contents.enables, contents.targets));
        ASSERT_TRUE(qlm::WriteSliceFile(qvs, *source.GetLines(), &cells));

        for (const std::string& file : {qvs, qvj}) {
            CQSlicerDoc doc;
            MakeRollover(doc, false);
            const qlm::test::ScopedKeptMessages kept;
            if (file == qvs) doc.ImportSliceTable(file.c_str(), FALSE);
            else doc.ImportRolloverData(file.c_str());
            SavePage(doc);
            sentinels->ExpectUnchanged(h.what + std::string(" in ") + file);
        }
    }
    fs::current_path(cwd);
}

// Replaces every record of size bytes in the values "<prefix>N" of the key
// below the product key by what change makes of it.
template <class Record, class Change>
void ChangeStoredRecords(const std::string& key, const char* prefix, Change change) {
    HKEY k = OpenProductKey(key.c_str(), TRUE);
    ASSERT_NE(k, nullptr) << key;
    for (int i = 0;; ++i) {
        const std::string name = prefix + std::to_string(i);
        std::vector<BYTE> bytes;
        if (!qlm::RegReadBinary(k, name.c_str(), &bytes)) break;
        ASSERT_EQ(bytes.size(), sizeof(Record)) << name;
        Record record;
        std::memcpy(&record, bytes.data(), sizeof record);
        change(record);
        ASSERT_TRUE(qlm::RegWriteBinary(k, name.c_str(), &record, DWORD(sizeof record)));
    }
    RegCloseKey(k);
}

// The slicing and JavaScript presets keep the same paths in the store: read
// as sources only, whatever they hold.
TEST_F(PagePathEscape, PathsStoredInPresets) {
    PreferFlags |= kPreferImageSubfolder | kPreferAudioSubfolder;
    PreferWebImageFolder = "images";
    PreferWebAudioFolder = "sounds";
    const OverEventOnly events;
    CPresetManager* previous = GetPresetManager();
    int slicer = 0, script = 0;
    {
        CPresetManager presets;
        presets.Load();
        SetPresetManager(&presets);
        CQSlicerDoc source;
        MakeRollover(source, true);
        prompts.presetNameAnswers.push_back(qlm::test::ScriptedPrompts::PresetNameAnswer{"cells"});
        ASSERT_EQ(source.SaveSlicerPreset(nullptr, nullptr), 1);
        prompts.presetNameAnswers.push_back(qlm::test::ScriptedPrompts::PresetNameAnswer{"roll"});
        ASSERT_EQ(source.SaveJavaScriptPreset(nullptr, nullptr), 1);
        slicer = source.FindSlicerPreset();
        script = source.FindJavaScriptPreset();
        ASSERT_TRUE(presets.Save());
        SetPresetManager(previous);
    }
    ASSERT_GT(slicer, 0);
    ASSERT_GT(script, 0);
    const fs::path cwd = fs::current_path();
    fs::current_path(sentinels->Folder());
    for (const Hostile& h : HostileNames()) {
        const auto cell = [&h](auto& r) {
            r.kind = kCellExternalImage;
            qlm::SetRecordText(r.externalPath, h.name);
            r.backgroundKind = 2;
            qlm::SetRecordText(r.backgroundPath, h.name);
        };
        ChangeStoredRecords<SliceCellRecord>("Slicer Presets\\Slice" + std::to_string(slicer),
                                             "Slice Option", cell);
        ChangeStoredRecords<RolloverCellRecord>(
            "JavaScript Presets\\Slice" + std::to_string(script), "Slice Option",
            [&](RolloverCellRecord& r) {
                cell(r);
                for (RolloverEventBlock& e : r.events) {
                    qlm::SetRecordText(e.statePath, h.name);
                    qlm::SetRecordText(e.soundPath, h.name);
                }
            });
        ChangeStoredRecords<RolloverTargetRecord>(
            "JavaScript Presets\\JavaScript Option" + std::to_string(script), "RData",
            [&h](RolloverTargetRecord& t) { qlm::SetRecordText(t.imagePath, h.name); });

        CPresetManager presets;
        presets.Load();
        SetPresetManager(&presets);
        for (const bool rollover : {false, true}) {
            CQSlicerDoc doc;
            MakeRollover(doc, false);
            const qlm::test::ScopedKeptMessages kept;
            if (rollover) doc.ApplyJavaScriptPreset(script);
            else doc.ApplySlicerPreset(slicer);
            SavePage(doc);
            sentinels->ExpectUnchanged(h.what + std::string(rollover ? " (JavaScript)" : ""));
        }
        SetPresetManager(previous);
    }
    fs::current_path(cwd);
}

// q32File loads the plug-ins that lie in its folder; a link there that
// points elsewhere is not loaded.
TEST(PathEscape, PlugInFolderLoadsNothingThroughALink) {
    qlm::test::ScopedTestEnv env;
    const std::string folder = env.WorkDir() + "/modules";
    fs::create_directories(folder);
    fs::create_symlink(std::string(QLM_BIN_DIR) + "/Q32ANI.fio", folder + "/Q32ANI.fio");
    qfFileSetModuleFolder(folder);
    for (int f = 1; f <= qfFileGetFileFmtNum(); ++f)
        EXPECT_EQ(qfFileGetFormatModule(f), "q32File") << f;
}

// The images a hostile page names land in the run folder under plain names,
// however the page spells them; the run folder's naming keeps every name
// inside it, a link planted in it included.
TEST(PathEscape, UrlDownloadNamesStayInTheRunFolder) {
    qlm::test::App();
    qlm::test::ScopedTestEnv env;
    qlm::TempRootReset();
    const std::string place = qlm::SharedTempDir("QLMP30");
    ASSERT_FALSE(place.empty());
    Sentinels sentinels(env.Folder(), place, {env.RegistryDir()});
    auto expectInside = [&](const std::string& path, const std::string& what) {
        const fs::path folder = fs::path(path).parent_path();
        EXPECT_EQ(folder.parent_path(), fs::path(place)) << what << ": " << path;
        EXPECT_EQ(folder.filename().string().rfind("run-", 0), 0u) << what << ": " << path;
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << what << ": " << path;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << what << ": " << path;
    };
    {
        qlm::url::DownloadFolder folder;
        ASSERT_TRUE(folder.Ensure());
        fs::create_symlink(env.Folder() + "/outside/file", folder.Path() + "/link");
        for (const Hostile& h : HostileNames()) {
            std::string path;
            const int fd = folder.Create(h.name, &path);
            ASSERT_GE(fd, 0) << h.what;
            EXPECT_EQ(write(fd, "image", 5), 5) << h.what;
            close(fd);
            expectInside(path, h.what);
        }
        sentinels.ExpectUnchanged("the run folder's names");
    }

    qlm::test::ScriptedFetchUi ui;
    qlm::test::RawHttpServer server;
    std::string page;
    for (const Hostile& h : HostileNames()) page += "<img src=\"" + h.name + ".gif\">\n";
    server.handler = [&page](const std::string& target, const QByteArray&) {
        const QByteArray body = target == "/d/page.htm" ? QByteArray::fromStdString(page) : "GIF89a";
        return qlm::test::RawAnswer{"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                                   QByteArray::number(body.size()) + "\r\n\r\n" + body};
    };
    qlm::url::FetchRequest request;
    request.address = server.Base() + "/d/page.htm";
    const qlm::url::FetchOutcome outcome = qlm::url::FetchHttp(request, ui);
    EXPECT_GT(server.targets.size(), 5u);
    std::size_t from = 0;
    int files = 0;
    for (std::size_t bar; (bar = outcome.files.find('|', from)) != std::string::npos; from = bar + 1) {
        expectInside(outcome.files.substr(from, bar - from), "a page's image");
        ++files;
    }
    EXPECT_EQ(std::size_t(files), server.targets.size() - 1);
    sentinels.ExpectUnchanged("a hostile page's images");
}

} // namespace
