/*
 * Tests how the format of an opened image, recorded in COriginalFormat, is carried into the output
 * settings. ApplyKeepOptions adapts the settings to the recorded format, and ApplyDefaultPresets
 * fills them from the presets named in the preferences. Both can depend on the preset tables
 * behind a global pointer, which the fixture sets before a test and clears after it.
 */
#include "original_format.h"

#include "prefer_settings.h"
#include "preset_manager.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

// The program's preset tables, seeded with the built-in presets.
struct OriginalFormatTest : ::testing::Test {
    // Declared first, so the test environment is set up before the preset manager and outlives it.
    qlm::test::ScopedTestEnv env;
    CPresetManager presets;
    OutputFormatSettings settings;

    void SetUp() override {
        ASSERT_TRUE(presets.Load());
        SetPresetManager(&presets);
        SetDefaultPreferSettings();
        settings.format = 1;
        // Marker values: a field that still holds its marker after a call was not written.
        settings.jpegPresetId = 1234;
        settings.gifPresetId = 5678;
        settings.pngPresetId = 91011;
        settings.jpegOptions.quality = 33;
        settings.pngOptions.kind = 2;
    }
    // The global points at a member of this fixture and would dangle once the fixture is
    // destroyed.
    void TearDown() override { SetPresetManager(nullptr); }

    // The id and block of the table's n-th preset in creation order.
    int JpegPreset(size_t n, JpegOptions* out) {
        const int id = presets.GetTable(kJpegPresetTable).items[n]->Id();
        presets.GetJpegOptions(id, out);
        return id;
    }
};

TEST_F(OriginalFormatTest, UnsetChangesNothing) {
    COriginalFormat format;
    EXPECT_TRUE(format.IsUnset());
    EXPECT_EQ(format.GetStrategy(), nullptr);
    const OutputFormatSettings before = settings;
    EXPECT_TRUE(format.ApplyKeepOptions(&settings));
    EXPECT_TRUE(format.ApplyDefaultPresets(&settings));
    EXPECT_EQ(settings.format, before.format);
    EXPECT_EQ(settings.jpegPresetId, before.jpegPresetId);
    EXPECT_EQ(settings.jpegOptions, before.jpegOptions);
    EXPECT_EQ(settings.pngOptions, before.pngOptions);

    format.SetGif();
    EXPECT_FALSE(format.IsUnset());
    format.Reset();
    EXPECT_TRUE(format.IsUnset());
}

TEST_F(OriginalFormatTest, KeepOptionsFollowsTheRecordedFormat) {
    COriginalFormat format;

    // JPEG: the preset whose block matches, 0 when none does.
    format.SetJpeg();
    EXPECT_TRUE(format.ApplyKeepOptions(&settings));
    EXPECT_EQ(settings.format, 0);
    // The quality of 33 from SetUp fits no preset, so the id becomes 0 instead of staying at 1234.
    EXPECT_EQ(settings.jpegPresetId, 0);
    // Copies the second preset's block into the settings, which gives the next call an exact match
    // to find.
    const int second = JpegPreset(1, &settings.jpegOptions);
    format.ApplyKeepOptions(&settings);
    EXPECT_EQ(settings.jpegPresetId, second);

    format.SetGif();
    format.ApplyKeepOptions(&settings);
    EXPECT_EQ(settings.format, 1);
    // For GIF the format alone changes; no preset is looked up and the marker id stays.
    EXPECT_EQ(settings.gifPresetId, 5678);

    // PNG: the block's kind byte becomes the recorded kind; the rest stays.
    format.SetPng(1);
    settings.pngOptions.dither = 44;
    format.ApplyKeepOptions(&settings);
    EXPECT_EQ(settings.format, 2);
    EXPECT_EQ(settings.pngOptions.kind, 1);
    EXPECT_EQ(settings.pngOptions.dither, 44);
    EXPECT_EQ(settings.pngPresetId, 91011);

    COriginalFormat copy(format);
    EXPECT_EQ(copy.GetFormat(), COriginalFormat::kPng);
    EXPECT_EQ(copy.GetPngKind(), 1);
}

TEST_F(OriginalFormatTest, DefaultPresetsComeFromThePreferences) {
    JpegOptions third{};
    PreferSettings.defaultJpegPreset = JpegPreset(2, &third);
    PreferSettings.defaultGifPreset = presets.GetTable(kGifPresetTable).items[1]->Id();
    PreferSettings.defaultPngPreset = 4242; // no such preset: the most recent one
    COriginalFormat format;
    format.SetPng(0);
    // The recorded format is PNG, yet the JPEG and GIF presets are filled in as well, so a later
    // switch of format finds its defaults ready.
    ASSERT_TRUE(format.ApplyDefaultPresets(&settings));
    EXPECT_EQ(settings.format, 2);
    EXPECT_EQ(settings.jpegPresetId, PreferSettings.defaultJpegPreset);
    EXPECT_EQ(settings.jpegOptions, third);
    EXPECT_EQ(settings.gifPresetId, PreferSettings.defaultGifPreset);
    EXPECT_EQ(settings.gifOptions.Colours(), 128);
    PngOptions expected{};
    // GetPngOptions returns the id it really used, so the expected values come from the same
    // fallback without naming a preset here.
    EXPECT_EQ(settings.pngPresetId, presets.GetPngOptions(4242, &expected));
    EXPECT_NE(settings.pngPresetId, 4242);
    EXPECT_EQ(settings.pngOptions, expected);

    // Without the program's preset tables nothing is changed.
    SetPresetManager(nullptr);
    OutputFormatSettings untouched;
    // Differs from the recorded PNG, which is 2, so even a partly applied call would show.
    untouched.format = 1;
    EXPECT_FALSE(format.ApplyDefaultPresets(&untouched));
    EXPECT_EQ(untouched.format, 1);
}

} // namespace
