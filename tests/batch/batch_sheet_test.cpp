// The batch set-up sheet: what each page refuses, what OK stores and what
// is left alone.
#include "batch_sheet.h"
#include "batch_test_support.h"
#include "dialog_fit.h"
#include "icon_button.h"
#include "read_only_folder.h"
#include "spin_button_ctrl.h"
#include "window_utils.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QTest>

#include <memory>

namespace {

using qlm::test::BatchDialogTest;

// Opens the batch set-up sheet as a user would see it, changes controls on its two pages and
// presses OK, then checks the messages, the focus and the values in BatchStore. BatchStore is
// filled before Open, since the pages take their first state from it, and a successful OK writes
// the result back. A refused OK leaves the sheet open, so a test can correct a field and press
// again. The same fixture also opens the settings form of the sheet, which has a different first
// page.
const char* const kRowsText = "请输入一个 2 至 999 之间的数字。";
const char* const kSizeText = "请输入一个 4 至 1024 之间的数字。";

class BatchSheet : public BatchDialogTest {
protected:
    void SetUp() override {
        BatchDialogTest::SetUp();
        // The source is the folder unless a test says otherwise.
        BatchStore.flag &= ~kBatchFileList;
    }
    // The batch command's sheet, shown on its file page.
    void Open(bool settingsUse = false) {
        // The settings form starts with the output page, so it has no source folder to check; the
        // options page is the same in both forms.
        if (settingsUse) {
            first = std::make_unique<CBatchOutPage>();
        } else {
            first = std::make_unique<CBatchFilePage>();
        }
        options = std::make_unique<CBatchOptPage>(&presets);
        CPropertyPage* pages[] = {first.get(), options.get()};
        // The sheet gets plain pointers to the pages, which the fixture goes on owning; the pages
        // must therefore live at least as long as the sheet.
        sheet = std::make_unique<CBatchSheet>(nullptr, settingsUse ? 10081 : 10068, 2, pages, TRUE,
                                              TRUE);
        sheet->show();
        // A control only has the keyboard focus while its window is active, and several tests
        // check where the focus went.
        QApplication::setActiveWindow(sheet.get());
    }
    void Close() {
        // The sheet goes first because it was built on pointers to the two pages.
        sheet.reset();
        options.reset();
        first.reset();
    }
    void OpenOptions() {
        // OK is checked for the file page as well, so a test of the options page needs an existing
        // source folder to get past it.
        BatchStore.sourceFolder = Folder("source");
        Open();
        ASSERT_TRUE(sheet->SetActivePage(1));
    }
    void TearDown() override {
        // The sheet and its pages are gone before the base class takes away the preset manager and
        // puts the old store back.
        Close();
        BatchDialogTest::TearDown();
    }

    std::unique_ptr<CBatchPage> first;
    std::unique_ptr<CBatchOptPage> options;
    std::unique_ptr<CBatchSheet> sheet;
};

// The sheet fits a 1366 x 768 screen with every control inside, keeps its
// size from the file page to the options page, and its spin buttons stay
// narrow; the options page is left in "screenshots" for a look.
TEST_F(BatchSheet, FitsASmallScreenOnBothPages) {
    BatchStore.sourceFolder = Folder("source");
    Open();
    QApplication::processEvents();
    const QSize size = sheet->size();
    // Each page is visited twice, so a size that changes only on the way back is caught as well.
    for (int page : {0, 1, 0, 1}) {
        ASSERT_TRUE(sheet->SetActivePage(page));
        QApplication::processEvents();
        EXPECT_EQ(qlm::test::DialogFitFaults(*sheet), "") << page;
        EXPECT_EQ(sheet->size(), size) << page;
    }
    for (const CSpinButtonCtrl* spin : sheet->findChildren<CSpinButtonCtrl*>())
        if (spin->isVisible()) {
            EXPECT_LE(spin->width(), spin->sizeHint().width());
            EXPECT_LT(spin->height(), 2 * spin->sizeHint().height());
        }
    QDir().mkpath(QStringLiteral(QLM_SCREENSHOT_DIR));
    EXPECT_TRUE(sheet->grab().save(QStringLiteral(QLM_SCREENSHOT_DIR "/batch_sheet_options.png")));
}

TEST_F(BatchSheet, SourceFolderMustExist) {
    // An empty path and a path that does not exist get the same message.
    for (const std::string& folder : {std::string(), env.WorkDir() + "/missing"}) {
        BatchStore.sourceFolder = folder;
        Open();
        EXPECT_FALSE(sheet->PressOk());
        EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"请选择一个有效的文件夹进行指处理。"});
        EXPECT_TRUE(sheet->isVisible());
        Close();
    }
    BatchStore.sourceFolder = Folder("source");
    Open();
    EXPECT_TRUE(sheet->PressOk());
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(BatchSheet, SlicingRowsAndColumnsAreChecked) {
    // A count of 1 is accepted when the other one cuts the image: 1 x 5 passes, while 1 x 1 would
    // cut nothing and is refused at the columns field 704. Zero or text puts the focus in the
    // field at fault. The focus of 0 in passing cases is not looked at.
    const struct {
        const char* rows;
        const char* columns;
        bool passes;
        int focus;
    } cases[] = {
        {"1", "5", true, 0},   {"1", "1", false, 704}, {"0", "3", false, 1116},
        {"3", "0", false, 704}, {"x", "3", false, 1116}, {"999", "2", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rows) + " x " + c.columns);
        BatchStore.flag |= kBatchSlice;
        // Clearing the method bits selects even slicing, the method that uses the rows and
        // columns.
        BatchStore.flag &= ~kBatchSliceHowMask;
        OpenOptions();
        SetText(options.get(), 1116, c.rows);
        SetText(options.get(), 704, c.columns);
        // Comparing with 0 turns the result into a plain bool, which can be compared with the
        // expected one.
        EXPECT_EQ(sheet->PressOk() != 0, c.passes);
        const std::vector<std::string> boxes = TakeBoxes();
        if (c.passes) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(BatchStore.data.sliceRows, std::stoi(c.rows));
        } else {
            EXPECT_EQ(boxes, std::vector<std::string>{kRowsText});
            EXPECT_TRUE(Ctl(options.get(), c.focus)->hasFocus());
        }
        Close();
    }
}

TEST_F(BatchSheet, ResizeSizesAreCheckedInBothUnits) {
    for (const int unit : {0, 1}) {
        // 3 and 1025 lie just outside the range of 4 to 1024, which applies to percent (index 0)
        // and to pixels (index 1) alike.
        for (const char* width : {"3", "1025"}) {
            SCOPED_TRACE(std::string(width) + (unit ? " pixels" : " percent"));
            BatchStore.flag |= kBatchResize;
            // In percent a kept ratio ties the height to the width. With the bit cleared the
            // height of 100 stays valid, so the width is the one wrong value.
            BatchStore.flag &= ~kBatchKeepAspect;
            OpenOptions();
            qlm::batch::ItemAs<QComboBox>(options.get(), 1005)->setCurrentIndex(unit);
            SetText(options.get(), 1003, width);
            SetText(options.get(), 1004, "100");
            EXPECT_FALSE(sheet->PressOk());
            EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kSizeText});
            EXPECT_TRUE(Ctl(options.get(), 1003)->hasFocus());
            Close();
        }
    }
}

TEST_F(BatchSheet, PercentWithKeptRatioLinksTheHeight) {
    BatchStore.flag |= kBatchResize | kBatchKeepAspect;
    BatchStore.flag &= ~kBatchResizePixels;
    // The two stored values differ on purpose, so that the height turning from 90 into 80 shows
    // the link at work.
    BatchStore.data.resizeWidth = 80;
    BatchStore.data.resizeHeight = 90;
    OpenOptions();
    auto* width = qlm::batch::ItemAs<QLineEdit>(options.get(), 1003);
    auto* height = qlm::batch::ItemAs<QLineEdit>(options.get(), 1004);
    // Opening in percent with the ratio kept makes both the width.
    EXPECT_EQ(height->text(), QStringLiteral("80"));
    width->setFocus();
    width->clear();
    // Typed keys make a line edit report an edit by the user (textEdited), which setText does not
    // do.
    QTest::keyClicks(width, "50");
    EXPECT_EQ(height->text(), QStringLiteral("50"));
    ASSERT_TRUE(sheet->PressOk());
    EXPECT_EQ(BatchStore.data.resizeWidth, 50);
    EXPECT_EQ(BatchStore.data.resizeHeight, 50);
}

TEST_F(BatchSheet, StoredFormatThreeOpensAsJpeg) {
    BatchStore.flag = (BatchStore.flag & ~kBatchFormatMask) | 3;
    OpenOptions();
    EXPECT_TRUE(IsChecked(options.get(), 9051));
    ASSERT_TRUE(sheet->PressOk());
    // The 3 opens as JPEG and is stored as 0, so OK replaces the old value by the one for JPEG.
    EXPECT_EQ(BatchStore.flag & kBatchFormatMask, 0u);
}

TEST_F(BatchSheet, OutputSettingsStayWhileTheAutomaticBoxIsClear) {
    BatchStore.sourceFolder = Folder("source");
    BatchStore.batchSave = "/kept/out";
    BatchStore.prefix = "pre";
    BatchStore.suffix = "suf";
    BatchStore.flag |= kBatchAutomatic | kBatchSaveFolder | kBatchPrefix | kBatchSuffix;
    BatchStore.flag &= ~(kBatchImagesSubfolder | kBatchNoHtmlUnsliced);
    // The bits under this mask are noted before the edits and have to come through OK unchanged.
    // The automatic bit lies outside it, since that one is expected to go off.
    const DWORD bits = BatchStore.flag & 0x3F0000;
    Open();
    Click(first.get(), 1010); // automatic off
    // These calls change a line edit even when it is disabled, so the new texts do reach the page;
    // OK still has to leave the stored values alone.
    SetText(first.get(), 1085, "/changed");
    SetText(first.get(), 809, "new");
    Click(first.get(), 1011);
    ASSERT_TRUE(sheet->PressOk());
    EXPECT_FALSE(BatchStore.flag & kBatchAutomatic);
    EXPECT_EQ(BatchStore.flag & 0x3F0000, bits);
    EXPECT_EQ(BatchStore.batchSave, "/kept/out");
    EXPECT_EQ(BatchStore.prefix, "pre");
    EXPECT_EQ(BatchStore.suffix, "suf");
}

TEST_F(BatchSheet, PresetSlicingWithoutPresetsOpensAsEven) {
    BatchStore.flag |= kBatchSlice;
    // The value 2 in the method bits stands for slicing by preset. With no preset to offer, the
    // page falls back to even slicing and keeps the preset list disabled.
    BatchStore.flag = (BatchStore.flag & ~kBatchSliceHowMask) | (2u << kBatchSliceHowShift);
    OpenOptions();
    EXPECT_TRUE(IsChecked(options.get(), 824));
    EXPECT_FALSE(Ctl(options.get(), 1320)->isEnabled());
    ASSERT_TRUE(sheet->PressOk());
    // The fallback is stored too: after OK the method bits hold 0 instead of 2.
    EXPECT_EQ((BatchStore.flag & kBatchSliceHowMask) >> kBatchSliceHowShift, 0u);
}

TEST_F(BatchSheet, SourceListIsReadUpToItsFirstEmptyEntry) {
    BatchStore.sourceFiles = "a|b||c|";
    BatchStore.data.fileCount = 3;
    BatchStore.flag |= kBatchFileList;
    Open();
    // Reading stops at the empty entry between "b" and "c", so "c" is dropped and the count goes
    // from 3 to 2. The store is already corrected when the sheet opens, without OK.
    EXPECT_EQ(BatchStore.sourceFiles, "a|b|");
    EXPECT_EQ(BatchStore.data.fileCount, 2);
    EXPECT_EQ(qlm::batch::Item(first.get(), 1120)->property("text").toString(), QStringLiteral("2"));
}

TEST_F(BatchSheet, UnwritableOutputFolderIsRefused) {
    BatchStore.sourceFolder = Folder("source");
    const std::string out = Folder("out");
    qlm::test::ReadOnlyFolder readOnly(out);
    // Some accounts can write to a folder in spite of its permissions; the refusal cannot be
    // tested there, so the test is skipped with the reason.
    if (!readOnly.Active()) GTEST_SKIP() << readOnly.Why();
    BatchStore.flag |= kBatchAutomatic | kBatchSaveFolder;
    BatchStore.batchSave = out;
    Open();
    EXPECT_FALSE(sheet->PressOk());
    EXPECT_EQ(TakeBoxes(),
              std::vector<std::string>{"请选择一个有效的文件夹以保存自动批量处理输出的文件。"});
    // The focus goes to the output folder's field, where the wrong value is.
    EXPECT_TRUE(Ctl(first.get(), 1085)->hasFocus());
}

// The continue question's settings sheet reports the folder test's own
// messages.
TEST_F(BatchSheet, SettingsSheetReportsTheFolderTestsOwnMessage) {
    BatchStore.flag |= kBatchSaveFolder;
    BatchStore.batchSave = env.WorkDir() + "/missing";
    Open(true);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("设置"));
    EXPECT_FALSE(sheet->PressOk());
    std::vector<std::string> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Only a part of the text is compared, after making sure that there is exactly one box.
    EXPECT_NE(boxes[0].find("不是有效的文件夹"), std::string::npos);

    const std::string out = Folder("out");
    qlm::test::ReadOnlyFolder readOnly(out);
    if (!readOnly.Active()) GTEST_SKIP() << readOnly.Why();
    // The first OK was refused, so the same sheet is still open and only its folder text has to
    // change.
    SetText(first.get(), 1085, out);
    EXPECT_FALSE(sheet->PressOk());
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"“" + out + "”是一个只读文件夹，请另作选择。"});
}

TEST_F(BatchSheet, PagesHaveHelpTopics) {
    HelpPair table[kHelpTableRoom] = {};
    for (const UINT dialog : {105u, 130u, 133u, 141u, 187u, 281u, 301u}) {
        GetContextHelpTable(dialog, 0, table);
        EXPECT_NE(table[0].controlId, 0u) << dialog;
    }
    // Controls 1119 and 1020 of dialog 105 have to lead to the same help topic.
    EXPECT_EQ(GetContextHelpTable(105, 1119, table), GetContextHelpTable(105, 1020, table));
}

// The browse buttons (folders 1020 and 1021, slice table 804) show the
// folder picture and look switched off while their rules disable them.
TEST_F(BatchSheet, BrowseButtonsShowThePictureAndLookDisabled) {
    BatchStore.sourceFolder = Folder("source");
    BatchStore.batchSave = Folder("out");
    BatchStore.flag |= kBatchAutomatic | kBatchSaveFolder | kBatchSlice;
    BatchStore.flag &= ~kBatchSliceHowMask;
    Open();
    // Comparing grabbed images shows what is really painted, which the enabled state alone would
    // not prove.
    const auto picture = [](CIconButton* button) { return button->grab().toImage(); };
    auto* source = qlm::batch::ItemAs<CIconButton>(first.get(), 1020);
    auto* output = qlm::batch::ItemAs<CIconButton>(first.get(), 1021);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(output, nullptr);
    for (CIconButton* button : {source, output}) {
        EXPECT_TRUE(button->GetWindowText().isEmpty());
        EXPECT_TRUE(button->IsOwnEnabled());
    }
    const QImage on = picture(source);
    Click(first.get(), 1118); // the file list: the folder's button goes off
    EXPECT_FALSE(source->IsOwnEnabled());
    EXPECT_NE(picture(source), on);
    Click(first.get(), 1117);
    // Going back to the folder has to bring back exactly the first picture.
    EXPECT_EQ(picture(source), on);

    ASSERT_TRUE(sheet->SetActivePage(1));
    auto* table = qlm::batch::ItemAs<CIconButton>(options.get(), 804);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->GetWindowText().isEmpty());
    EXPECT_FALSE(table->IsOwnEnabled()); // even slicing
    // The table button depends on the slicing method: off for even slicing, on once 825 is chosen.
    Click(options.get(), 825);
    EXPECT_TRUE(table->IsOwnEnabled());
}

// The preset lists open on the arrow keys instead of changing the preset.
TEST_F(BatchSheet, PresetListsOpenOnArrowKeys) {
    OpenOptions();
    auto* jpeg = qlm::batch::ItemAs<QComboBox>(options.get(), 9077);
    ASSERT_NE(jpeg, nullptr);
    Click(options.get(), 9051);
    // With a single preset the index could not move, and the checks below would pass without
    // proving anything.
    ASSERT_GT(jpeg->count(), 1);
    jpeg->setCurrentIndex(0);
    jpeg->setFocus();
    QTest::keyClick(jpeg, Qt::Key_Down);
    EXPECT_EQ(jpeg->currentIndex(), 0);
    QTest::keyClick(jpeg, Qt::Key_End);
    EXPECT_EQ(jpeg->currentIndex(), 0);
    // An open popup is closed before the sheet is taken down; whether the keys left one open is
    // not part of the check.
    if (jpeg->view()->isVisible()) jpeg->hidePopup();
}

TEST_F(BatchSheet, FileAndOptionsPagesOnScreen) {
    BatchStore.sourceFolder = Folder("source");
    Open();
    sheet->resize(520, 560);
    Screenshot(sheet.get(), "batch_105");
    ASSERT_TRUE(sheet->SetActivePage(1));
    Screenshot(sheet.get(), "batch_141");
    // The old sheet must be closed first: Open replaces the page objects, and a sheet still alive
    // would be left pointing to deleted pages.
    Close();
    Open(true);
    sheet->resize(520, 420);
    Screenshot(sheet.get(), "batch_187");
}

} // namespace
