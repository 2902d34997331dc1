// The batch command of the first copy: the sheet filled in and confirmed,
// the folder searched, and the run handed to a second copy.
#include "batch_launch.h"
#include "batch_sheet.h"
#include "batch_test_support.h"
#include "files.h"
#include "program_dialogs.h"
#include "registry.h"
#include "test_application.h"

#include <QComboBox>

namespace {

using qlm::test::BatchDialogTest;

// The batch command is run from end to end without starting a second process. The fixture installs
// a starter that merely records its arguments, and a modal handler fills in the sheet and confirms
// it. The command then searches the folder, writes the found paths to a list file, leaves the
// settings in the registry under this product key, and calls the starter. The tests follow that
// trail from the recorded arguments to the file and the registry value.
const std::string kProductKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0";

class FirstCopy : public BatchDialogTest {
protected:
    void SetUp() override {
        BatchDialogTest::SetUp();
        qlm::SetProductKey(kProductKey);
        // Returning true reports a successful start. The function captures the fixture, so
        // TearDown must take it out before the fixture is destroyed.
        qlm::SetSecondCopyStarter(
            [this](const std::string&, const std::vector<std::string>& args) {
                started.push_back(args);
                return true;
            },
            "/opt/fake/qlmpro");
        qlm::InstallProgramDialogs();
    }
    void TearDown() override {
        qlm::RemoveProgramDialogs();
        qlm::SetSecondCopyStarter(nullptr);
        BatchDialogTest::TearDown();
    }
    std::vector<std::vector<std::string>> started;
    qlm::test::TestSlicerApp app;
};

TEST_F(FirstCopy, SheetSearchAndHandOver) {
    const std::string source = Folder("source");
    const std::string out = Folder("out");
    // One match in the folder, one with an upper-case extension in a sub-folder, and one file of
    // another type that must not appear in the result.
    for (const char* name : {"a.gif", "sub/b.GIF", "c.png"}) {
        std::filesystem::create_directories(std::filesystem::path(source + "/" + name).parent_path());
        ASSERT_TRUE(qlm::test::WriteFileBytes(source + "/" + name, "x"));
    }
    BatchStore.flag |= kBatchPatternOnly;
    BatchStore.searchPattern = "GIF|";
    // The automatic bit is cleared so that finding it set afterwards proves the sheet wrote it;
    // without the file-list bit the command searches the folder.
    BatchStore.flag &= ~(kBatchFileList | kBatchAutomatic);
    bool driven = false;
    qlm::test::OnModal([&](QWidget* modal) {
        auto* sheet = dynamic_cast<CBatchSheet*>(modal);
        // A failed assertion here leaves the handler alone, not the test. The flag driven then
        // stays false and the test stops after OnBatch.
        ASSERT_NE(sheet, nullptr);
        QWidget* files = sheet->GetPage(0);
        SetText(files, 1119, source);
        // A click toggles the box, so it is clicked only when it is not yet ticked.
        if (!IsChecked(files, 1007)) Click(files, 1007);
        Click(files, 1010);
        Click(files, 863);
        SetText(files, 1085, out);
        ASSERT_TRUE(sheet->SetActivePage(1));
        Click(sheet->GetPage(1), 9052);
        driven = true;
        sheet->PressOk();
    });
    app.OnBatch();
    ASSERT_TRUE(driven);
    // The text after the check is evaluated only on failure, so front() is not reached with an
    // empty list.
    EXPECT_TRUE(prompts.boxes.empty()) << prompts.boxes.front().text;
    EXPECT_EQ(BatchStore.flag & kBatchFormatMask, 1u);
    EXPECT_TRUE(BatchStore.flag & kBatchAutomatic);
    EXPECT_TRUE(BatchStore.flag & kBatchSaveFolder);
    EXPECT_TRUE(BatchStore.flag & kBatchSubfolders);
    EXPECT_EQ(BatchStore.batchSave, out);

    ASSERT_EQ(started.size(), 1u);
    const std::vector<std::string>& args = started[0];
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[1], "/aba");
    // This argument is six digits and names the registry key below IPC from which the second copy
    // can pick up its settings.
    ASSERT_EQ(args[2].size(), 6u);
    EXPECT_EQ(args[2].find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(args[3], "/fls");
    // Both matches keep their spelling on disk, b.GIF included, each is closed by "|", and the
    // folder's own file comes before the one in the sub-folder. c.png is absent.
    EXPECT_EQ(qlm::test::ReadFileBytes(args[4]),
              source + "/a.gif|" + source + "/sub/b.GIF|");
    qlm::RegistryReset();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, (kProductKey + "\\IPC\\" + args[2]).c_str(), &key),
              ERROR_SUCCESS);
    std::vector<BYTE> data;
    EXPECT_TRUE(qlm::RegReadBinary(key, "Batch Data", &data));
    EXPECT_EQ(data.size(), 32u);
    RegCloseKey(key);
}

// Nothing found is reported as such, not as a cancelled search.
TEST_F(FirstCopy, EmptyFolderReportsNoMatchingFiles) {
    BatchStore.sourceFolder = Folder("empty");
    // Without this a stored file list could be used in place of the empty folder.
    BatchStore.flag &= ~kBatchFileList;
    qlm::test::OnModal([](QWidget* modal) { static_cast<CBatchSheet*>(modal)->PressOk(); });
    app.OnBatch();
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"找不到任何匹配选定图像类型的文件。"});
    // With nothing found the command stops after the message and no second copy is started.
    EXPECT_TRUE(started.empty());
}

} // namespace
