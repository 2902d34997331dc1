// The document's life: start values, new, open, save, the page's folders,
// emptying and the open and save error reports.
#include "archive.h"
#include "batch_settings.h"
#include "doc_test_support.h"
#include "file_exception.h"
#include "files.h"
#include "launch_mode.h"
#include "message.h"
#include "prefer_settings.h"
#include "preset_manager.h"
#include "rollover_state.h"
#include "scripted_prompts.h"
#include "temp_files.h"
#include "test_env.h"
#include "ui_settings.h"
#include "win_app.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using qlm::test::RecordingDocHost;

// A 2 x 2 GIF with two frames (pixels 1 0 / 1 0 of a black-white table).
std::string TwoFrameGif() {
    const std::string screen("GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    const std::string frame("\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02\x0c\x5c\x00", 15);
    return screen + frame + frame + ";";
}

bool WritePng(const std::string& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(10, 120, 200));
    return image.save(QString::fromStdString(path), "PNG");
}

// Records the window title the saves leave.
class SavingHost : public RecordingDocHost {
public:
    std::vector<std::string> titles;

    void SyncPropertyBar() override { calls.push_back("SyncPropertyBar"); }
    void SetMainWindowText(const std::string& text) override { titles.push_back(text); }
};

class DocCore : public ::testing::Test {
protected:
    void SetUp() override {
        m_imageFolder = PreferWebImageFolder;
        m_audioFolder = PreferWebAudioFolder;
        m_batchFlag = BatchStore.flag;
        m_urlFlag = UrlBatchStore.flag;
        PreferFlags &= ~(kPreferDetectSettings | kPreferImageSubfolder | kPreferAudioSubfolder);
        LaunchMode = kLaunchPlain;
        BatchStore.flag = 0;
        UrlBatchStore.flag = 0;
        MessageBoxesOn = 1;
        fs::create_directories(env.WorkDir());
    }
    void TearDown() override {
        PreferWebImageFolder = m_imageFolder;
        PreferWebAudioFolder = m_audioFolder;
        BatchStore.flag = m_batchFlag;
        UrlBatchStore.flag = m_urlFlag;
        LaunchMode = kLaunchPlain;
    }

    std::string Work(const std::string& name) const { return env.WorkDir() + "/" + name; }
    std::string MakePng(const std::string& name, int width = 40, int height = 30) {
        const std::string path = Work(name);
        EXPECT_TRUE(WritePng(path, width, height));
        return path;
    }

    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;

private:
    std::string m_imageFolder, m_audioFolder;
    BatchFlag m_batchFlag = 0;
    UrlBatchFlag m_urlFlag = 0;
    qlm::test::ScopedDefaultPreferences m_preferences;
};

// The rollover flags follow the preferences: only the event 1 (a click)
// shows rollovers, and the multiple-cells mode (lowest byte 0) means all
// cells.
TEST_F(DocCore, StartValuesFollowThePreferences) {
    for (int event = 0; event < 4; ++event) {
        for (int mode : {0, 1, 0x100}) {
            PreferSettings.rolloverEvent = event;
            PreferSettings.rolloverMode = mode;
            PreferSettings.undoLevels = 7;
            CQSlicerDoc doc;
            SCOPED_TRACE("event " + std::to_string(event) + " mode " + std::to_string(mode));
            EXPECT_EQ(doc.IsShowRollover(), event == 1 ? TRUE : FALSE);
            EXPECT_EQ(doc.GetMultiCellRollover(), (mode & 0xFF) == 0 ? 1 : 0);
            EXPECT_EQ(doc.UndoManager().GetLimit(), 7);
        }
    }
    CQSlicerDoc doc;
    EXPECT_EQ(doc.GetWorkMode(), kWorkModeNoImage);
    EXPECT_EQ(doc.GetCurrentFrame(), -1);
    EXPECT_EQ(doc.GetCurrentCell(), -1);
    EXPECT_EQ(doc.GetCurrentTool(), 32789);
    EXPECT_EQ(doc.GetSlicerZoom(), 1);
    EXPECT_EQ(doc.GetOptimizerZoom(), 1);
    EXPECT_EQ(doc.GetSourceFileSize(), -1);
    EXPECT_EQ(doc.TableBackground().m_enabled, 0);
    EXPECT_EQ(doc.TableBackground().GetColor(), 0xFFFFFFu);
    EXPECT_EQ(CQSlicerDoc::GetActive(), &doc);
}

// An opened image is one cell over the whole image in the work mode the
// preference gives for the launch mode; the page is not written yet, so the
// document is modified.
TEST_F(DocCore, OpenGivesOneCellInThePreferredWorkMode) {
    const std::string path = MakePng("photo.png");
    DWORD size = 0;
    ASSERT_TRUE(FileExists(path, &size));
    PreferSettings.plainStartWorkMode = 2;
    PreferSettings.hostedStartWorkMode = 3;
    struct Case {
        int launchMode;
        int workMode;
    };
    for (const Case c : {Case{kLaunchPlain, 2}, Case{kLaunchContextMenu, 3}}) {
        LaunchMode = c.launchMode;
        RecordingDocHost host;
        ScopedDocHost scoped(&host);
        CQSlicerDoc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        qlm::SetRolloverScopeCode(kRolloverScopeAll);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_TRUE(doc.HasImage());
        EXPECT_EQ(doc.GetWorkMode(), c.workMode);
        ASSERT_EQ(doc.GetCellCount(), 1);
        const RECT rect = doc.GetCell(0)->GetRect();
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, 40);
        EXPECT_EQ(rect.bottom, 30);
        EXPECT_EQ(doc.GetCurrentCell(), 0);
        EXPECT_EQ(doc.GetCurrentFrame(), 0);
        EXPECT_TRUE(doc.IsModified());
        EXPECT_EQ(doc.GetTitle(), "photo.png");
        EXPECT_EQ(doc.GetPathName(), path);
        EXPECT_EQ(doc.GetSourcePath(), path);
        EXPECT_EQ(doc.GetSourceFileSize(), int(size));
        EXPECT_EQ(qlm::RolloverScopeCode(), kRolloverScopeNone);
        EXPECT_TRUE(prompts.boxes.empty());
        // The tabs come before the mode is chosen.
        const auto tabs = std::find(host.calls.begin(), host.calls.end(), "ShowModeTabs 1");
        const auto mode = std::find(host.calls.begin(), host.calls.end(),
                                    "SetWorkMode " + std::to_string(c.workMode));
        EXPECT_TRUE(tabs < mode && mode != host.calls.end());
    }
}

// A file that cannot be read is the class library's failure and leaves the
// document as it was; one that is no image shows 20004 and leaves an empty
// document that opens the next image.
TEST_F(DocCore, FailedOpensReportAndLeaveAUsableDocument) {
    const std::string good = MakePng("good.png");
    const std::string broken = Work("broken.png");
    ASSERT_TRUE(qlm::test::WriteFileBytes(broken, "not really a PNG"));
    const std::string missing = Work("missing.png");

    CQSlicerDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_TRUE(doc.OnOpenDocument(good));
    EXPECT_FALSE(doc.OnOpenDocument(missing));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "找不到文件“" + missing + "”。");
    EXPECT_TRUE(doc.HasImage());
    EXPECT_EQ(doc.GetCellCount(), 1);

    prompts.boxes.clear();
    EXPECT_FALSE(doc.OnOpenDocument(broken));
    // The cause comes in the box, or in a second one when none can carry both.
    ASSERT_GE(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "不能打开此图像文件: " + broken);
    const std::string cause =
        prompts.boxes.size() == 2 ? prompts.boxes[1].text : prompts.boxes[0].detail;
    EXPECT_EQ(cause, "此文件不是图像，或其格式不被支持。");
    EXPECT_FALSE(doc.HasImage());
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetCellCount(), 0);
    EXPECT_EQ(doc.GetCurrentCell(), -1);
    EXPECT_EQ(doc.GetSourcePath(), "");

    prompts.boxes.clear();
    EXPECT_TRUE(doc.OnOpenDocument(good));
    EXPECT_EQ(doc.GetCellCount(), 1);
    EXPECT_TRUE(prompts.boxes.empty());
}

// The batch runs that detect settings give every cell the source's format
// with the default presets; a plain start with the preference keeps the
// option blocks; otherwise the cells keep their defaults.
TEST_F(DocCore, LaunchModeChoosesTheCellOutputFormat) {
    CPresetManager presets;
    ASSERT_TRUE(presets.Load());
    CPresetManager* previous = GetPresetManager();
    SetPresetManager(&presets);
    const std::string gif = Work("anim.gif");
    ASSERT_TRUE(qlm::test::WriteFileBytes(gif, TwoFrameGif()));
    PreferSettings.defaultFormat = 0;
    PreferSettings.defaultGifPreset = 9313;
    GifOptions presetBlock{};
    const int presetId = presets.GetGifOptions(9313, &presetBlock);

    // The defaults of a new cell, from a plain start without detection.
    CQSlicerDoc plain;
    ASSERT_TRUE(plain.OnOpenDocument(gif));
    ASSERT_EQ(plain.GetFrameCount(), 2);
    CCellOpti defaults;
    defaults.CopyFrom(&plain.GetCell(0)->Opti());
    ASSERT_EQ(defaults.format, 0);

    enum Expect { kDefaults, kPresets, kKeep };
    struct Case {
        int launchMode;
        DWORD batchFlag, urlFlag, preferFlags;
        Expect expect;
    };
    const Case cases[] = {
        {kLaunchAutoBatch, kBatchDetectSettings, 0, 0, kPresets},
        {kLaunchBatch, kBatchDetectSettings, 0, kPreferDetectSettings, kPresets},
        {kLaunchAutoBatch, 0, 0, kPreferDetectSettings, kDefaults},
        {kLaunchAutoUrlBatch, 0, kUrlBatchDetectSettings, 0, kPresets},
        {kLaunchUrlBatch, kBatchDetectSettings, 0, 0, kDefaults},
        {kLaunchPlain, kBatchDetectSettings, kUrlBatchDetectSettings, kPreferDetectSettings, kKeep},
        {kLaunchContextMenu, 0, 0, kPreferDetectSettings, kKeep},
        {kLaunchPlain, 0, 0, 0, kDefaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("launch mode " + std::to_string(c.launchMode));
        LaunchMode = c.launchMode;
        BatchStore.flag = c.batchFlag;
        UrlBatchStore.flag = c.urlFlag;
        PreferFlags = (PreferFlags & ~kPreferDetectSettings) | c.preferFlags;
        CQSlicerDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(gif));
        const CCellOpti& opti = doc.GetCell(0)->Opti();
        switch (c.expect) {
        case kDefaults:
            EXPECT_EQ(opti.format, defaults.format);
            EXPECT_EQ(opti.gifPresetId, defaults.gifPresetId);
            break;
        case kPresets:
            EXPECT_EQ(opti.format, 1);
            EXPECT_EQ(opti.gifPresetId, presetId);
            EXPECT_EQ(std::memcmp(&opti.gifOptions, &presetBlock, sizeof presetBlock), 0);
            break;
        case kKeep:
            EXPECT_EQ(opti.format, 1);
            EXPECT_EQ(opti.gifPresetId, defaults.gifPresetId);
            EXPECT_EQ(std::memcmp(&opti.gifOptions, &defaults.gifOptions, sizeof presetBlock), 0);
            break;
        }
    }
    SetPresetManager(previous);
}

// The page's folder must exist; the image and sound sub-folders are made
// when asked for, and one that cannot be made sends those files beside the
// page for the rest of the run.
TEST_F(DocCore, PrepareSaveFoldersChecksAndMakesTheSubFolders) {
    CQSlicerDoc doc;
    const std::string page = Work("page.htm");
    EXPECT_FALSE(doc.PrepareSaveFolders((env.WorkDir() + "/nowhere/page.htm").c_str()));

    PreferFlags |= kPreferImageSubfolder | kPreferAudioSubfolder;
    PreferWebImageFolder = "";
    PreferWebAudioFolder = "sounds";
    EXPECT_TRUE(doc.PrepareSaveFolders(page.c_str()));
    EXPECT_EQ(PreferFlags & (kPreferImageSubfolder | kPreferAudioSubfolder),
              kPreferImageSubfolder | kPreferAudioSubfolder);
    EXPECT_TRUE(fs::is_directory(Work("sounds")));
    EXPECT_EQ(std::distance(fs::directory_iterator(env.WorkDir()), fs::directory_iterator()), 1);

    // A file in the way of the image folder.
    PreferWebImageFolder = "images";
    ASSERT_TRUE(qlm::test::WriteFileBytes(Work("images"), "x"));
    EXPECT_TRUE(doc.PrepareSaveFolders(page.c_str()));
    EXPECT_EQ(PreferFlags & kPreferImageSubfolder, 0u);
    EXPECT_NE(PreferFlags & kPreferAudioSubfolder, 0u);
    EXPECT_TRUE(prompts.boxes.empty());
}

// Saving writes the page and its image, and leaves the page-folder setting
// as it was; the images alone are written in the automatic URL batch and for
// an unsliced image of the automatic batch that asks for no page.
TEST_F(DocCore, SaveWritesThePageAndClearsTheModifiedFlag) {
    const std::string image = MakePng("pic.png");
    const std::string page = Work("pic.htm");
    const std::string cellImage = Work("pic.jpg");
    std::string* pageFolder = LastFolder(19);
    ASSERT_NE(pageFolder, nullptr);
    *pageFolder = "/remembered";

    struct Case {
        int launchMode;
        DWORD batchFlag;
        BOOL imagesOnly;
    };
    const Case cases[] = {
        {kLaunchPlain, kBatchNoHtmlUnsliced, FALSE},
        {kLaunchAutoUrlBatch, 0, TRUE},
        {kLaunchAutoBatch, kBatchNoHtmlUnsliced, TRUE},
        {kLaunchAutoBatch, 0, FALSE},
        {kLaunchBatch, kBatchNoHtmlUnsliced, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("launch mode " + std::to_string(c.launchMode));
        LaunchMode = c.launchMode;
        BatchStore.flag = c.batchFlag;
        fs::remove(page);
        fs::remove(cellImage);
        SavingHost host;
        ScopedDocHost scoped(&host);
        CQSlicerDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(image));
        ASSERT_TRUE(doc.IsModified());
        host.titles.clear();
        host.calls.clear();
        EXPECT_TRUE(doc.OnSaveDocument(page));
        EXPECT_EQ(fs::exists(page), !c.imagesOnly);
        EXPECT_TRUE(fs::is_regular_file(cellImage));
        EXPECT_EQ(*pageFolder, "/remembered");
        EXPECT_EQ(host.calls.front(), "SyncPropertyBar");
        EXPECT_FALSE(doc.IsModified());
        ASSERT_FALSE(host.titles.empty());
        EXPECT_EQ(host.titles.back(), "pic.png");
    }
    EXPECT_TRUE(prompts.boxes.empty());
}

// A missing folder, a failed write and the web-page editor that cannot be
// reached all leave the document modified.
TEST_F(DocCore, FailedSavesKeepTheDocumentModified) {
    const std::string image = MakePng("pic.png");
    SavingHost host;
    ScopedDocHost scoped(&host);
    CQSlicerDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(image));

    EXPECT_FALSE(doc.OnSaveDocument(env.WorkDir() + "/nowhere/pic.htm"));
    EXPECT_TRUE(prompts.boxes.empty());

    // A folder where the page should go: the finished page cannot replace it.
    ASSERT_TRUE(fs::create_directory(Work("folder.htm")));
    EXPECT_FALSE(doc.OnSaveDocument(Work("folder.htm")));
    EXPECT_EQ(prompts.boxes.size(), 1u);
    EXPECT_TRUE(fs::is_directory(Work("folder.htm")));
    EXPECT_TRUE(doc.IsModified());

    LaunchMode = kLaunchWebEditor;
    doc.SetHandToEditor(true);
    EXPECT_FALSE(doc.OnSaveDocument(Work("pic.htm")));
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[1].text,
              "Microsoft FrontPage 编辑器没有运行或其版本不是 97 或以上。");
    EXPECT_TRUE(doc.IsModified());

    // Without the hand-over the editor's run saves like any other.
    doc.SetHandToEditor(false);
    EXPECT_TRUE(doc.OnSaveDocument(Work("pic.htm")));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(prompts.boxes.size(), 2u);
}

class RecentRecorder : public CWinApp {
public:
    std::vector<std::string> added;
    void AddToRecentFileList(const std::string& path) override { added.push_back(path); }
};

TEST_F(DocCore, PathNameNeverEntersTheRecentFileList) {
    RecentRecorder app;
    CQSlicerDoc doc;
    doc.SetPathName(Work("page.htm"), TRUE);
    EXPECT_EQ(doc.GetTitle(), "page.htm");
    ASSERT_TRUE(doc.OnOpenDocument(MakePng("pic.png")));
    EXPECT_TRUE(app.added.empty());
}

// Emptying deletes the preview page and its spacer image but keeps the
// path; the next new document forgets it. A preview path outside the
// temporary folder never deletes anything.
TEST_F(DocCore, DeleteContentsDeletesThePreviewFiles) {
    const std::string folder = qlm::ProcessTempDir();
    ASSERT_FALSE(folder.empty());
    const std::string preview = folder + "/qv000abc.htm";
    const std::string spacer = folder + "/lmp-shim.gif";
    ASSERT_TRUE(qlm::test::WriteFileBytes(preview, "<html>"));
    ASSERT_TRUE(qlm::test::WriteFileBytes(spacer, "GIF89a"));

    CQSlicerDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(MakePng("pic.png")));
    doc.SetPreviewPagePath(preview);
    doc.DeleteContents();
    EXPECT_FALSE(FileExists(preview));
    EXPECT_FALSE(FileExists(spacer));
    EXPECT_EQ(doc.GetPreviewPagePath(), preview);
    EXPECT_FALSE(doc.HasImage());
    EXPECT_EQ(doc.GetCellCount(), 0);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.GetPreviewPagePath(), "");

    const std::string userPage = Work("mine.htm");
    const std::string userSpacer = Work("lmp-shim.gif");
    ASSERT_TRUE(qlm::test::WriteFileBytes(userPage, "<html>"));
    ASSERT_TRUE(qlm::test::WriteFileBytes(userSpacer, "GIF89a"));
    doc.SetPreviewPagePath(userPage);
    doc.DeleteContents();
    EXPECT_TRUE(FileExists(userPage));
    EXPECT_TRUE(FileExists(userSpacer));
}

// The open and save error reports: one common-library message per kind of
// failure, none for an error the user was already told about.
TEST_F(DocCore, SaveLoadExceptionsMapToMessages) {
    CQSlicerDoc doc;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<std::exception>()> make;
        BOOL saving;
        const char* path;
        const char* text; // null: no message
    };
    using F = CFileException;
    using A = CArchiveException;
    auto file = [](F::Cause cause, const char* name = "") {
        return [cause, name] { return std::make_unique<F>(cause, name); };
    };
    auto archive = [](A::Cause cause) { return [cause] { return std::make_unique<A>(cause); }; };
    const Case cases[] = {
        {"user", [] { return std::make_unique<CUserException>(); }, FALSE, "/a.png", nullptr},
        {"eof", archive(A::endOfFile), FALSE, "/a.png", "文件已损坏或格式不正确，无法读取。"},
        {"schema", archive(A::badSchema), FALSE, "/a.png", "文件已损坏或格式不正确，无法读取。"},
        {"generic archive", archive(A::generic), FALSE, "/a.png", "文件操作出错。"},
        {"not found", file(F::fileNotFound), FALSE, "/a.png", "找不到文件“/a.png”。"},
        {"own name", file(F::badPath, "/b.png"), TRUE, "/a.png", "找不到文件“/b.png”。"},
        {"no path", file(F::fileNotFound), FALSE, nullptr, "找不到文件“”。"},
        {"denied load", file(F::accessDenied), FALSE, "/a.png", "读取文件时出错：数据不完整。"},
        {"denied save", file(F::accessDenied), TRUE, "/a.png", "写入文件时出错：数据不完整。"},
        {"disk full", file(F::diskFull), TRUE, "/a.png", "磁盘已满。"},
        {"sharing", file(F::sharingViolation), TRUE, "/a.png", "文件操作出错。"},
        {"other", [] { return std::make_unique<std::runtime_error>("x"); }, TRUE, "/a.png",
         "文件操作出错。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.boxes.clear();
        const auto e = c.make();
        doc.ReportSaveLoadException(c.path, e.get(), c.saving, 0);
        if (!c.text) {
            EXPECT_TRUE(prompts.boxes.empty());
            continue;
        }
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, c.text);
        EXPECT_EQ(prompts.boxes[0].owner, nullptr);
    }
}

} // namespace
