// The batch slicer preset record: written from a slicing preset in one
// piece and read back by the second copy.
#include "app_test_support.h"
#include "batch_slicer_preset.h"
#include "doc_command_host.h"
#include "files.h"
#include "preset_manager.h"
#include "registry.h"

#include <gtest/gtest.h>

namespace {

// Takes a slicing preset through its whole way: made from a document, held by the preset manager,
// written to the registry by SaveBatchSlicerPreset and read back by a separate application object.
// The fixture loads the presets and registers the manager before a document can save into it, and
// unregisters it before the manager is destroyed. The tests check the layout of the stored record
// as well as the preset that is read back.
class BatchSlicerPreset : public qlm::test::DocCommandTest {
protected:
    void SetUp() override {
        DocCommandTest::SetUp();
        qlm::test::App();
        qlm::SetProductKey(qlm::kProductKey);
        presets.Load();
        SetPresetManager(&presets);
    }
    void TearDown() override {
        SetPresetManager(nullptr);
        DocCommandTest::TearDown();
    }
    // A slicing preset of four cells; its id.
    int MakePreset(const std::string& name) {
        CQSlicerDoc doc;
        Open(doc, 200, 150);
        // One line at 100 across the width of 200 and one at 50 down the height of 150 divide the
        // image into 2 x 2 cells.
        AddLine(doc, 100, TRUE);
        AddLine(doc, 50, FALSE);
        // The name is queued first, because saving the preset asks for it.
        prompts.presetNameAnswers.push_back(qlm::test::ScriptedPrompts::PresetNameAnswer{name, false});
        EXPECT_EQ(doc.SaveSlicerPreset(nullptr, nullptr), 1);
        const auto& items = presets.GetTable(kSlicerPresetTable).items;
        // The new preset is expected at the end of the table; 0 stands for an empty table.
        return items.empty() ? 0 : items.back()->Id();
    }
    static DWORD ValueSize(HKEY key, const char* name, DWORD* type) {
        DWORD size = 0;
        // Without a data buffer the query returns just the value's type and size. A value that
        // cannot be read counts as size 0.
        return RegQueryValueEx(key, name, type, nullptr, &size) == ERROR_SUCCESS ? size : 0;
    }

    CPresetManager presets;
};

TEST_F(BatchSlicerPreset, RecordIsWrittenWholeAndReadBack) {
    const int id = MakePreset("四格");
    ASSERT_NE(id, 0);
    ASSERT_TRUE(SaveBatchSlicerPreset(presets, id));

    HKEY key = OpenProductKey("Batch Slicer Preset", TRUE);
    ASSERT_NE(key, nullptr);
    std::string name;
    EXPECT_TRUE(qlm::RegReadString(key, "Name0", &name));
    EXPECT_EQ(name, "四格");
    DWORD type = 0;
    EXPECT_EQ(ValueSize(key, "Option0", &type), 4096u);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    HKEY slices = nullptr;
    ASSERT_EQ(RegOpenKeyEx(key, "Slice0", &slices), ERROR_SUCCESS);
    DWORD count = 0;
    EXPECT_TRUE(qlm::RegReadDword(slices, "Slice Count", &count));
    // The slices lie in a subkey of their own, numbered from 0, and their count has to match the
    // four cells.
    EXPECT_EQ(count, 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ValueSize(slices, ("Slice Option" + std::to_string(i)).c_str(), &type), 1315u);
    RegCloseKey(slices);
    RegCloseKey(key);

    qlm::test::TestSlicerApp app;
    ASSERT_TRUE(app.LoadBatchSlicerPreset());
    ASSERT_NE(app.m_batchSlicerPreset, nullptr);
    EXPECT_EQ(app.m_batchSlicerPreset->Name(), "四格");
}

TEST_F(BatchSlicerPreset, PresetWithoutNameOrIdWritesNothing) {
    const int first = MakePreset("first");
    ASSERT_TRUE(SaveBatchSlicerPreset(presets, first));
    const int second = MakePreset("second");
    // The name is emptied in the manager's own item, after the preset was saved under a proper
    // name.
    CPresetManager::FindPresetById(presets.GetTable(kSlicerPresetTable).items, second)->SetName("");
    EXPECT_FALSE(SaveBatchSlicerPreset(presets, second));
    EXPECT_FALSE(SaveBatchSlicerPreset(presets, 4242));
    qlm::test::TestSlicerApp app;
    ASSERT_TRUE(app.LoadBatchSlicerPreset());
    // The earlier record is still whole, so both refused saves left the registry as it was.
    EXPECT_EQ(app.m_batchSlicerPreset->Name(), "first");
}

} // namespace
