// Slicing, JavaScript and image-map presets: saved from a document, found
// again by matching, applied to another document, and their tables read
// back from the registry with every count checked.
#include "byte_order.h"
#include "doc_command_host.h"
#include "files.h"
#include "preset_manager.h"
#include "registry.h"
#include "rollover_state.h"
#include "shape_rect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using qlm::test::AddArea;
using qlm::test::DocCommandTest;
using qlm::test::ScriptedPrompts;

// The fixture owns one manager and installs it as the global one the documents use. A test that
// installs a local manager must put this one back before the local goes out of scope, or the
// global pointer would outlive its object.
class DocPresets : public DocCommandTest {
protected:
    void SetUp() override {
        DocCommandTest::SetUp();
        presets.Load();
        SetPresetManager(&presets);
    }
    void TearDown() override {
        // The pointer is cleared first, so the base teardown already runs without a manager; the
        // member itself is destroyed only with the fixture.
        SetPresetManager(nullptr);
        DocCommandTest::TearDown();
    }
    // Queues one answer for the next save that asks for a name. A save that finds an equal preset
    // asks nothing and leaves the queue alone.
    void AnswerName(const std::string& name) {
        prompts.presetNameAnswers.push_back(ScriptedPrompts::PresetNameAnswer{name, false});
    }
    // A 200 x 150 document cut at x = 100 and y = 50 with a URL per cell.
    void OpenGrid(CQSlicerDoc& doc) {
        Open(doc, 200, 150);
        AddLine(doc, 100, TRUE);
        AddLine(doc, 50, FALSE);
        ASSERT_EQ(doc.GetCellCount(), 4);
        // Each cell gets its own URL, so a comparison of the URL lists also shows a wrong cell
        // order, not just missing cells.
        for (int i = 0; i < 4; ++i)
            doc.GetCell(i)->Prop().GetLink().SetStrings(
                "http://cell" + std::to_string(i) + ".example/", "_top", "");
    }
    // Collects the URLs in cell index order, which makes two documents of different size
    // comparable by their cell contents.
    std::vector<std::string> Urls(const CQSlicerDoc& doc) {
        std::vector<std::string> urls;
        for (int i = 0; i < doc.GetCellCount(); ++i)
            urls.push_back(doc.GetCell(i)->Prop().GetLink().GetUrl());
        return urls;
    }

    CPresetManager presets;
};

TEST_F(DocPresets, SlicingPresetIsFoundAgainAndAppliedToAnotherSize) {
    CQSlicerDoc doc;
    OpenGrid(doc);
    // 0 is the answer for no match; saved presets are numbered from kFirstUserPreset.
    EXPECT_EQ(doc.FindSlicerPreset(), 0);
    AnswerName("Four cells");
    ASSERT_EQ(doc.SaveSlicerPreset(nullptr, nullptr), 1);
    ASSERT_EQ(prompts.presetNameRequests.size(), 1u);
    EXPECT_EQ(prompts.presetNameRequests[0].caption, qlm::LoadOwnString(61285));
    EXPECT_FALSE(prompts.presetNameRequests[0].offerDefault);
    const int id = doc.FindSlicerPreset();
    ASSERT_EQ(id, kFirstUserPreset);
    // The same document again only selects it.
    EXPECT_EQ(doc.SaveSlicerPreset(nullptr, nullptr), 1);
    EXPECT_EQ(prompts.presetNameRequests.size(), 1u);
    EXPECT_EQ(presets.GetTable(kSlicerPresetTable).items.size(), 1u);

    // Through the registry into a fresh manager.
    ASSERT_TRUE(presets.Save());
    CPresetManager reloaded;
    reloaded.Load();
    SetPresetManager(&reloaded);
    ASSERT_NE(reloaded.GetSlicerPreset(id), nullptr);

    CQSlicerDoc other;
    // Both sides are 0.64 of the original 200 x 150, so the scaled cuts fall on whole pixels: 100
    // becomes 64 and 50 becomes 32.
    Open(other, 128, 96);
    ASSERT_TRUE(other.ApplySlicerPreset(id)) << LastMessageText;
    ASSERT_EQ(other.GetCellCount(), 4);
    EXPECT_EQ(Urls(other), Urls(doc));
    EXPECT_EQ(other.GetCell(3)->Prop().GetLink().GetTarget(), "_top");
    EXPECT_EQ(LinePositions(other, TRUE), (std::vector<int>{0, 64, 128}));
    EXPECT_EQ(LinePositions(other, FALSE), (std::vector<int>{0, 32, 96}));
    EXPECT_EQ(UndoName(other), UndoActionName(kUndoImportSliceTable));
    // Scaled lines and equal cells: the same preset.
    EXPECT_EQ(other.FindSlicerPreset(), id);
    // Another URL is another preset.
    other.GetCell(2)->Prop().GetLink().SetStrings("http://else.example/", "_top", "");
    EXPECT_EQ(other.FindSlicerPreset(), 0);

    // One undo must take back lines and cells together, leaving the single cell the document was
    // opened with.
    other.OnEditUndo();
    EXPECT_EQ(other.GetCellCount(), 1);
    // The local manager dies at the end of this test, before TearDown runs, so the fixture's
    // manager is installed again here.
    SetPresetManager(&presets);
}

TEST_F(DocPresets, OneCellPresetsMatchWhateverTheirLines) {
    CQSlicerDoc doc;
    Open(doc, 200, 150);
    AnswerName("One");
    ASSERT_EQ(doc.SaveSlicerPreset(nullptr, nullptr), 1);
    DocPresetData data = doc.MakeSlicerPresetData();
    // Other lines, same single record.
    std::fill(data.lineBlock.begin(), data.lineBlock.end(), BYTE(0));
    // With the rest of the block zeroed, 999 in the first value makes the line block differ from
    // the saved one, while the single cell record stays equal. The callback accepts the record
    // without changing it, so a match can only mean that the lines were not compared.
    qlm::PutLe32(data.lineBlock.data(), 999);
    EXPECT_EQ(presets.FindSlicerPreset(data, [](std::span<BYTE>) { return true; }),
              kFirstUserPreset);
    // A cell count above what the lines can make is refused.
    data.cellCount = 2;
    // The buffer grows along with the count, so its length is right for two records and only the
    // count disagrees with a line block that has no cuts.
    data.cells.resize(2 * kPresetSliceRecordBytes);
    EXPECT_EQ(presets.SaveSlicerPreset(nullptr, nullptr, data, nullptr), 0);
    // Only one preset was saved, so the next number belongs to none and applying it must fail.
    EXPECT_EQ(doc.ApplySlicerPreset(kFirstUserPreset + 1), FALSE);
}

TEST_F(DocPresets, ImageMapPresetsDifferingOnlyInTheirLastFourBytesMatch) {
    CQSlicerDoc doc;
    Open(doc, 120, 80);
    AddArea(doc, {5, 5, 40, 30}, "http://a.example/");
    AddArea(doc, {50, 5, 90, 30}, "http://b.example/");
    // The current area is fixed before saving, so that choosing area 1 later is sure to change the
    // stored tail.
    doc.ImageMap().SetCurrent(0);
    AnswerName("Two areas");
    ASSERT_EQ(doc.SaveImageMapPreset(nullptr, nullptr), 1);
    EXPECT_EQ(prompts.presetNameRequests.back().caption, qlm::LoadOwnString(61288));
    const int id = doc.FindImageMapPreset();
    ASSERT_EQ(id, kFirstUserPreset);

    // The last four bytes are the current area.
    doc.ImageMap().SetCurrent(1);
    EXPECT_EQ(doc.FindImageMapPreset(), id);
    std::vector<BYTE> block = presets.GetImageMapPreset(id)->mapData;
    block.back() ^= 0x5A;
    block[block.size() - 4] ^= 0x01;
    EXPECT_EQ(presets.FindImageMapPreset(block), id);
    // This is the last byte before the ignored four. Flipping it must break the match, which pins
    // the ignored part to exactly four bytes: the two flips above, at its first and last byte, did
    // not matter.
    block[block.size() - 5] ^= 0x01;
    EXPECT_EQ(presets.FindImageMapPreset(block), 0);
    block.pop_back();
    EXPECT_EQ(presets.FindImageMapPreset(block), 0);

    // Applying it to another document replaces that map, with its undo item.
    CQSlicerDoc other;
    Open(other, 120, 80);
    AddArea(other, {1, 1, 9, 9}, "old");
    ASSERT_TRUE(other.ApplyImageMapPreset(id));
    // Two areas, not three: the area that was there before is replaced and not kept beside the new
    // ones.
    ASSERT_EQ(other.ImageMap().GetCount(), 2);
    EXPECT_EQ(other.ImageMap().GetArea(1)->GetLink().GetUrl(), "http://b.example/");
    EXPECT_EQ(UndoName(other), UndoActionName(kUndoImportMap));
}

TEST_F(DocPresets, JavaScriptPresetCarriesCellsAndEnabledEvents) {
    // The rollover event and the enabled flags live outside the document and are shared by the
    // whole process, so they are saved here and put back at the end for the tests that follow.
    const int savedEvent = qlm::CurrentRolloverEvent();
    int savedEnabled[kRolloverEventCount];
    for (int e = 0; e < kRolloverEventCount; ++e) savedEnabled[e] = qlm::RolloverEventEnabled(e);
    for (int e = 0; e < kRolloverEventCount; ++e) qlm::SetRolloverEventEnabled(e, e != 2);
    qlm::SetCurrentRolloverEvent(1);

    CQSlicerDoc doc;
    OpenGrid(doc);
    AnswerName("Script");
    ASSERT_EQ(doc.SaveJavaScriptPreset(nullptr, nullptr), 1) << LastMessageText;
    const int id = doc.FindJavaScriptPreset();
    ASSERT_EQ(id, kFirstUserPreset);
    const DocPresetData* data = presets.GetJavaScriptPreset(id);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->cellCount, 4);
    // The word packs both settings in decimal: the units hold the event and the tens the scope
    // code, so event 1 with scope 2 would give 21.
    EXPECT_EQ(data->stateWord, 1 + 10 * qlm::RolloverScopeCode());
    EXPECT_EQ(data->enabled, (std::array<int, 4>{1, 1, 0, 1}));

    // Both flags are turned to the opposite of what the preset holds, so the checks after applying
    // can pass only if it writes them, one on and one off.
    qlm::SetRolloverEventEnabled(0, 0);
    qlm::SetRolloverEventEnabled(2, 1);
    CQSlicerDoc other;
    Open(other, 128, 96);
    ASSERT_TRUE(other.ApplyJavaScriptPreset(id)) << LastMessageText;
    EXPECT_EQ(Urls(other), Urls(doc));
    EXPECT_EQ(qlm::RolloverEventEnabled(0), 1);
    EXPECT_EQ(qlm::RolloverEventEnabled(2), 0);
    EXPECT_EQ(qlm::CurrentRolloverEvent(), 1);
    EXPECT_EQ(other.FindJavaScriptPreset(), id);

    for (int e = 0; e < kRolloverEventCount; ++e) qlm::SetRolloverEventEnabled(e, savedEnabled[e]);
    qlm::SetCurrentRolloverEvent(savedEvent);
}

// The state word holds event and scope; applying takes both from it,
// whatever the scope chosen since and the slice-lines-only preference.
TEST_F(DocPresets, JavaScriptStateWordRestoresEventAndScope) {
    const int savedEvent = qlm::CurrentRolloverEvent(), savedScope = qlm::RolloverScopeCode();
    CQSlicerDoc doc;
    OpenGrid(doc);
    qlm::SetCurrentRolloverEvent(2);
    qlm::SetRolloverScopeCode(kRolloverScopeAll);
    for (int e = 0; e < kRolloverEventCount; ++e) qlm::SetRolloverEventEnabled(e, e != 1);
    AnswerName("Multiple");
    ASSERT_EQ(doc.SaveJavaScriptPreset(nullptr, nullptr), 1) << LastMessageText;
    const DocPresetData* data = presets.GetJavaScriptPreset(kFirstUserPreset);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->stateWord, 22);
    // The same layout in single-cell scope with event 1 is another preset.
    DocPresetData single = *data;
    // 12 reads as scope 1 and event 2, against scope 2 and event 2 in the 22 saved first. Applying
    // this preset later must therefore change the scope and leave the event at 2.
    single.stateWord = 12;
    single.enabled[1] = 1; // the word alone does not make another preset
    AnswerName("Single");
    ASSERT_EQ(presets.SaveJavaScriptPreset(nullptr, nullptr, single, nullptr), 1);
    const int singleId = kFirstUserPreset + 1;
    ASSERT_NE(presets.GetJavaScriptPreset(singleId), nullptr);

    PreferFlags |= kPreferSliceLinesOnly;
    // Scope, event and all flags are set away from the stored values, so nothing checked below can
    // be right merely because it was left over from saving.
    qlm::SetRolloverScopeCode(kRolloverScopeCells);
    qlm::SetCurrentRolloverEvent(0);
    for (int e = 0; e < kRolloverEventCount; ++e) qlm::SetRolloverEventEnabled(e, 0);
    CQSlicerDoc other;
    Open(other, 128, 96);
    ASSERT_TRUE(other.ApplyJavaScriptPreset(kFirstUserPreset)) << LastMessageText;
    EXPECT_EQ(qlm::RolloverScopeCode(), kRolloverScopeAll);
    EXPECT_EQ(qlm::CurrentRolloverEvent(), 2);
    for (int e = 0; e < kRolloverEventCount; ++e)
        EXPECT_EQ(qlm::RolloverEventEnabled(e), e != 1 ? 1 : 0) << e;
    EXPECT_EQ(Urls(other), Urls(doc)); // the cells too, lines-only or not

    ASSERT_TRUE(other.ApplyJavaScriptPreset(singleId)) << LastMessageText;
    EXPECT_EQ(qlm::RolloverScopeCode(), kRolloverScopeCells);
    EXPECT_EQ(qlm::CurrentRolloverEvent(), 2);

    qlm::SetCurrentRolloverEvent(savedEvent);
    qlm::SetRolloverScopeCode(savedScope);
}

TEST_F(DocPresets, SliceLinesOnlyAppliesLinesAndCellsWithoutSettings) {
    CQSlicerDoc doc;
    OpenGrid(doc);
    AnswerName("Grid");
    ASSERT_EQ(doc.SaveSlicerPreset(nullptr, nullptr), 1);
    PreferFlags |= kPreferSliceLinesOnly;
    CQSlicerDoc other;
    Open(other, 128, 96);
    ASSERT_TRUE(other.ApplySlicerPreset(kFirstUserPreset));
    EXPECT_EQ(LinePositions(other, TRUE), (std::vector<int>{0, 64, 128}));
    ASSERT_EQ(other.GetCellCount(), 4);
    // The search is held to position 0, so npos means that the URL does not start with the grid's
    // prefix. The four cells exist, but their links were not filled in.
    for (const std::string& url : Urls(other)) EXPECT_EQ(url.rfind("http://cell", 0), std::string::npos);
    PreferFlags &= ~kPreferSliceLinesOnly;
    // The same preset is applied again with the preference off. The URLs arriving now show that
    // they were stored all along and only held back before.
    ASSERT_TRUE(other.ApplySlicerPreset(kFirstUserPreset));
    EXPECT_EQ(Urls(other), Urls(doc));
}

// Damaged stored blocks change nothing: no lines, cells, areas or undo items.
TEST_F(DocPresets, DamagedBlocksLeaveTheDocumentAsItWas) {
    CQSlicerDoc doc;
    OpenGrid(doc);
    AnswerName("Grid");
    ASSERT_EQ(doc.SaveSlicerPreset(nullptr, nullptr), 1);
    AddArea(doc, {10, 10, 40, 40}, "http://a.example/");
    AnswerName("Map");
    ASSERT_EQ(doc.SaveImageMapPreset(nullptr, nullptr), 1);
    // The tables are written first, because the damage below overwrites values that must already
    // be in the registry beside their intact neighbours.
    ASSERT_TRUE(presets.Save());
    const std::string id = std::to_string(kFirstUserPreset);
    // The first vertical segment moved past the stored width; the map cut short.
    HKEY key = CreateProductKey("Slicer Presets", TRUE);
    std::vector<BYTE> block = presets.GetSlicerPreset(kFirstUserPreset)->lineBlock;
    // 5000 lies far outside the 200 pixel width of the saved grid. The block keeps its length, so
    // only its contents give the damage away.
    qlm::PutLe32(block.data() + 12, 5000);
    ASSERT_EQ(RegSetValueEx(key, ("Option" + id).c_str(), REG_BINARY, block.data(),
                            DWORD(block.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const std::vector<BYTE> map = presets.GetImageMapPreset(kFirstUserPreset)->mapData;
    key = CreateProductKey("ImageMap Presets", TRUE);
    // The size is halved together with the data. A size that disagreed with its data would make
    // the reader skip the preset, and the truncated map itself would not be put to the test.
    qlm::RegWriteDword(key, ("Size" + id).c_str(), DWORD(map.size() / 2));
    ASSERT_EQ(RegSetValueEx(key, ("Option" + id).c_str(), REG_BINARY, map.data(),
                            DWORD(map.size() / 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    CPresetManager damaged;
    damaged.Load();
    SetPresetManager(&damaged);

    CQSlicerDoc other;
    Open(other, 128, 96);
    // The target gets a line, an area and a link of its own, so a partly applied preset would show
    // as a change in one of them.
    AddLine(other, 30, FALSE);
    AddArea(other, {1, 1, 20, 20}, "http://keep.example/");
    other.GetCell(1)->Prop().GetLink().SetStrings("http://cell.example/", "", "");
    // The count is taken after the setup, so it must be the same after both refusals: a failed
    // apply may not leave an undo item behind.
    const int undo = other.UndoManager().GetUndoCount();
    MessageBoxesOn = 0;
    EXPECT_FALSE(other.ApplySlicerPreset(kFirstUserPreset));
    EXPECT_FALSE(other.ApplyImageMapPreset(kFirstUserPreset));
    MessageBoxesOn = 1;
    EXPECT_EQ(LinePositions(other, FALSE), (std::vector<int>{0, 30, 96}));
    ASSERT_EQ(other.GetCellCount(), 2);
    EXPECT_EQ(other.GetCell(1)->Prop().GetLink().GetUrl(), "http://cell.example/");
    ASSERT_EQ(other.ImageMap().GetCount(), 1);
    EXPECT_EQ(other.ImageMap().GetArea(0)->GetLink().GetUrl(), "http://keep.example/");
    EXPECT_EQ(other.UndoManager().GetUndoCount(), undo);
    SetPresetManager(&presets);
}

// Table contents written straight into the registry, to check the reader.
class DocPresetTables : public DocPresets {
protected:
    // Two slicing presets saved and written.
    void SaveTwoSlicingPresets() {
        CQSlicerDoc doc;
        OpenGrid(doc);
        AnswerName("First");
        ASSERT_EQ(doc.SaveSlicerPreset(nullptr, nullptr), 1);
        // One changed link makes the second grid a different preset. Without it the second save
        // would only select the first one and ask for no name.
        doc.GetCell(0)->Prop().GetLink().SetStrings("http://changed.example/", "", "");
        AnswerName("Second");
        ASSERT_EQ(doc.SaveSlicerPreset(nullptr, nullptr), 1);
        ASSERT_TRUE(presets.SaveSlicerTable());
    }
    // Reads the registry with a manager of its own, so the result shows what is stored and not
    // what the fixture's manager remembers. The list is returned as a copy, as the manager is gone
    // afterwards.
    std::vector<int> Reload(PresetTableId table) {
        CPresetManager again;
        again.Load();
        return again.GetTable(table).mrList;
    }
    void SetDword(const std::string& key, const char* name, DWORD value) {
        HKEY k = CreateProductKey(key.c_str(), TRUE);
        ASSERT_NE(k, nullptr);
        qlm::RegWriteDword(k, name, value);
        RegCloseKey(k);
    }
};

TEST_F(DocPresetTables, SlicingCountsAreCheckedBeforeAnythingIsSized) {
    SaveTwoSlicingPresets();
    const int first = kFirstUserPreset, second = kFirstUserPreset + 1;
    // Most recent first.
    ASSERT_EQ(Reload(kSlicerPresetTable), (std::vector<int>{second, first}));
    const std::string firstKey = "Slicer Presets\\Slice" + std::to_string(first);
    // The stored grid has four cells. 0 and 5 miss that number on either side, and 0x7FFFFFFF
    // would ask for a gigantic buffer if it were used before being checked. The correct 4 comes
    // last, so the table is whole again for the step after the loop.
    struct Case {
        DWORD count;
        std::vector<int> loaded;
    };
    // A bad count in the second listed preset ends the reading there.
    for (const Case& c : {Case{0, {second}}, Case{5, {second}}, Case{0x7FFFFFFF, {second}},
                          Case{4, {second, first}}}) {
        SCOPED_TRACE(c.count);
        SetDword(firstKey, "Slice Count", c.count);
        EXPECT_EQ(Reload(kSlicerPresetTable), c.loaded);
    }
    // A record that cannot be read reads as zeros.
    HKEY k = CreateProductKey(firstKey.c_str(), TRUE);
    // Record values are numbered from 0, so this removes the third cell's record. Unlike a bad
    // count, the loss does not drop the preset: the record's place is kept and filled with zeros.
    RegDeleteValue(k, "Slice Option2");
    RegCloseKey(k);
    CPresetManager again;
    again.Load();
    const DocPresetData* data = again.GetSlicerPreset(first);
    ASSERT_NE(data, nullptr);
    const BYTE* record = data->cells.data() + 2 * kPresetSliceRecordBytes;
    EXPECT_TRUE(std::all_of(record, record + kPresetSliceRecordBytes,
                            [](BYTE b) { return b == 0; }));
}

TEST_F(DocPresetTables, JavaScriptAndImageMapTablesRoundTripAndRefuseBadValues) {
    DocPresetData script;
    script.lineBlock.assign(kPresetLineBlockBytes, 0);
    qlm::PutLe32(script.lineBlock.data(), 100);
    qlm::PutLe32(script.lineBlock.data() + 4, 80);
    script.cellCount = 1;
    // Cells are filled with 7 and targets with 9, so data read back into the wrong one of the two
    // blocks would not compare equal.
    script.cells.assign(kPresetRolloverCellBytes, 7);
    script.rolloverCount = 2;
    script.rollovers.assign(2 * kPresetRolloverTargetBytes, 9);
    script.stateWord = 22;
    script.enabled = {1, 0, 1, 1};
    AnswerName("Script");
    ASSERT_EQ(presets.SaveJavaScriptPreset(nullptr, nullptr, script, nullptr), 1);
    EXPECT_EQ(prompts.presetNameRequests.back().caption, qlm::LoadOwnString(61286));
    DocPresetData map;
    map.mapData = {0x68, 0x24, 0, 0, 1, 2, 3, 4, 5};
    AnswerName("Map");
    ASSERT_EQ(presets.SaveImageMapPreset(nullptr, nullptr, map), 1);
    // Four targets for one cell at most.
    DocPresetData tooMany = script;
    // One cell allows four targets, so five is the smallest refused count. The buffer is sized to
    // match, leaving the count as the only thing wrong.
    tooMany.rolloverCount = 5;
    tooMany.rollovers.resize(5 * kPresetRolloverTargetBytes);
    EXPECT_EQ(presets.SaveJavaScriptPreset(nullptr, nullptr, tooMany, nullptr), 0);
    ASSERT_TRUE(presets.Save());

    CPresetManager again;
    again.Load();
    const DocPresetData* read = again.GetJavaScriptPreset(kFirstUserPreset);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->cells, script.cells);
    EXPECT_EQ(read->rollovers, script.rollovers);
    EXPECT_EQ(read->stateWord, 22);
    EXPECT_EQ(read->enabled, script.enabled);
    EXPECT_EQ(again.FindJavaScriptPreset(script, nullptr), kFirstUserPreset);
    ASSERT_NE(again.GetImageMapPreset(kFirstUserPreset), nullptr);
    EXPECT_EQ(again.GetImageMapPreset(kFirstUserPreset)->mapData, map.mapData);

    const std::string id = std::to_string(kFirstUserPreset);
    struct Case {
        const char* key;
        const char* name;
        DWORD value;
    };
    // Five targets exceed the four allowed for one cell, and 0x80000000 is negative as a signed
    // number. Among the state words, 4 and 14 name event 4 where the events run from 0 to 3, 32
    // names scope 3 where the highest is 2, and 0xFFFFFFFF is -1 when signed.
    for (const Case& c : {Case{"JavaScript Presets\\JavaScript Option", "Rollover Data Count", 5},
                          Case{"JavaScript Presets\\JavaScript Option", "Rollover Data Count",
                               0x80000000u},
                          Case{"JavaScript Presets", "Current", 4},
                          Case{"JavaScript Presets", "Current", 14},
                          Case{"JavaScript Presets", "Current", 32},
                          Case{"JavaScript Presets", "Current", 0xFFFFFFFFu}}) {
        SCOPED_TRACE(c.name);
        // The preset number goes in different places: with a subkey per preset it ends the key
        // path, otherwise it ends the value name, as in "Current" followed by the number.
        const bool sub = std::strchr(c.key, '\\') != nullptr;
        const std::string key = sub ? std::string(c.key) + id : c.key;
        const std::string name = sub ? c.name : c.name + id;
        SetDword(key, name.c_str(), c.value);
        EXPECT_TRUE(Reload(kJavaScriptPresetTable).empty());
        // The good value goes back, 2 targets or word 22, and the preset must load again. This
        // shows that the bad value alone caused the refusal, and gives the next case an intact
        // table.
        SetDword(key, name.c_str(), sub ? 2 : 22);
        EXPECT_EQ(Reload(kJavaScriptPresetTable).size(), 1u);
    }
    // Words 0..3 and 1x, 2x load: the event with its scope.
    for (DWORD word : {0u, 3u, 12u, 20u, 23u}) {
        SetDword("JavaScript Presets", ("Current" + id).c_str(), word);
        CPresetManager loaded;
        loaded.Load();
        ASSERT_NE(loaded.GetJavaScriptPreset(kFirstUserPreset), nullptr) << word;
        EXPECT_EQ(loaded.GetJavaScriptPreset(kFirstUserPreset)->stateWord, int(word));
    }
    // An image-map size that does not match its data skips the preset.
    SetDword("ImageMap Presets", ("Size" + id).c_str(), 8);
    EXPECT_TRUE(Reload(kImageMapPresetTable).empty());
}

} // namespace
