/*
 * Checks how message texts are chosen, filled with arguments and then shown, kept or recorded.
 * ShowMessageBox passes its text, optional detail and caption to scripted prompts, which log the
 * boxes and return queued answers, while fake windows decide whether there is an owner.
 * ReportError fills the common library's error record instead. With MessageBoxesOn at 0 nothing is
 * shown, and the text goes to LastMessageText. These settings are global, so the fixture sets them
 * before a test and clears several afterwards.
 */
#include "message.h"

#include "codepage.h"
#include "q32comm.h"
#include "scripted_prompts.h"

#include <gtest/gtest.h>

namespace {

using qlm::test::FakeWindows;
using qlm::test::ScriptedPrompts;

class MessageTest : public ::testing::Test {
protected:
    // LastMessageText must start empty because silent mode keeps the first report, and text left
    // by another test would block it. The caption id and default error text are set here because
    // tests change or rely on them.
    void SetUp() override {
        MessageBoxesOn = 1;
        LastMessageText.clear();
        MessageCaptionId = 10043;
        SetDefaultErrorText(20026);
        qlm::SetProgramTitle("Quenra Lumivo Pro");
        c32ResetDLLErrInfo();
    }
    void TearDown() override {
        MessageBoxesOn = 1;
        LastMessageText.clear();
        qlm::SetProgramTitle("");
    }
    ScriptedPrompts prompts;
    FakeWindows windows;
};

// With no parent given, the main window becomes the owner, and an owned message puts text and
// detail into one common-library box. The cursor must be shown once and its depth return to 0, so
// the change is undone when the box closes.
TEST_F(MessageTest, OwnerFromMainWindowGoesThroughCommonLibraryInOneBox) {
    HWND main = windows.Create();
    windows.SetMain(main);
    prompts.boxAnswers = {IDOK};
    EXPECT_EQ(ShowMessageBox(nullptr, 20004, 20062, 0, 7, 8, 9, TRUE, "a.png", "b.png"), IDOK);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    const auto& box = prompts.boxes[0];
    EXPECT_TRUE(box.commonLibrary);
    EXPECT_EQ(box.owner, main);
    EXPECT_EQ(box.text, "不能打开此图像文件: a.png");
    EXPECT_EQ(box.detail, "找不到文件“b.png”。");
    EXPECT_EQ(box.caption, "Quenra Lumivo Pro");
    EXPECT_EQ(box.type, MB_ICONWARNING);  // type 0 is the warning icon; bit 31 not shown
    EXPECT_EQ(prompts.CursorDepth(), 0);
    EXPECT_EQ(prompts.CursorShown(), 1);
}

TEST_F(MessageTest, NoOwnerWithDetailGivesTwoPlainBoxesAndTheSecondAnswers) {
    prompts.boxAnswers = {IDYES, IDNO};
    // Without an owner the detail needs a second box. The IDYES given to the first is discarded,
    // and the IDNO given to the second is returned.
    const int answer =
        ShowMessageBox(nullptr, 20004, 20062, MB_YESNO | MB_ICONQUESTION, 0, 0, 0, FALSE, "x", "y");
    EXPECT_EQ(answer, IDNO);
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_FALSE(prompts.boxes[0].commonLibrary);
    EXPECT_EQ(prompts.boxes[0].owner, nullptr);
    EXPECT_EQ(prompts.boxes[0].text, "不能打开此图像文件: x");
    EXPECT_EQ(prompts.boxes[1].text, "找不到文件“y”。");
    EXPECT_EQ(prompts.boxes[1].type, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(MessageTest, DestroyedParentCountsAsNoOwner) {
    HWND w = windows.Create();
    windows.Destroy(w);
    // The handle is not null but its window is gone, so it must not be passed on as an owner.
    ShowMessageBox(w, 20004, 0, 0, 0, 0, 0, 0, "f");
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_FALSE(prompts.boxes[0].commonLibrary);
    EXPECT_EQ(prompts.boxes[0].owner, nullptr);
}

TEST_F(MessageTest, ArgumentsRunOnIntoDetailAndAtSignInArgumentDoesNotSplit) {
    // Detail from the common library (id below 20000) with its own placeholder.
    ShowMessageBox(nullptr, 20004, 4002, 0, 0, 0, 0, 0, "p@q.png", "out@x.gif");
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[0].text, "不能打开此图像文件: p@q.png");
    EXPECT_EQ(prompts.boxes[1].text, "无法创建文件“out@x.gif”。");
}

TEST_F(MessageTest, MissingTextsFallBackAsTheirSourceSays) {
    // An empty wantDetail means that one box is expected. The same unknown id 20999 behaves
    // differently by role: as the text it leaves the box empty, as the detail it becomes the
    // default error text.
    struct Case {
        UINT text, detail;
        const char* wantText;
        const char* wantDetail;
    };
    const Case cases[] = {
        {1999, 0, "未知错误。", ""},      // unknown common id: default error text
        {20999, 0, "", ""},               // own id without a string: empty
        {20004, 20999, "不能打开此图像文件: ", "未知错误。"},  // missing own detail: default
        {20004, 1999, "不能打开此图像文件: ", "未知错误。"},
    };
    for (const Case& c : cases) {
        prompts.boxes.clear();
        ShowMessageBox(nullptr, c.text, c.detail, 0, 0, 0, 0, 0);
        ASSERT_FALSE(prompts.boxes.empty()) << c.text;
        EXPECT_EQ(prompts.boxes[0].text, c.wantText) << c.text;
        EXPECT_EQ(prompts.boxes.size(), *c.wantDetail ? 2u : 1u) << c.text;
        if (*c.wantDetail) {
            EXPECT_EQ(prompts.boxes[1].text, c.wantDetail);
        }
    }
}

TEST_F(MessageTest, CaptionFallsBackToCaptionIdThenEmpty) {
    qlm::SetProgramTitle("");
    ShowMessageBox(nullptr, 20004, 0, 0, 0, 0, 0, 0, "a");
    // The first call had no program title and used the text of the caption id; with that id at 0
    // as well, no caption is left.
    MessageCaptionId = 0;
    ShowMessageBox(nullptr, 20004, 0, 0, 0, 0, 0, 0, "a");
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[0].caption, "Quenra Lumivo Pro");
    EXPECT_EQ(prompts.boxes[1].caption, "");
}

TEST_F(MessageTest, SilentModeKeepsFirstReportThenLaterMessageReplacesIt) {
    MessageBoxesOn = 0;
    ReportError(20004, 12301, 101, 1, "first.png");
    ReportError(20062, 12301, 101, 2, "second.png");
    EXPECT_EQ(LastMessageText, "不能打开此图像文件: first.png");
    // The second report did not replace the first, but a message does. Its text and detail are
    // joined by a space, and the result is 0 because no button was pressed.
    EXPECT_EQ(ShowMessageBox(nullptr, 20004, 20062, MB_YESNO, 0, 0, 0, 0, "m", "n"), 0);
    EXPECT_EQ(LastMessageText, "不能打开此图像文件: m 找不到文件“n”。");
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(prompts.CursorShown(), 1);  // the cursor is handled in silent mode too
}

TEST_F(MessageTest, ReportErrorRecordsInCommonLibrary) {
    ReportError(20062, 40023, 102, 3, "a.pal");
    DllErrInfo info = c32GetDLLErrInfo();
    EXPECT_TRUE(info.set);
    EXPECT_EQ(info.text, "找不到文件“a.pal”。");
    EXPECT_EQ(info.id, 20062u);
    EXPECT_EQ(info.flag, 1);
    EXPECT_EQ(info.module, 40023);
    EXPECT_EQ(info.sub, 102);
    EXPECT_EQ(info.step, 3);

    // In contrast to the silent text, the record is overwritten by later reports, so these checks
    // read the newest one.
    ReportError(4020, 40023, 102, 5);  // a common id
    EXPECT_EQ(c32GetDLLErrInfo().text, "读取文件时出错：数据不完整。");
    ReportError(19999, 0, 0, 0);  // unknown anywhere: the default error text
    EXPECT_EQ(c32GetDLLErrInfo().text, "未知错误。");
    EXPECT_TRUE(LastMessageText.empty());  // shown mode keeps nothing
}

TEST_F(MessageTest, LongArgumentsAreBoundedOnCharacterBoundaries) {
    const std::string longName(2000, 'x');
    ReportError(20062, 0, 0, 0, longName);
    // Length is measured in GB18030 bytes rather than UTF-8, and the whole text, fixed words
    // included, is cut to 263 despite the 2000-character name.
    EXPECT_EQ(qlm::Gb18030Length(c32GetDLLErrInfo().text), 263u);

    std::string chinese;
    for (int i = 0; i < 800; ++i) chinese += "图";
    ShowMessageBox(nullptr, 20004, 0, 0, 0, 0, 0, 0, chinese);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    const std::string& text = prompts.boxes[0].text;
    // 1024 bytes in the record's encoding, cut between two characters.
    EXPECT_LE(qlm::Gb18030Length(text), 1024u);
    // These characters take two bytes each, so 800 of them need 1600 and must be cut. One that
    // does not fit can leave a single byte unused, hence 1023 as the lower bound.
    EXPECT_GE(qlm::Gb18030Length(text), 1023u);
    EXPECT_TRUE(qlm::IsValidUtf8(text));
}

TEST_F(MessageTest, MissingArgumentGivesEmptyPlaceholder) {
    // The text has a placeholder but no argument is passed, so the quotes must stay with nothing
    // between them.
    ShowMessageBox(nullptr, 20062, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "找不到文件“”。");
}

} // namespace
