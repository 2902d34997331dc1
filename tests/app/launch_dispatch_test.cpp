// The launch modes fed by registry hand-over records: the readers delete the
// record and the list file whatever the outcome, and a second copy started
// in a mode that is running stops with "already running".
#include "app_test_support.h"
#include "batch_launch.h"
#include "batch_settings.h"
#include "child_process.h"
#include "files.h"
#include "launch_mode.h"
#include "launch_mutex.h"
#include "main_frame.h"
#include "message.h"
#include "named_mutex.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "q32comm.h"
#include "registry.h"
#include "scripted_prompts.h"
#include "temp_files.h"
#include "test_env.h"
#include "widget_services.h"
#include "window_service.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using qlm::test::TestSlicerApp;

const std::string kProductKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0";

std::string HandoverPath(const std::string& digits) { return kProductKey + "\\IPC\\" + digits; }

bool KeyExists(const std::string& path) {
    qlm::RegistryReset();
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A hand-over record as the extensions and the first copy write it.
struct Record {
    explicit Record(const std::string& digits) {
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, HandoverPath(digits).c_str(), &key),
                  ERROR_SUCCESS);
    }
    ~Record() { RegCloseKey(key); }
    HKEY key = nullptr;
};

std::string WriteListFile(const std::string& folder, const std::string& name,
                          const std::string& text) {
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(qlm::test::WriteFileBytes(path, text));
    return path;
}

class LaunchDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::App();
        qlm::SetDisplayDepthOverride(24);
        qlm::SetProductKey(kProductKey);
        // Windows are widgets, so the hidden frame can carry the boxes.
        m_previousWindows = qlm::WindowService();
        qlm::SetWindowService(&qlm::WidgetWindows());
    }
    void TearDown() override {
        if (CMainFrame* frame = CMainFrame::Current()) frame->DestroyWindow();
        qlm::test::ProcessEvents();
        qlm::SetDisplayDepthOverride(0);
        qlm::SetWindowService(m_previousWindows);
        LaunchMode = 0;
    }
    qlm::IWindowService* m_previousWindows = nullptr;
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
};

// A batch record whose "Batch Data" is not exactly 32 bytes fails at step 3,
// and both the record and the list file are gone afterwards.
TEST_F(LaunchDispatch, WrongSizedBatchDataFailsAndDeletesRecordAndList) {
    for (const DWORD size : {31u, 33u}) {
        const std::string list =
            WriteListFile(qlm::HandoverTempDir(), "batch.lst", "/a.png|/b.png|");
        {
            Record record("123456");
            const std::vector<BYTE> data(size, 0);
            ASSERT_TRUE(qlm::RegWriteBinary(record.key, "Batch Data", data.data(), size));
            const BYTE flag[4] = {};
            ASSERT_TRUE(qlm::RegWriteBinary(record.key, "Batch Flag", flag, 4));
        }
        prompts.boxes.clear();
        TestSlicerApp app;
        app.args = {"/ba", "123456", "/fls", list};
        EXPECT_FALSE(app.InitInstance());
        EXPECT_TRUE(app.StartupFailed());
        ASSERT_EQ(prompts.boxes.size(), 1u) << size;
        EXPECT_EQ(prompts.boxes[0].text, qlm::LoadOwnString(20075));
        EXPECT_NE(prompts.boxes[0].errorInfo.find(qlm::LoadOwnString(20076)), std::string::npos)
            << prompts.boxes[0].errorInfo;
        EXPECT_FALSE(KeyExists(HandoverPath("123456")));
        EXPECT_FALSE(std::filesystem::exists(list));
        if (CMainFrame* frame = CMainFrame::Current()) frame->DestroyWindow();
        app.ExitInstance();
    }
}

// A good batch record is taken: its values reach the application and the
// preferences, the listed files are those of the list file, and record and
// list are deleted. A list file named outside the hand-over place is read
// but never deleted.
TEST_F(LaunchDispatch, BatchRecordIsTakenAndOnlyHandoverFilesAreDeleted) {
    const std::string outside =
        WriteListFile(env.WorkDir(), "mine.lst", "/x/one.png|/x/two.png|");
    for (const bool inPlace : {true, false}) {
        const std::string list =
            inPlace ? WriteListFile(qlm::HandoverTempDir(), "batch.lst", "/x/one.png|/x/two.png|")
                    : outside;
        {
            Record record("000042");
            BYTE data[32];
            qlm::PackBatchSettings(BatchSettings{9302, 9312, 9322, 2, 2, 50, 50, 2}, data);
            ASSERT_TRUE(qlm::RegWriteBinary(record.key, "Batch Data", data, 32));
            const BYTE flag[4] = {0x02, 0x00, 0x04, 0x00}; // PNG, images sub-folder
            ASSERT_TRUE(qlm::RegWriteBinary(record.key, "Batch Flag", flag, 4));
        }
        TestSlicerApp app;
        app.args = {"-BA", "000042", "-fls", list};
        ASSERT_TRUE(app.InitInstance());
        EXPECT_TRUE(prompts.boxes.empty());
        EXPECT_EQ(LaunchMode, kLaunchBatch);
        EXPECT_EQ(app.m_listedFiles, "/x/one.png|/x/two.png|");
        EXPECT_EQ(app.m_batchData.gifPreset, 9312);
        EXPECT_EQ(app.m_batchFlag & kBatchAutomatic, 0u);
        EXPECT_EQ(PreferSettings.defaultFormat, 2);
        EXPECT_EQ(PreferSettings.defaultPngPreset, 9322);
        EXPECT_FALSE(KeyExists(HandoverPath("000042")));
        EXPECT_EQ(std::filesystem::exists(list), !inPlace);
        app.GetMainFrame()->DestroyWindow();
        app.ExitInstance();
    }
}

// A batch that slices by the batch slicer preset needs a whole preset: a
// name, the line block and as many cell records as the lines can make.
TEST_F(LaunchDispatch, BatchSlicerPresetIsCheckedBeforeTheRun) {
    struct Case {
        const char* name;
        bool writePreset;
        DWORD count;
        bool accepted;
    } const cases[] = {{"none", false, 0, false}, {"one cell", true, 1, true},
                       {"more cells than lines make", true, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qlm::RegistryReset();
        RegDeleteTree(HKEY_CURRENT_USER, (kProductKey + "\\Batch Slicer Preset").c_str());
        if (c.writePreset) {
            HKEY preset = nullptr;
            ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER,
                                     (kProductKey + "\\Batch Slicer Preset").c_str(), &preset),
                      ERROR_SUCCESS);
            qlm::RegWriteString(preset, "Name0", "Two by one");
            BYTE block[16] = {64, 0, 0, 0, 48, 0, 0, 0}; // no interior lines
            qlm::RegWriteBinary(preset, "Option0", block, sizeof block);
            HKEY slices = nullptr;
            ASSERT_EQ(RegCreateKeyEx(preset, "Slice0", &slices), ERROR_SUCCESS);
            qlm::RegWriteDword(slices, "Slice Count", c.count);
            const std::vector<BYTE> record(1315, 0);
            for (DWORD i = 0; i < c.count; ++i)
                qlm::RegWriteBinary(slices, ("Slice Option" + std::to_string(i)).c_str(),
                                    record.data(), 1315);
            RegCloseKey(slices);
            RegCloseKey(preset);
        }
        const std::string list = WriteListFile(qlm::HandoverTempDir(), "batch.lst", "/a.png|");
        {
            Record record("654321");
            BYTE data[32] = {};
            ASSERT_TRUE(qlm::RegWriteBinary(record.key, "Batch Data", data, 32));
            const BYTE flag[4] = {0x14, 0, 0, 0}; // slice, by the preset
            ASSERT_TRUE(qlm::RegWriteBinary(record.key, "Batch Flag", flag, 4));
        }
        prompts.boxes.clear();
        {
            TestSlicerApp app;
            app.args = {"/ba", "654321", "/fls", list};
            EXPECT_EQ(app.InitInstance() != 0, c.accepted);
            EXPECT_EQ(app.m_batchSlicerPreset != nullptr, c.accepted);
            if (!c.accepted) {
                ASSERT_EQ(prompts.boxes.size(), 1u);
                EXPECT_EQ(prompts.boxes[0].errorInfo, c32GetString(3200));
            }
            if (CMainFrame* frame = CMainFrame::Current()) frame->DestroyWindow();
            app.ExitInstance();
        }
        EXPECT_FALSE(KeyExists(HandoverPath("654321")));
        EXPECT_FALSE(std::filesystem::exists(list));
    }
}

// What the first copy writes for an automatic web-page batch, the second
// copy reads: the address, user name and the password (stored protected),
// and the list; the record and the list file are gone afterwards.
TEST_F(LaunchDispatch, UrlBatchHandOverRoundTrip) {
    UrlBatchStore = UrlBatchValues{};
    UrlBatchStore.data = UrlBatchSettings{9303, 9313, 9323};
    UrlBatchStore.flag = kUrlBatchAutomatic | (1u << kUrlBatchSourceShift) | 1u;
    UrlBatchStore.address = "ftp://example.org/pages/";
    UrlBatchStore.userName = "me";
    UrlBatchStore.password = "s3cret pass";
    std::vector<std::string> args;
    qlm::SetSecondCopyStarter(
        [&args](const std::string&, const std::vector<std::string>& given) {
            args = given;
            return true;
        },
        "/opt/fake/qlmpro");
    ASSERT_TRUE(qlm::HandBatchToSecondCopy(nullptr, true, "/dl/a.gif|/dl/b.jpg|", {}));
    qlm::SetSecondCopyStarter(nullptr);
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[1], "/uaba");
    // Never in the clear in the store.
    qlm::RegistryReset();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, HandoverPath(args[2]).c_str(), &key), ERROR_SUCCESS);
    std::vector<BYTE> sealed;
    ASSERT_TRUE(qlm::RegReadBinary(key, "URL Password", &sealed));
    RegCloseKey(key);
    EXPECT_EQ(std::string(sealed.begin(), sealed.end()).find("s3cret"), std::string::npos);

    TestSlicerApp app;
    app.args.assign(args.begin() + 1, args.end());
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(LaunchMode, kLaunchAutoUrlBatch);
    EXPECT_EQ(app.m_urlAddress, "ftp://example.org/pages/");
    EXPECT_EQ(app.m_urlUserName, "me");
    EXPECT_EQ(app.m_urlPassword, "s3cret pass");
    EXPECT_EQ(app.m_urlBatchData.pngPreset, 9323);
    EXPECT_EQ(app.m_listedFiles, "/dl/a.gif|/dl/b.jpg|");
    EXPECT_EQ(PreferSettings.defaultFormat, 1);
    EXPECT_FALSE(KeyExists(HandoverPath(args[2])));
    EXPECT_FALSE(std::filesystem::exists(args[4]));
    app.GetMainFrame()->DestroyWindow();
    app.ExitInstance();
}

// While a copy runs in a batch-mutex mode, a second copy started with "cm"
// shows 20080 with the detail 20092 and ends; its record is still deleted.
TEST_F(LaunchDispatch, SecondStartWhileTheFirstRunsSaysAlreadyRunning) {
    {
        Record record("111111");
        ASSERT_TRUE(qlm::RegWriteString(record.key, "FileList", "/nowhere/a.png|"));
    }
    setenv("QLM_ANNOUNCE_READY", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qlm::test::ChildProcess first(QLM_QLMPRO, {"/cm", "111111"});
    unsetenv("QLM_ANNOUNCE_READY");
    ASSERT_TRUE(first.Started());
    ASSERT_EQ(first.ReadLine(), "ready");
    EXPECT_FALSE(KeyExists(HandoverPath("111111")));

    {
        Record record("222222");
        ASSERT_TRUE(qlm::RegWriteString(record.key, "FileList", "/nowhere/b.png|"));
    }
    TestSlicerApp app;
    app.args = {"-CM", "222222"};
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(app.StartupFailed());
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, qlm::LoadOwnString(20080));
    EXPECT_NE(prompts.boxes[0].errorInfo.find(qlm::LoadOwnString(20092)), std::string::npos)
        << prompts.boxes[0].errorInfo;
    EXPECT_FALSE(KeyExists(HandoverPath("222222")));
    if (CMainFrame* frame = CMainFrame::Current()) frame->DestroyWindow();
    app.ExitInstance();
    first.Kill();
}

// The mutex of a mode is held for the life of the process: a second open
// in another handle reports it running until the holder lets go.
TEST_F(LaunchDispatch, ModeMutexesAreHeldUntilClosed) {
    EXPECT_EQ(OpenWebEditorMutex(), 0);
    EXPECT_EQ(OpenWebEditorMutex(), 0); // the same process keeps its one handle
    EXPECT_TRUE(qlm::NamedMutex::Exists("qlmfpplugin_mutext"));
    qlm::CloseLaunchMutexes();
    EXPECT_FALSE(qlm::NamedMutex::Exists("qlmfpplugin_mutext"));
}

// The number on the command line names a key to delete: anything but six
// digits is refused at step 1 and no other key is touched.
TEST_F(LaunchDispatch, OnlySixDigitsNameARecord) {
    {
        Record record("123456");
        ASSERT_TRUE(qlm::RegWriteString(record.key, "FileList", "/a.png|"));
    }
    for (const char* number : {"123456\\..", "..\\IPC", "12345", "1234567", "12345x"}) {
        prompts.boxes.clear();
        TestSlicerApp app;
        app.args = {"/fs", number};
        EXPECT_FALSE(app.InitInstance()) << number;
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].errorInfo, c32GetString(3200)) << number;
        if (CMainFrame* frame = CMainFrame::Current()) frame->DestroyWindow();
        app.ExitInstance();
    }
    EXPECT_TRUE(KeyExists(HandoverPath("123456")));
}

// Mode "fp" without a running web-page editor: 20080 with detail 20095.
TEST_F(LaunchDispatch, WebEditorModeWithoutEditorFails) {
    TestSlicerApp app;
    app.args = {"/fp"};
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, qlm::LoadOwnString(20080));
    EXPECT_EQ(prompts.boxes[0].detail, qlm::LoadOwnString(20095));
    if (CMainFrame* frame = CMainFrame::Current()) frame->DestroyWindow();
    app.ExitInstance();
}

} // namespace
