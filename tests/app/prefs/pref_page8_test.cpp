/*
 * Tests CPrefPage8 inside a CPrefSheet. The fixture writes preset tables to product keys, the page
 * shows them as one list per kind, and its handlers move, delete and rename items or choose a
 * default. These edits stay in the page until the sheet is closed: PressOk stores them in the keys
 * and PreferSettings, except in a hosted run, and PressCancel drops them. A test therefore makes
 * its own changes to the keys or to LaunchMode first, then calls Open, edits, closes, and reads
 * the keys back.
 */
#include "pref_page8.h"

#include "control_command.h"
#include "files.h"
#include "icon_button.h"
#include "launch_mode.h"
#include "message.h"
#include "pref_sheet.h"
#include "prefer_settings.h"
#include "registry.h"
#include "scripted_prompts.h"
#include "test_application.h"
#include "test_env.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// One stored table: the ids in list order and the names of user ids.
void WriteTable(const char* key, const std::vector<std::pair<int, std::string>>& items) {
    HKEY k = CreateProductKey(key, TRUE);
    // ASSERT macros need a function returning void, and a failure here returns from this helper,
    // not from the test that called it.
    ASSERT_NE(k, nullptr);
    qlm::RegWriteDword(k, "Count", DWORD(items.size()));
    std::vector<BYTE> ids;
    for (const auto& [id, name] : items) {
        // Splits the id into four bytes, lowest first: 9301 is 0x2455 and becomes 55 24 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            ids.push_back(BYTE(DWORD(id) >> shift));
        // Built-in presets are passed with an empty name and get no name value. A user preset such
        // as 9471 gets "Name9471", its size counting the closing zero.
        if (!name.empty())
            RegSetValueEx(k, ("Name" + std::to_string(id)).c_str(), REG_SZ,
                          reinterpret_cast<const BYTE*>(name.c_str()), DWORD(name.size() + 1));
    }
    RegSetValueEx(k, "MRList", REG_BINARY, ids.data(), DWORD(ids.size()));
    RegCloseKey(k);
}

// Every value of a key, by name.
std::map<std::string, std::vector<BYTE>> ReadKey(const char* key) {
    std::map<std::string, std::vector<BYTE>> out;
    HKEY k = OpenProductKey(key, TRUE);
    if (!k)
        return out;
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    for (DWORD i = 0; RegEnumValue(k, i, &name, &type, &data) == ERROR_SUCCESS; ++i) {
        // The type is added as one last byte, so two maps differ even when just a value's type has
        // changed. An MRList of five ids comes back as 21 bytes instead of 20.
        data.push_back(BYTE(type));
        out[name] = data;
    }
    RegCloseKey(k);
    return out;
}

// Turns MRList back into ids in their stored order; a missing value gives an empty vector.
std::vector<int> StoredIds(const char* key) {
    std::vector<int> ids;
    const auto values = ReadKey(key);
    const auto it = values.find("MRList");
    if (it == values.end())
        return ids;
    // The bound also leaves out the type byte that ReadKey adds. Three ids make 13 bytes, so the
    // loop reads at 0, 4 and 8 and stops at 12, because 16 is more than 13.
    for (size_t at = 0; at + 4 <= it->second.size(); at += 4)
        ids.push_back(int(it->second[at] | it->second[at + 1] << 8 | it->second[at + 2] << 16 |
                          it->second[at + 3] << 24));
    return ids;
}

std::vector<std::string> Names(QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

class PresetManagerPage : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::TestApplication();
        SetDefaultPreferSettings();
        SetDefaultPreferFlags();
        LaunchMode = kLaunchPlain;
        m_messages = MessageBoxesOn;
        MessageBoxesOn = 0;
        LastMessageText.clear();
        // JPEG: two built-ins and three user presets.
        WriteTable("Jpeg Presets", {{9301, ""}, {9471, "Photo"}, {9472, "Web"}, {9302, ""},
                                    {9473, "photo"}});
        WriteTable("Gif Presets", {{9311, ""}, {9474, "Flat"}});
        WriteTable("Png Presets", {{9321, ""}});
        // No JavaScript table is written at all, so that list starts empty.
        WriteTable("Slicer Presets", {{9475, "Grid"}, {9476, "Menu"}});
        // The default is stored by id; 9471 is "Photo" in row 1.
        PreferSettings.defaultJpegPreset = 9471;
        // The page is built after the tables and settings are in place, so it finds them whether
        // it reads on construction or when opened.
        m_page = std::make_unique<CPrefPage8>();
        m_sheet = std::make_unique<CPrefSheet>();
    }
    void TearDown() override {
        // The sheet goes first because Open gave it a raw pointer to the page.
        m_sheet.reset();
        m_page.reset();
        MessageBoxesOn = m_messages;
        LaunchMode = kLaunchPlain;
    }
    // Kept apart from SetUp so that a test can still change keys or LaunchMode before the page is
    // shown.
    void Open() {
        m_sheet->AddPage(m_page.get());
        m_sheet->show();
    }
    CIconButton* Button(int id) {
        for (CIconButton* b : m_page->findChildren<CIconButton*>())
            if (qlm::GetDlgCtrlID(b) == id)
                return b;
        return nullptr;
    }

    qlm::test::ScopedTestEnv m_env;
    qlm::test::ScriptedPrompts prompts;
    int m_messages = 0;
    std::unique_ptr<CPrefPage8> m_page;
    std::unique_ptr<CPrefSheet> m_sheet;
};

TEST_F(PresetManagerPage, TablesShowInStoredOrderWithTheDefault) {
    Open();
    QListWidget* jpeg = m_page->List(CPrefPage8::kJpeg);
    ASSERT_EQ(jpeg->count(), 5);
    EXPECT_EQ(jpeg->item(1)->text(), "Photo");
    // The current row starts at 0 although the default is in row 1: selection and default are
    // separate things.
    EXPECT_EQ(jpeg->currentRow(), 0);
    EXPECT_EQ(m_page->DefaultName(0), "Photo");
    // No default stored among the GIF presets: the first.
    EXPECT_EQ(m_page->DefaultName(1), m_page->List(CPrefPage8::kGif)->item(0)->text().toStdString());
    EXPECT_EQ(Names(m_page->List(CPrefPage8::kSlicer)), (std::vector<std::string>{"Grid", "Menu"}));
    EXPECT_EQ(m_page->List(CPrefPage8::kJavaScript)->count(), 0);
    // Moving the first item up changes nothing; so does the last down.
    m_page->OnUp();
    jpeg->setCurrentRow(4);
    m_page->OnDown();
    m_page->OnToBottom();
    // The id is kept in Qt::UserRole, so a built-in can be checked without relying on the name the
    // page shows for it.
    EXPECT_EQ(jpeg->item(0)->data(Qt::UserRole).toInt(), 9301);
    EXPECT_EQ(jpeg->item(4)->text(), "photo");
    // Row 4 is the last, so 1194 is off while 1193 is still on.
    EXPECT_FALSE(Button(1194)->IsOwnEnabled());
    EXPECT_TRUE(Button(1193)->IsOwnEnabled());
}

TEST_F(PresetManagerPage, DeletingTheDefaultMovesItOnAndOkStoresIt) {
    Open();
    QListWidget* jpeg = m_page->List(CPrefPage8::kJpeg);
    jpeg->setCurrentRow(1); // "Photo", the default
    // "Web" moves up into row 1 and takes over both the default and the selection.
    m_page->OnDelete();
    EXPECT_EQ(m_page->DefaultName(0), "Web");
    EXPECT_EQ(jpeg->currentRow(), 1);
    // The last item, when default, passes it to the one before.
    jpeg->setCurrentRow(3);
    // The rows are now 9301, "Web", 9302 and "photo", so row 3 is the last one.
    m_page->OnSetDefault();
    EXPECT_EQ(m_page->DefaultName(0), "photo");
    // Nothing follows "photo", so the default and the selection step back to row 2, the built-in
    // 9302.
    m_page->OnDelete();
    ASSERT_EQ(jpeg->count(), 3);
    EXPECT_EQ(m_page->DefaultName(0), jpeg->item(2)->text().toStdString());
    EXPECT_EQ(jpeg->currentRow(), 2);
    EXPECT_TRUE(m_sheet->PressOk());
    EXPECT_EQ(StoredIds("Jpeg Presets"), (std::vector<int>{9301, 9472, 9302}));
    EXPECT_EQ(PreferSettings.defaultJpegPreset, 9302);
}

TEST_F(PresetManagerPage, BuiltInsAreKeptAndNamesMustDiffer) {
    Open();
    QListWidget* jpeg = m_page->List(CPrefPage8::kJpeg);
    jpeg->setCurrentRow(0);
    m_page->OnDelete();
    EXPECT_EQ(LastMessageText, "此预设值是预定义的\n不能被删除。");
    m_page->OnRename();
    EXPECT_EQ(LastMessageText, "此预设值是预定义的\n不能重命名。");
    EXPECT_EQ(jpeg->count(), 5);
    // For a built-in the refusal comes before any name is asked for.
    EXPECT_TRUE(prompts.renameRequests.empty());

    // Its own name, then a name of another item, then a new one.
    jpeg->setCurrentRow(2);
    prompts.renameAnswers = {std::string("Web"), std::string("Photo"), std::string("Sharp")};
    LastMessageText.clear();
    m_page->OnRename();
    // Both refused names lead to another request, and "Web" is refused even though it is the
    // item's own name.
    EXPECT_EQ(prompts.renameRequests.size(), 3u);
    EXPECT_EQ(prompts.renameRequests[0].former, "Web");
    EXPECT_EQ(LastMessageText, "此预设值名称已经存在\n不能重命名。");
    EXPECT_EQ(jpeg->item(2)->text(), "Sharp");
}

TEST_F(PresetManagerPage, DefaultFollowsTheExactNameThroughRename) {
    Open();
    QListWidget* jpeg = m_page->List(CPrefPage8::kJpeg);
    // "photo" differs from the default "Photo" only in case.
    jpeg->setCurrentRow(1);
    prompts.renameAnswers = {std::string("Portrait")};
    m_page->OnRename();
    EXPECT_EQ(m_page->DefaultName(0), "Portrait");
    jpeg->setCurrentRow(4);
    prompts.renameAnswers = {std::string("portrait")};
    m_page->OnRename();
    // "portrait" was accepted beside "Portrait", so names are compared with their case, and the
    // default stays with row 1.
    EXPECT_EQ(m_page->DefaultName(0), "Portrait");
    EXPECT_TRUE(m_sheet->PressOk());
    // Renaming changes the name value but not the id, so the stored default is still 9471.
    EXPECT_EQ(PreferSettings.defaultJpegPreset, 9471);
    const auto values = ReadKey("Jpeg Presets");
    // The text ends at its stored zero, so the type byte added by ReadKey is not read.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(values.at("Name9471").data())), "Portrait");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(values.at("Name9473").data())), "portrait");
}

TEST_F(PresetManagerPage, OkWritesUserNamesAndListOrderKeepingTheRest) {
    HKEY k = CreateProductKey("Slicer Presets", TRUE);
    const BYTE option[] = {1, 2, 3};
    // A value the page does not edit. It has to outlast OK even though its preset 9475 is deleted
    // below.
    RegSetValueEx(k, "Option9475", REG_BINARY, option, 3);
    RegCloseKey(k);
    Open();
    // The handlers act on the kind being shown, so the slicer list has to be brought up before
    // moving and deleting.
    m_page->ShowKind(CPrefPage8::kSlicer);
    QListWidget* slicer = m_page->List(CPrefPage8::kSlicer);
    slicer->setCurrentRow(1);
    m_page->OnToTop();
    EXPECT_EQ(Names(slicer), (std::vector<std::string>{"Menu", "Grid"}));
    // After the move "Grid" is in row 1, so 9475 is deleted and 9476 is left.
    slicer->setCurrentRow(1);
    m_page->OnDelete();
    EXPECT_TRUE(m_sheet->PressOk());
    EXPECT_EQ(StoredIds("Slicer Presets"), (std::vector<int>{9476}));
    const auto values = ReadKey("Slicer Presets");
    EXPECT_EQ(values.count("Option9475"), 1u);
    EXPECT_EQ(values.count("Name9475"), 1u); // a removed preset's name stays
    // Built-ins get no name value.
    EXPECT_EQ(ReadKey("Jpeg Presets").count("Name9301"), 0u);
}

TEST_F(PresetManagerPage, BinaryCountGivesAnEmptyListAndOkWritesZero) {
    HKEY k = CreateProductKey("Gif Presets", TRUE);
    // These bytes would read as 2 if the value were a DWORD. Stored as REG_BINARY they do not
    // count, and the list stays empty though two presets are in the table.
    const BYTE two[] = {2, 0, 0, 0};
    RegSetValueEx(k, "Count", REG_BINARY, two, 4);
    RegCloseKey(k);
    Open();
    EXPECT_EQ(m_page->List(CPrefPage8::kGif)->count(), 0);
    EXPECT_EQ(m_page->DefaultName(1), "");
    EXPECT_TRUE(m_sheet->PressOk());
    // Starts at 99 so that the 0 expected below must have come from the store.
    DWORD count = 99;
    HKEY gif = OpenProductKey("Gif Presets", TRUE);
    EXPECT_TRUE(qlm::RegReadDword(gif, "Count", &count));
    RegCloseKey(gif);
    EXPECT_EQ(count, 0u);
}

TEST_F(PresetManagerPage, HostedRunKeepsTheEditButtonsOffAndTheTablesAsTheyWere) {
    LaunchMode = kLaunchWebEditor;
    const auto before = ReadKey("Jpeg Presets");
    Open();
    for (int kind : {CPrefPage8::kJpeg, CPrefPage8::kGif, CPrefPage8::kSlicer}) {
        m_page->ShowKind(kind);
        // In a plain run the last JPEG row has 1193 enabled, so finding it off here is the effect
        // of the hosted launch.
        m_page->List(kind)->setCurrentRow(m_page->List(kind)->count() - 1);
        for (int id : {1193, 1194, 1195, 1196, 1198, 893})
            EXPECT_FALSE(Button(id)->IsOwnEnabled()) << id;
    }
    EXPECT_TRUE(m_sheet->PressOk());
    EXPECT_EQ(ReadKey("Jpeg Presets"), before);
}

TEST_F(PresetManagerPage, CancelWritesNothing) {
    const auto jpeg = ReadKey("Jpeg Presets");
    const auto slicer = ReadKey("Slicer Presets");
    Open();
    m_page->List(CPrefPage8::kJpeg)->setCurrentRow(2);
    m_page->OnDelete();
    m_page->ShowKind(CPrefPage8::kSlicer);
    m_page->OnToBottom();
    m_sheet->PressCancel();
    EXPECT_EQ(ReadKey("Jpeg Presets"), jpeg);
    EXPECT_EQ(ReadKey("Slicer Presets"), slicer);
    // This key had no values to begin with, and cancelling must not add one.
    EXPECT_EQ(ReadKey("JavaScript Presets").size(), 0u);
}

} // namespace
