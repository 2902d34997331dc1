// The source dialogs of the batch: image types, the folder search with its
// progress and stop, and the explicit file list.
#include "batch_dialogs.h"
#include "batch_test_support.h"
#include "file_list_settings.h"
#include "test_application.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>

namespace {

using qlm::test::BatchDialogTest;

// Runs the batch's source dialogs against the global BatchStore and the scripted prompts. A test
// typically fills the store's flags and strings, builds the dialog, works its controls by id, and
// then checks the message texts, the dialog's result and what came back into the store. The store
// has to be filled before the dialog is built, because the controls are expected to show it from
// the start. The search tests also need real files on disk, which Touch makes under a work folder.
class BatchDialogs : public BatchDialogTest {
protected:
    void Touch(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(qlm::test::WriteFileBytes(path, "x"));
    }
};

TEST_F(BatchDialogs, ImageTypesNeedOneCheckedTypeForCustom) {
    BatchStore.flag |= kBatchPatternOnly;
    BatchStore.searchPattern = "GIF|";
    CImageTypeDlg dialog(nullptr);
    auto* list = qlm::batch::ItemAs<QListWidget>(&dialog, 1033);
    ASSERT_GT(list->count(), 3);
    int checked = 0;
    // The item texts start with the type's three letters, so the stored "GIF|" has to check
    // exactly one row, the one starting with GIF.
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() != Qt::Checked) continue;
        ++checked;
        EXPECT_TRUE(list->item(i)->text().startsWith("GIF"));
    }
    EXPECT_EQ(checked, 1);
    // With nothing checked, OK has to refuse: one message, the result still 0, and the stored
    // pattern untouched.
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
    dialog.PressOk();
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"请最少选择一种图像类型或选择“所有支持的文件格式”。"});
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(BatchStore.searchPattern, "GIF|");

    // Row 2 is checked before row 0, yet the expected pattern names row 0 first: the pattern
    // follows the order of the list, not the order of checking. Each part is the first three
    // characters of the item's text plus "|".
    list->item(2)->setCheckState(Qt::Checked);
    list->item(0)->setCheckState(Qt::Checked);
    dialog.PressOk();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(BatchStore.searchPattern,
              list->item(0)->text().left(3).toStdString() + "|" +
                  list->item(2)->text().left(3).toStdString() + "|");
    EXPECT_TRUE(BatchStore.flag & kBatchPatternOnly);
}

TEST_F(BatchDialogs, AllSupportedClearsTheCustomBitAndKeepsThePattern) {
    BatchStore.flag |= kBatchPatternOnly;
    BatchStore.searchPattern = "PNG|";
    CImageTypeDlg dialog(nullptr);
    EXPECT_TRUE(Ctl(&dialog, 1033)->isEnabled());
    // The list was enabled because the custom bit was set before the dialog was built; this choice
    // has to switch it off at once, before OK.
    Click(&dialog, 1031);
    EXPECT_FALSE(Ctl(&dialog, 1033)->isEnabled());
    dialog.PressOk();
    EXPECT_FALSE(BatchStore.flag & kBatchPatternOnly);
    // The pattern stays stored although it no longer applies; only the bit tells whether it is in
    // use.
    EXPECT_EQ(BatchStore.searchPattern, "PNG|");
    dialog.show();
    Click(&dialog, 1032);
    Screenshot(&dialog, "batch_133");
}

TEST_F(BatchDialogs, FolderSearchFindsThePatternsFiles) {
    const std::string root = Folder("images");
    // The two names differ in the case of their extension and both must match "GIF|"; the png file
    // shows that other types are left out.
    Touch(root + "/a.gif");
    Touch(root + "/B.GIF");
    Touch(root + "/c.png");
    BatchStore.sourceFolder = root;
    BatchStore.flag |= kBatchPatternOnly;
    BatchStore.searchPattern = "GIF|";
    CFolderSearchDlg dialog(nullptr);
    EXPECT_EQ(dialog.DoModal(), qlm::kSearchFound);
    std::vector<std::string> found = dialog.Found();
    // Sorting makes the check independent of the order in which the folder is read. The comparison
    // is by bytes, so "B.GIF" (B is 0x42) comes before "a.gif" (a is 0x61).
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{root + "/B.GIF", root + "/a.gif"}));
    const auto* bar = qlm::batch::ItemAs<QProgressBar>(&dialog, 9611);
    // Whatever bound the bar reached during the search, it has to end full.
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Escape during the search of the folder itself stops the whole search.
TEST_F(BatchDialogs, EscapeStopsTheSearchBeforeTheSubFolders) {
    const std::string root = Folder("images");
    Touch(root + "/a.gif");
    Touch(root + "/b.gif");
    Touch(root + "/sub/c.gif");
    BatchStore.sourceFolder = root;
    BatchStore.flag |= kBatchPatternOnly | kBatchSubfolders;
    BatchStore.searchPattern = "GIF|";
    CFolderSearchDlg dialog(nullptr);
    // The key handler is set up before DoModal, because that call returns only when the search has
    // ended.
    qlm::test::OnModal([](QWidget* modal) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(modal, &press);
    });
    EXPECT_EQ(dialog.DoModal(), qlm::kSearchStopped);
    // How many files of the folder itself were found before the stop is left open; only paths
    // below "/sub/" would show that the search went on.
    for (const std::string& path : dialog.Found()) EXPECT_EQ(path.find("/sub/"), std::string::npos);
}

TEST_F(BatchDialogs, FolderSearchOnScreenGrowsItsBar) {
    CFolderSearchDlg dialog(nullptr);
    dialog.show();
    dialog.BeginFolder("/home/user/pictures/holiday/2026/");
    // Stopped already: the steps do not wait for events.
    dialog.reject();
    for (int i = 0; i < 120; ++i) dialog.Step();
    // The bound grows by half whenever the count reaches it.
    EXPECT_EQ(dialog.Bound(), 150);
    Screenshot(&dialog, "batch_102");
}

TEST_F(BatchDialogs, SelectFilesKeepsOneEntryPerPathInOrder) {
    BatchStore.sourceFiles = "/a/x.png|/a/z.png|/b/a.png|";
    CSelectFilesDlg dialog(nullptr);
    // The new path lands between "/a/x.png" and "/a/z.png", so the order ignores case; by bytes
    // "/A/y.png" would come first. The return value is the number of entries added.
    EXPECT_EQ(dialog.InsertPaths({"/A/y.png"}), 1);
    EXPECT_EQ(dialog.Entries(),
              (std::vector<std::string>{"/a/x.png", "/A/y.png", "/a/z.png", "/b/a.png"}));
    // A loaded list repeating a listed path adds it once.
    const std::string file = env.WorkDir() + "/list.qvf";
    ASSERT_EQ(qlm::WriteFileListSettings(file, {"/a/x.png", "/c/new.png", "/c/new.png"}), 0u);
    prompts.fileAnswers.push_back(file);
    dialog.Load();
    // Four entries were listed. The file adds "/a/x.png", already there, and "/c/new.png" twice,
    // which counts once: 4 + 1 = 5.
    EXPECT_EQ(dialog.Entries().size(), 5u);
    EXPECT_EQ(qlm::batch::Item(&dialog, 1029)->property("text").toString(), QStringLiteral("5"));
    // A damaged file leaves the list as it was.
    std::string bytes = qlm::test::ReadFileBytes(file);
    // Flipping the lowest bit of the last byte keeps the file's length, so the refusal has to come
    // from checking its content.
    bytes.back() ^= 1;
    ASSERT_TRUE(qlm::test::WriteFileBytes(file, bytes));
    prompts.fileAnswers.push_back(file);
    dialog.Load();
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"“" + file + "”不是有效的文件设置。"});
    EXPECT_EQ(dialog.Entries().size(), 5u);
    // A path holding the list separator cannot be added.
    dialog.InsertPaths({"/d/a|b.png"});
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"无法添加文件至此列表。"});
    // Several files from one open prompt.
    prompts.fileAnswers.push_back("/e/1.png\n/e/2.png");
    dialog.Add();
    // 5 entries plus the 2 new ones give 7, which also shows that the refused path was not added.
    EXPECT_EQ(dialog.Entries().size(), 7u);
    ASSERT_FALSE(prompts.fileRequests.empty());
    EXPECT_TRUE(prompts.fileRequests.back().multiSelect);
    dialog.show();
    Screenshot(&dialog, "batch_130");
    dialog.PressOk();
    EXPECT_EQ(BatchStore.data.fileCount, 7);
    // The count and the joined string are stored side by side and have to agree; splitting the
    // string must give back the same entries in the same order.
    EXPECT_EQ(qlm::SplitFileList(BatchStore.sourceFiles), dialog.Entries());
}

TEST_F(BatchDialogs, SelectFilesRefusesEmptyRemovesAndSaves) {
    BatchStore.sourceFiles.clear();
    CSelectFilesDlg dialog(nullptr);
    dialog.Remove();
    dialog.RemoveAll();
    dialog.Save();
    EXPECT_EQ(TakeBoxes(), (std::vector<std::string>{"没有文件被移除。", "没有文件被移除。",
                                                     "没有文件被保存为文件设置。"}));
    // An empty list has to be refused before the save prompt opens, so no file request may have
    // been made.
    EXPECT_TRUE(prompts.fileRequests.empty());
    dialog.InsertPaths({"/a/1.png", "/a/2.png"});
    auto* list = qlm::batch::ItemAs<QListWidget>(&dialog, 1012);
    // The selection is cleared explicitly so that the test does not depend on what InsertPaths
    // leaves selected.
    list->clearSelection();
    dialog.Remove();
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"请选择要移除的文件。"});
    const std::string file = env.WorkDir() + "/saved.qvf";
    prompts.fileAnswers.push_back(file);
    dialog.Save();
    std::string text;
    EXPECT_EQ(qlm::ReadFileListSettings(file, &text), 0u);
    // Every path is followed by "|", the last one too.
    EXPECT_EQ(text, "/a/1.png|/a/2.png|");
    list->item(0)->setSelected(true);
    dialog.Remove();
    EXPECT_EQ(dialog.Entries(), std::vector<std::string>{"/a/2.png"});
}

// The list scrolls sideways over 1000 pixels even when its entries are short.
TEST_F(BatchDialogs, SelectFilesListScrollsOverItsExtent) {
    BatchStore.sourceFiles = "/a/1.png|";
    CSelectFilesDlg dialog(nullptr);
    auto* list = qlm::batch::ItemAs<QListWidget>(&dialog, 1012);
    dialog.resize(520, 300);
    dialog.show();
    qlm::test::ProcessEvents();
    // The expected maximum below is 1000 minus the visible width; a viewport of 480 pixels would
    // give 520. With a viewport of 1000 or more there would be nothing to scroll and the formula
    // would not hold.
    ASSERT_LT(list->viewport()->width(), 1000);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 1000 - list->viewport()->width());
    // A longer entry widens it.
    dialog.InsertPaths({"/" + std::string(300, 'b') + "/2.png"});
    // The new extent and the scroll bar's range are read only after pending events have been
    // handled.
    qlm::test::ProcessEvents();
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 1000 - list->viewport()->width());
}

} // namespace
