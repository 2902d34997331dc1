/*
 * Runs CPresetManager against a scoped test environment, with a fake in-memory combo box and
 * scripted answers in place of the prompts. A typical test calls Load, drives a save, commit or
 * lookup, then compares the table's most-recent list, the combo rows and the recorded prompts.
 * Tests about stored data write raw Count, MRList, Name and Option values first and then load
 * them, so the order of writing and loading matters. The manager is also installed globally for
 * the length of each test, because GetDefaultLinkText takes no manager argument.
 */
#include "preset_manager.h"

#include "byte_order.h"
#include "codepage.h"
#include "files.h"
#include "prefer_settings.h"
#include "registry.h"
#include "scripted_prompts.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qlm::test::ScopedTestEnv;
using qlm::test::ScriptedPrompts;

// Keeps rows, selection and edit text in plain members so that a test can both set them up and
// inspect them. The row methods do no range checks: a row passed in must exist, or for
// InsertString be at most the row count.
class FakeCombo final : public IPresetCombo {
public:
    struct Entry {
        std::string text;
        int data = 0;
    };
    std::vector<Entry> entries;
    int selected = -1;
    std::string editText;
    std::string heading;

    // The edit text survives a reset; just the rows and the selection go.
    void ResetContent() override { entries.clear(), selected = -1; }
    int GetCount() const override { return int(entries.size()); }
    int AddString(const std::string& text) override {
        entries.push_back({text, 0});
        return int(entries.size()) - 1;
    }
    int InsertString(int index, const std::string& text) override {
        entries.insert(entries.begin() + index, {text, 0});
        // The selection follows its row, not its number: with row 2 selected, an insert at 0 or at
        // 2 makes it 3, while an insert at 3 leaves it at 2.
        if (selected >= index) ++selected;
        return index;
    }
    void DeleteString(int index) override {
        entries.erase(entries.begin() + index);
        // Deleting the selected row leaves nothing selected (-1); deleting a row above it moves
        // the selection up by one so that it still names the same row.
        if (selected == index) selected = -1;
        else if (selected > index) --selected;
    }
    std::string GetLBText(int index) const override { return entries[size_t(index)].text; }
    void SetItemData(int index, int data) override { entries[size_t(index)].data = data; }
    int GetItemData(int index) const override { return entries[size_t(index)].data; }
    int GetCurSel() const override { return selected; }
    void SetCurSel(int index) override {
        selected = index;
        // Selecting a row copies its text to the edit field. Clearing the selection with -1 leaves
        // the old text there.
        if (index >= 0) editText = entries[size_t(index)].text;
    }
    std::string GetWindowText() const override { return editText; }
    std::string GetHeading() const override { return heading; }

    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (const Entry& e : entries) ids.push_back(e.data);
        return ids;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Entry& e : entries) texts.push_back(e.text);
        return texts;
    }
};

std::vector<BYTE> Bytes(const auto& array) { return {array.begin(), array.end()}; }

// Creates the table's key if needed, so a test can write before the first Load. The caller must
// close the key.
HKEY TableKey(PresetTableId table) {
    return CreateProductKey(GetPresetTableInfo(table).key, TRUE);
}

// The count is passed apart from the ids so that a test can store a Count that disagrees with
// MRList. Ids are packed as four little-endian bytes, so three ids make a 12-byte value.
void WriteList(PresetTableId table, const std::vector<int>& ids, DWORD count) {
    HKEY key = TableKey(table);
    std::vector<BYTE> list(ids.size() * 4);
    for (size_t i = 0; i < ids.size(); ++i) qlm::PutLe32(&list[i * 4], std::uint32_t(ids[i]));
    qlm::RegWriteDword(key, "Count", count);
    WriteBinaryValue(key, "MRList", list.data(), DWORD(list.size()));
    RegCloseKey(key);
}

void WritePreset(PresetTableId table, int id, const std::string& name,
                 const std::vector<BYTE>& block) {
    HKEY key = TableKey(table);
    WriteStringValue(key, ("Name" + std::to_string(id)).c_str(), name);
    // An empty block writes no Option value at all, which is how the text-only target presets are
    // stored here.
    if (!block.empty())
        WriteBinaryValue(key, ("Option" + std::to_string(id)).c_str(), block.data(),
                         DWORD(block.size()));
    RegCloseKey(key);
}

// The front of this list is the most recently used preset, so the position of an id matters in the
// comparisons below.
std::vector<int> Ids(const CPresetManager& presets, PresetTableId table) {
    return presets.GetTable(table).mrList;
}

class PresetManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings are process-wide, so they are reset before each test; otherwise a default
        // preset chosen by one test would carry over to the next.
        SetDefaultPreferSettings();
        SetPresetManager(&presets);
    }
    // Runs before the members are destroyed, so the global pointer never outlives the manager it
    // points to.
    void TearDown() override { SetPresetManager(nullptr); }

    // Saves options that match no preset under the name.
    int SaveJpeg(const std::string& name, BYTE quality, FakeCombo* combo) {
        // The answer has to be queued before the call that asks for it. The quality must be one
        // that no preset has with these other values, because a match is selected without asking
        // and the answer would stay queued for a later prompt.
        prompts.presetNameAnswers.push_back(ScriptedPrompts::PresetNameAnswer{name, false});
        return presets.SaveJpegPreset(nullptr, combo, JpegOptions{0, 0, 0, 1, quality, 1});
    }

    ScopedTestEnv env;
    ScriptedPrompts prompts;
    CPresetManager presets;
};

TEST_F(PresetManagerTest, FreshStoreIsSeededFromTheBuiltIns) {
    presets.Load();
    // The option tables get copies numbered from 9471 up: four for JPEG, six for GIF, seven for
    // PNG. The text tables below list the built-ins under their own ids instead.
    EXPECT_EQ(Ids(presets, kJpegPresetTable), (std::vector<int>{9471, 9472, 9473, 9474}));
    EXPECT_EQ(Ids(presets, kGifPresetTable),
              (std::vector<int>{9471, 9472, 9473, 9474, 9475, 9476}));
    EXPECT_EQ(Ids(presets, kPngPresetTable),
              (std::vector<int>{9471, 9472, 9473, 9474, 9475, 9476, 9477}));
    EXPECT_EQ(Ids(presets, kUrlPresetTable), (std::vector<int>{9351, 9352}));
    EXPECT_EQ(Ids(presets, kAltPresetTable), (std::vector<int>{9361, 9362}));
    EXPECT_EQ(Ids(presets, kTargetPresetTable), (std::vector<int>{9371, 9372, 9373, 9374}));

    std::string name;
    EXPECT_TRUE(presets.GetGifPresetName(9472, name));
    EXPECT_EQ(name, "GIF 优化的 128 色");
    GifOptions gif{};
    EXPECT_EQ(presets.GetGifOptions(9472, &gif), 9472);
    EXPECT_EQ(gif.Colours(), 128);
    EXPECT_EQ(gif.dither, 100);
    EXPECT_EQ(gif.emphasisChannel, 0) << "seeded copies emphasise no channel";
    // A built-in that is not in the table's list is not found by its own id, and the name left
    // from the earlier lookup is cleared.
    EXPECT_FALSE(presets.GetJpegPresetName(9301, name));
    EXPECT_EQ(name, "");

    // The three option tables are written at once.
    HKEY key = OpenProductKey("Png Presets", TRUE);
    ASSERT_NE(key, nullptr);
    DWORD count = 0;
    EXPECT_TRUE(qlm::RegReadDword(key, "Count", &count));
    EXPECT_EQ(count, 7u);
    BYTE png[17];
    ASSERT_TRUE(ReadBinaryValue(key, "Option9471", png, sizeof png));
    EXPECT_EQ(std::vector<BYTE>(png, png + 17),
              (std::vector<BYTE>{0, 0, 0, 100, 0, 0, 5, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    std::string stored;
    EXPECT_TRUE(ReadStringValue(key, "Name9477", stored, 0, ""));
    EXPECT_EQ(stored, "PNG 灰度 64 色");
    RegCloseKey(key);
    // Loading alone does not store the URL table: its key is still absent.
    EXPECT_EQ(OpenProductKey("Url Presets", TRUE), nullptr);
}

TEST_F(PresetManagerTest, SavedTablesLoadUnchanged) {
    presets.Load();
    FakeCombo combo;
    // A long Chinese name: 120 characters, 240 bytes in GB18030, 360 in UTF-8.
    std::string longName;
    for (int i = 0; i < 120; ++i) longName += "图";
    ASSERT_EQ(qlm::Gb18030Length(longName), 240u);
    // At 360 UTF-8 bytes the name is longer than the 300-byte one that MalformedEntriesAreSkipped
    // drops, so a limit counted in UTF-8 would refuse it. In GB18030 it has 240 bytes.
    ASSERT_EQ(SaveJpeg(longName, 33, &combo), 1);
    combo.editText = "http://example.org/";
    const int url = presets.CommitUrl(&combo);
    ASSERT_TRUE(presets.Save());

    // A second manager starts with empty tables, so what it holds after Load comes from the store
    // and not from memory.
    CPresetManager again;
    again.Load();
    for (int t = 0; t < kPresetTableCount; ++t) {
        const auto table = PresetTableId(t);
        SCOPED_TRACE(t);
        EXPECT_EQ(Ids(again, table), Ids(presets, table));
        // The store keeps the most-recent order; compare preset by preset.
        for (int id : Ids(presets, table)) {
            const CPresetItem* a = CPresetManager::FindPresetById(again.GetTable(table).items, id);
            const CPresetItem* b =
                CPresetManager::FindPresetById(presets.GetTable(table).items, id);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->Name(), b->Name());
            // Twenty bytes hold the largest block used here, the GIF one. Both buffers start
            // zeroed, so the tail behind a shorter block compares equal.
            std::vector<BYTE> x(20), y(20);
            a->GetOptions(x.data(), 20);
            b->GetOptions(y.data(), 20);
            EXPECT_EQ(x, y);
        }
    }
    std::string name;
    EXPECT_TRUE(again.GetJpegPresetName(Ids(again, kJpegPresetTable)[0], name));
    EXPECT_EQ(name, longName);
    std::string text;
    EXPECT_EQ(again.GetUrlText(url, text), url);
    EXPECT_EQ(text, "http://example.org/");
}

TEST_F(PresetManagerTest, OptionsMatchingAPresetOnlySelectIt) {
    presets.Load();
    FakeCombo combo;
    presets.FillGifCombo(&combo, 0);
    combo.entries.erase(combo.entries.begin() + 2); // the combo lacks 9473
    GifOptions options{};
    presets.GetGifOptions(9473, &options);
    // No name answer is queued: the matching preset is found before any prompt. The row for 9473
    // is put back at the top and selected, and the table keeps its six presets.
    EXPECT_EQ(presets.SaveGifPreset(nullptr, &combo, options), 1);
    EXPECT_TRUE(prompts.presetNameRequests.empty());
    ASSERT_EQ(combo.GetCurSel(), 0);
    EXPECT_EQ(combo.GetItemData(0), 9473);
    EXPECT_EQ(Ids(presets, kGifPresetTable).size(), 6u);

    // A grey block differing only in palette matches the grey preset.
    presets.GetGifOptions(9474, &options);
    options.palette = 2;
    EXPECT_EQ(presets.FindGifPreset(options), 9474);
}

TEST_F(PresetManagerTest, SavingAsksTheNameAndCanSetTheDefault) {
    presets.Load();
    FakeCombo combo;
    combo.heading = "*Custom";
    presets.FillJpegCombo(&combo, 9471);
    // The spaces around the name are there to be trimmed; the second value is the tick for making
    // the preset the default.
    prompts.presetNameAnswers.push_back(ScriptedPrompts::PresetNameAnswer{"  Web  ", true});
    const JpegOptions options{0, 1, 2, 1, 66, 66};
    EXPECT_EQ(presets.SaveJpegPreset(nullptr, &combo, options), 1);
    ASSERT_EQ(prompts.presetNameRequests.size(), 1u);
    const qlm::PresetNameRequest& asked = prompts.presetNameRequests[0];
    EXPECT_EQ(asked.caption, "保存优化预设值");
    // The suggested name is the combo's heading without its leading star.
    EXPECT_EQ(asked.name, "Custom");
    EXPECT_TRUE(asked.offerDefault);
    EXPECT_EQ(asked.existingNames.size(), 4u);

    // The seeded ids end at 9474, so 9475 is the first free one, and the new preset goes to the
    // front.
    EXPECT_EQ(Ids(presets, kJpegPresetTable).front(), 9475);
    EXPECT_EQ(combo.GetCurSel(), 0);
    EXPECT_EQ(combo.GetLBText(0), "Web");
    EXPECT_EQ(combo.GetItemData(0), 9475);
    EXPECT_EQ(PreferSettings.defaultFormat, 0);
    EXPECT_EQ(PreferSettings.defaultJpegPreset, 9475);
    EXPECT_EQ(presets.FindJpegPreset(options), 9475);

    // Cancel changes nothing.
    EXPECT_EQ(presets.SaveJpegPreset(nullptr, &combo, JpegOptions{0, 0, 0, 0, 1, 2}), 1);
    EXPECT_EQ(Ids(presets, kJpegPresetTable).size(), 5u);
}

TEST_F(PresetManagerTest, AnExistingNameRegardlessOfCaseAsksToReplaceIt) {
    presets.Load();
    FakeCombo combo;
    ASSERT_EQ(SaveJpeg("Home", 10, &combo), 1);
    ASSERT_EQ(SaveJpeg("Other", 11, &combo), 1);
    // Saving puts the newest first: Other is at index 0 and Home at index 1.
    const int home = Ids(presets, kJpegPresetTable)[1];

    // No keeps the prompt open; the second answer is a name too long.
    prompts.presetNameRequests.clear();
    // One box answer per refused or doubtful name: IDNO declines replacing Home, IDOK dismisses
    // the message for the 256-character name, and IDYES accepts the replacement once " home" is
    // trimmed.
    prompts.boxAnswers = {IDNO, IDOK, IDYES};
    prompts.presetNameAnswers = {ScriptedPrompts::PresetNameAnswer{"HOME", false},
                                 ScriptedPrompts::PresetNameAnswer{std::string(256, 'n'), false},
                                 ScriptedPrompts::PresetNameAnswer{" home", false}};
    const JpegOptions options{0, 0, 0, 1, 12, 1};
    EXPECT_EQ(presets.SaveJpegPreset(nullptr, &combo, options), 1);
    ASSERT_EQ(prompts.boxes.size(), 3u);
    EXPECT_EQ(prompts.boxes[0].text, "此预设值名称已经存在。您希望替换它吗 ?");
    EXPECT_EQ(prompts.boxes[0].type & MB_TYPEMASK, UINT(MB_YESNO));
    EXPECT_NE(prompts.boxes[1].text.find("此名称太长"), std::string::npos);
    ASSERT_EQ(prompts.presetNameRequests.size(), 3u);
    EXPECT_EQ(prompts.presetNameRequests[1].name, "HOME") << "asked again with the name";

    // Four seeded presets plus Home and Other make six. The replacement takes over Home's id,
    // options and front place, but keeps the stored spelling rather than the typed one.
    EXPECT_EQ(Ids(presets, kJpegPresetTable).size(), 6u) << "no new preset";
    EXPECT_EQ(Ids(presets, kJpegPresetTable).front(), home);
    EXPECT_EQ(presets.FindJpegPreset(options), home);
    std::string name;
    presets.GetJpegPresetName(home, name);
    EXPECT_EQ(name, "Home");
    const auto texts = combo.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Home"), 1);
}

TEST_F(PresetManagerTest, WithFiftyUserPresetsTheLeastRecentlyUsedIsReused) {
    presets.Load();
    FakeCombo combo;
    // With 46 saves on top of the 4 seeded presets the table reaches 50. The qualities 0 to 45 all
    // differ, so no save matches the one before it.
    for (int i = 0; i < 46; ++i) ASSERT_EQ(SaveJpeg("P" + std::to_string(i), BYTE(i), &combo), 1);
    std::vector<int> mr = Ids(presets, kJpegPresetTable);
    ASSERT_EQ(mr.size(), 50u);
    ASSERT_EQ(mr.front(), 9520);
    // The seeded presets were listed 9471 to 9474 and have only been pushed back since, so 9474 is
    // the least recently used.
    ASSERT_EQ(mr.back(), 9474);
    ASSERT_EQ(SaveJpeg("Newest", 200, &combo), 1);
    std::vector<int> after = Ids(presets, kJpegPresetTable);
    ASSERT_EQ(after.size(), 50u);
    EXPECT_EQ(after.front(), 9474);
    // The reused id leaves the end and goes to the front; the other 49 keep their order behind it.
    EXPECT_EQ(std::vector<int>(after.begin() + 1, after.end()),
              std::vector<int>(mr.begin(), mr.end() - 1));
    std::string name;
    presets.GetJpegPresetName(9474, name);
    EXPECT_EQ(name, "Newest");
    EXPECT_EQ(combo.GetLBText(0), "Newest");
    const auto ids = combo.Ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 9474), 1);

    // Entries after the reused one (a listed built-in) keep their places.
    std::vector<int> stored;
    for (int id = 9471; id <= 9520; ++id) {
        WritePreset(kJpegPresetTable, id, "U" + std::to_string(id), {0, 0, 0, 1, 5, 5});
        stored.push_back(id);
    }
    // A built-in at the very end makes 51 entries, of which 50 are user presets. The limit counts
    // the user presets, so the next save must pass over 9302 and reuse 9520, the last user preset.
    stored.push_back(9302);
    WriteList(kJpegPresetTable, stored, DWORD(stored.size()));
    // The tables in memory are dropped first, so that Load takes up the values just written.
    presets.FreeAll();
    presets.Load();
    ASSERT_EQ(SaveJpeg("Again", 201, &combo), 1);
    after = Ids(presets, kJpegPresetTable);
    EXPECT_EQ(after.front(), 9520);
    EXPECT_EQ(after.back(), 9302);
    EXPECT_EQ(after[1], 9471);
    EXPECT_EQ(after.size(), 51u);
}

TEST_F(PresetManagerTest, MalformedEntriesAreSkipped) {
    const std::vector<BYTE> gif(20, 1);
    WritePreset(kGifPresetTable, 9471, "Good", gif);
    WritePreset(kGifPresetTable, 9472, std::string(300, 'x'), gif);
    WritePreset(kGifPresetTable, 9473, "Short option", std::vector<BYTE>(19, 1));
    WritePreset(kGifPresetTable, 9474, "Chinese " + std::string(200, 'y'), gif);
    // Traced in order: 9301 is no GIF preset, 9472 has a 300-character name, 9471 is kept, 9473
    // has 19 option bytes instead of 20, the second 9471 is a duplicate, 9312 is a GIF built-in,
    // 9474 is valid at 208 characters, and 9999 has nothing stored.
    WriteList(kGifPresetTable, {9301, 9472, 9471, 9473, 9471, 9312, 9474, 9999}, 8);
    presets.Load();
    EXPECT_EQ(Ids(presets, kGifPresetTable), (std::vector<int>{9471, 9312, 9474}));

    // Every entry skipped: the table is seeded again, never left empty.
    WriteList(kJpegPresetTable, {9500, 9311}, 2);
    // A count far beyond the capacity is capped, and the list then mismatches.
    WriteList(kPngPresetTable, {9321}, 0xFFFFFFFFu);
    presets.FreeAll();
    presets.Load();
    EXPECT_EQ(Ids(presets, kJpegPresetTable), (std::vector<int>{9471, 9472, 9473, 9474}));
    // One stored id cannot give seven entries, so the table was seeded afresh.
    EXPECT_EQ(Ids(presets, kPngPresetTable).size(), 7u);
}

TEST_F(PresetManagerTest, TargetsAreAlwaysOffered) {
    WritePreset(kTargetPresetTable, 9471, "frame1", {});
    WriteList(kTargetPresetTable, {9471, 9373}, 2);
    presets.Load();
    FakeCombo combo;
    presets.FillTargetCombo(&combo, 9372);
    // The stored entries come first in their own order, frame1 and then _self (9373). The built-in
    // targets absent from the list follow, which puts 9372, _parent, in row 3.
    EXPECT_EQ(combo.Texts(),
              (std::vector<std::string>{"frame1", "_self", "_blank", "_parent", "_top"}));
    EXPECT_EQ(combo.GetCurSel(), 3);
}

TEST_F(PresetManagerTest, CommittedTextsAreTrimmedAndMatchedRegardlessOfCase) {
    presets.Load();
    FakeCombo combo;
    combo.editText = "  Home  ";
    const int id = presets.CommitAlt(&combo);
    EXPECT_EQ(id, 9471);
    std::string text;
    presets.GetAltText(id, text);
    EXPECT_EQ(text, "Home");
    EXPECT_EQ(combo.GetLBText(combo.GetCurSel()), "Home");

    combo.editText = "HOME";
    EXPECT_EQ(presets.CommitAlt(&combo), id);
    combo.editText = "图像"; // a built-in text
    // A built-in text is matched like a user's own and gives the built-in id, so no copy is added.
    EXPECT_EQ(presets.CommitAlt(&combo), 9361);
    combo.editText = "   ";
    // Text that is blank after trimming gives id 0 and adds no entry.
    EXPECT_EQ(presets.CommitAlt(&combo), 0);
    // A new text goes to the front, but a matched one keeps its place: 9361 was committed last and
    // still stands second.
    EXPECT_EQ(Ids(presets, kAltPresetTable), (std::vector<int>{9471, 9361, 9362}));
}

TEST_F(PresetManagerTest, AFullHistoryReplacesItsOldestUserEntry) {
    presets.Load();
    FakeCombo combo;
    for (int i = 0; i < 48; ++i) {
        combo.editText = "http://site" + std::to_string(i) + ".org/";
        // The 48 user texts take ids 9471 to 9518 and, with the two built-ins, fill the table to
        // 50.
        ASSERT_EQ(presets.CommitUrl(&combo), 9471 + i);
    }
    // The two built-ins are now the oldest entries; they keep their texts.
    ASSERT_EQ(Ids(presets, kUrlPresetTable).back(), 9352);
    combo.editText = "http://new.org/";
    // The built-ins at the end are passed over, so the oldest user entry, 9471, gives up its text
    // and its id is used again.
    EXPECT_EQ(presets.CommitUrl(&combo), 9471);
    std::string text;
    presets.GetUrlText(9351, text);
    EXPECT_EQ(text, "http://www..com");
    presets.GetUrlText(9471, text);
    EXPECT_EQ(text, "http://new.org/");
    EXPECT_EQ(Ids(presets, kUrlPresetTable).size(), 50u);
}

TEST_F(PresetManagerTest, LookupsAndDefaultLinkTexts) {
    presets.Load();
    const auto& gif = presets.GetTable(kGifPresetTable).items;
    // Three results to keep apart: 0 for an empty name, -1 for a name not found, and otherwise the
    // id, matched regardless of case.
    EXPECT_EQ(CPresetManager::FindPresetByName(gif, ""), 0);
    EXPECT_EQ(CPresetManager::FindPresetByName(gif, "gif 优化的 64 色"), 9473);
    EXPECT_EQ(CPresetManager::FindPresetByName(gif, "none"), -1);
    EXPECT_EQ(CPresetManager::FindPresetById(gif, 9300), nullptr);
    EXPECT_EQ(CPresetManager::FindFreePresetId(gif), 9477);

    // An unknown id gives the most recent preset and says so.
    JpegOptions jpeg{};
    EXPECT_EQ(presets.GetJpegOptions(9999, &jpeg), 9471);
    EXPECT_EQ(jpeg.quality, 75);
    FakeCombo combo;
    // With nothing selected the result is 0 and the options are cleared, so the quality of 75 from
    // the lookup above does not linger.
    EXPECT_EQ(presets.GetSelectedJpeg(&combo, &jpeg), 0);
    EXPECT_EQ(jpeg.quality, 0);
    EXPECT_EQ(presets.SelectJpegPreset(&combo, 9301), -1);
    // The result is a row, not an id: 9473 is third in the list, hence 2.
    EXPECT_EQ(presets.SelectJpegPreset(&combo, 9473), 2);
    EXPECT_EQ(presets.GetSelectedJpeg(&combo, &jpeg), 9473);
    EXPECT_EQ(jpeg.colour, 2);

    std::string text = "old";
    PreferSettings.cellTargetId = 9470; // gone: the most recent target stands in
    EXPECT_EQ(GetDefaultLinkText(text, 2), "_blank");
    EXPECT_EQ(PreferSettings.cellTargetId, 9371);
    PreferSettings.areaAltId = 9362;
    EXPECT_EQ(GetDefaultLinkText(text, 6), "图像映射");
    // Id 0 means no text and gives an empty string, unlike a stale id, which is replaced. A kind
    // outside the known ones, 7 here, also gives an empty string.
    PreferSettings.cellUrlId = 0;
    EXPECT_EQ(GetDefaultLinkText(text, 1), "");
    EXPECT_EQ(GetDefaultLinkText(text, 7), "");
}

} // namespace
