// The filter plug-in driven by psfilter_host: its selectors, the image it
// hands over, and the launch-and-wait protocol with the fake program.
#include "plugin_test_support.h"
#include "psfilter_host.h"

#include "global_memory.h"
#include "named_mutex.h"
#include "temp_files.h"
#include "version_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

// Defined in psfilter_host.cpp, so a change made here is what the plug-in sees as its host's name.
extern "C" QlmVersionInfo qlm_version_info;

namespace {

using namespace qlm::test;
namespace fs = std::filesystem;

// The base classes are built before the host member, so the registry and install folder are in
// place when the plug-in is loaded, and they outlive the host.
class FilterPlugin : public ::testing::Test, public PluginTestBase {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Loaded());
        host.window = windows.Create();
        // The version texts are global and BandModeGivesTheSamePixelsWithoutMasks changes the
        // name, so each test sets it back.
        qlm_version_info.internalName = "psfilter_host";
    }
    // Reads the image from the install folder, where it remains after the program has deleted its
    // hand-over file.
    HandedImage Handed(int index = 0) const {
        return ReadHanded(Install() + "/handed-" + std::to_string(index) + ".img");
    }
    // Runs the filter with the fake letting go at the host's first message.
    std::int16_t RunReleased(const SyntheticImage& image, bool withParameters = true) {
        // The release has to be arranged beforehand, because Run does not come back while the fake
        // holds the mutex and the host keeps pumping.
        ReleaseWhileWaiting(host.window);
        return host.Run(image, withParameters);
    }
    PsFilterHost host;
};

// Uses the stored length instead of a closing zero, so binary values with zero bytes come back
// whole. A missing key gives an empty string.
std::string PropertyText(const FilterPropertyList& list, std::uint32_t key) {
    for (int i = 0; i < list.count; ++i)
        if (list.properties[i].key == key)
            return std::string(static_cast<const char*>(list.properties[i].value),
                               std::size_t(list.properties[i].length));
    return "";
}

TEST_F(FilterPlugin, PublishesItsPropertyList) {
    const FilterPropertyList& list = *host.Properties();
    ASSERT_EQ(list.count, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(list.properties[i].vendor, kFilterVendor);
    std::uint32_t kind = 0, version = 0;
    std::memcpy(&kind, PropertyText(list, kPiplKind).data(), 4);
    std::memcpy(&version, PropertyText(list, kPiplVersion).data(), 4);
    EXPECT_EQ(kind, kPiplFilterKind);
    EXPECT_EQ(version, 0x00040000u);
    // Both texts begin with a length byte: 0x11 is 17, the number of characters that follow.
    EXPECT_EQ(PropertyText(list, kPiplName), "\x11Lumivo Pro 3.0...");
    EXPECT_EQ(PropertyText(list, kPiplCategory), "\x11Quenra Lumivo Pro");
    EXPECT_STREQ(PropertyText(list, kPiplEntryPoint).c_str(), "ENTRYPOINT");
    std::uint16_t modes = 0;
    std::memcpy(&modes, PropertyText(list, kPiplModes).data(), 2);
    EXPECT_EQ(modes, 0x0050);
    const std::string cases = PropertyText(list, kPiplCaseInfo);
    // Seven entries of four bytes; the first two and the last two are compared. The explicit
    // length of 8 is needed because the literals contain zero bytes, which would otherwise end the
    // string early.
    ASSERT_EQ(cases.size(), 28u);
    EXPECT_EQ(cases.substr(0, 8), std::string("\1\1\5\0\1\1\x0D\0", 8));
    EXPECT_EQ(cases.substr(20, 8), std::string("\4\1\x08\0\4\1\x08\0", 8));
}

TEST_F(FilterPlugin, UnknownSelectorAndNoMemoryForTheStateRecord) {
    FilterRecord record;
    EXPECT_EQ(host.Call(9, &record), kFilterBadParameters);
    // Even a refused selector leaves a state record behind in the data field.
    EXPECT_NE(host.data, 0);
    // Clearing the field makes the next call allocate a new record, which is the allocation that
    // then fails.
    host.data = 0;
    qlm::FailNextGlobalAllocs(1);
    EXPECT_EQ(host.Call(kFilterSelectorParameters, &record), kFilterMemFull);
    EXPECT_EQ(host.data, 0);
    // The failure count is global, so it is cleared to keep a leftover failure out of later tests.
    qlm::FailNextGlobalAllocs(0);
}

TEST_F(FilterPlugin, AboutShowsItsTextOwnedByTheAboutWindow) {
    FilterPlatformData platform{host.window};
    // This selector is handed its own small record, holding just the platform data, in place of a
    // FilterRecord.
    FilterAboutRecord about{&platform};
    EXPECT_EQ(host.Call(kFilterSelectorAbout, &about), 0);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].caption, "Quenra Lumivo Pro");
    EXPECT_NE(prompts.boxes[0].text.find("Lumivo Pro"), std::string::npos);
    EXPECT_EQ(prompts.boxes[0].owner, host.window);
    EXPECT_EQ(prompts.boxes[0].type & MB_ICONMASK, UINT(MB_ICONINFORMATION));
}

TEST_F(FilterPlugin, WithoutTheBufferLibraryTheFilterEndsWith20203) {
    // The plug-in itself is already loaded, so the missing library shows only when the run needs
    // it.
    fs::remove(Install() + "/q32base.so");
    EXPECT_EQ(host.Run(SyntheticImage::Rgb(8, 8)), 1);
    EXPECT_EQ(BoxTexts(prompts),
              std::vector<std::string>{"Unable to load the library '" + Install() + "/q32base.so'."});
    EXPECT_EQ(prompts.boxes[0].caption, "Quenra Lumivo Pro");
    EXPECT_TRUE(RunLog().empty());
}

TEST_F(FilterPlugin, CmykIsRefusedAndTheImageStaysUnchanged) {
    SyntheticImage cmyk = SyntheticImage::Rgb(8, 8);
    cmyk.mode = kImageModeCmyk;
    // A fourth plane makes the image a complete CMYK one, so the refusal rests on the mode and not
    // on a missing plane.
    cmyk.AddPlane("Black", 9);
    EXPECT_EQ(host.Run(cmyk), 1);
    EXPECT_EQ(BoxTexts(prompts),
              std::vector<std::string>{"This filter only supports Grayscale and True Color images."});
    EXPECT_FALSE(host.outputWritten);
    EXPECT_TRUE(RunLog().empty());
    EXPECT_TRUE(HandoverFiles().empty());
}

TEST_F(FilterPlugin, HandsAnRgbImageToTheProgramAndKeepsTheHostWaiting) {
    const SyntheticImage image = SyntheticImage::Rgb(40, 30);
    // A successful hand-over gives 1 as well, the same as a refusal, so the log, files and message
    // boxes have to tell the two apart.
    EXPECT_EQ(RunReleased(image), 1);
    // The host offered 8 << 20 = 8388608 bytes; prepare cut this to 512 * 1024.
    EXPECT_EQ(host.maxSpaceAtStart, 524288);
    const std::vector<std::string> log = RunLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "program " + Install() + "/qlmpro");
    EXPECT_EQ(log[1], "arg /aps");
    // A search allowed to match only at position 0 is a starts-with test. The substr(4) calls
    // below drop the "arg " prefix to leave the file's path.
    ASSERT_EQ(log[2].rfind("arg ", 0), 0u);
    EXPECT_EQ(fs::path(log[2].substr(4)).parent_path(), qlm::HandoverTempDir());
    EXPECT_EQ(fs::path(log[2].substr(4)).filename().string().rfind("aps", 0), 0u) << log[2];
    EXPECT_TRUE(Logged("image 0 ok"));
    // The host was disabled while the program held the mutex, then enabled and raised.
    EXPECT_TRUE(disabledWhileWaiting);
    EXPECT_TRUE(windows.Enabled(host.window));
    EXPECT_EQ(windows.raised, std::vector<HWND>{host.window});
    // The run can return while the fake is still finishing, so its last log lines and the deletion
    // of its files can be checked only after this.
    WaitForMutexGone();
    // The files were the program's: still there when it let go, then deleted by it.
    EXPECT_TRUE(Logged("files present"));
    EXPECT_TRUE(HandoverFiles().empty());
    const HandedImage handed = Handed();
    EXPECT_EQ(handed.Pixels(), image.Interleaved());
    EXPECT_EQ(handed.header.maskCount, 0);
    EXPECT_FALSE(host.outputWritten);
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(FilterPlugin, ChannelsTransparencyAndSelectionArriveAsFourMasks) {
    SyntheticImage image = SyntheticImage::Rgb(33, 17);
    image.AddPlane("Transparency", 11);
    image.AddPlane("Alpha 1", 13);
    image.AddPlane("Alpha 2", 17);
    image.transparencyPlanes = 1;
    image.selection.assign(33 * 17, '\x80');
    // A row of 33 RGB pixels is 99 bytes, so 396 bytes hold four of the 17 rows.
    host.maxSpace = 33 * 3 * 4; // several bands
    EXPECT_EQ(RunReleased(image), 1);
    WaitForMutexGone();
    const HandedImage handed = Handed();
    EXPECT_EQ(handed.Pixels(), image.Interleaved());
    EXPECT_EQ(handed.Names(),
              (std::vector<std::string>{"Alpha 1", "Alpha 2", "Transparency", "Selection Mask"}));
    // Planes 0 to 2 are colour, 3 is transparency, 4 and 5 are alpha. The alpha planes are
    // expected first, then transparency, with the selection last.
    EXPECT_EQ(handed.Masks(), (std::vector<std::string>{image.planes[4], image.planes[5],
                                                         image.planes[3], image.selection}));
}

TEST_F(FilterPlugin, NamesPastTheListLimitAreDroppedButTheMasksStay) {
    SyntheticImage image = SyntheticImage::Grey(4, 4);
    for (int i = 0; i < 5; ++i) image.AddPlane(std::string(300, char('a' + i)), BYTE(i));
    EXPECT_EQ(RunReleased(image), 1);
    WaitForMutexGone();
    const std::vector<std::string> names = Handed().Names();
    ASSERT_EQ(names.size(), 5u);
    // The 300 letters are cut to 127. From the fourth mask on, the name is replaced by a number
    // counted from 1, so index 3 reads "Mask 4".
    EXPECT_EQ(names[2], std::string(127, 'c'));
    EXPECT_EQ(names[3], "Mask 4");
    EXPECT_EQ(names[4], "Mask 5");
}

TEST_F(FilterPlugin, BandModeGivesTheSamePixelsWithoutMasks) {
    SyntheticImage image = SyntheticImage::Rgb(21, 13);
    image.AddPlane("Alpha 1", 3);
    image.selection.assign(21 * 13, '\x40');
    host.maxSpace = 21 * 3 * 2;
    EXPECT_EQ(RunReleased(image), 1);
    WaitForMutexGone();
    const HandedImage whole = Handed();
    // The alpha plane and the selection; this run with advance-state is the yardstick for the two
    // below.
    ASSERT_EQ(whole.header.maskCount, 2);

    // Without advance-state, and as the video editor.
    for (int run = 0; run < 2; ++run) {
        fs::remove(Install() + "/run.txt");
        // Each pass has one reason for band mode: the first lacks the callback, the second offers
        // it but bears the video editor's name.
        host.offerAdvanceState = run == 1;
        qlm_version_info.internalName = run == 1 ? "ADOBE premiere" : "psfilter_host";
        // The host's counters add up over its runs, so the checks below compare differences.
        const int advanced = host.advanceCalls;
        const int continued = host.continueCalls;
        EXPECT_EQ(RunReleased(image), 1);
        WaitForMutexGone();
        const HandedImage band = Handed();
        EXPECT_EQ(band.Pixels(), whole.Pixels());
        EXPECT_EQ(band.header.maskCount, 0);
        EXPECT_EQ(host.advanceCalls, advanced);
        // Two rows take 21 * 3 * 2 = 126 bytes, the space allowed. The 13 rows make six full bands
        // and one of a single row.
        EXPECT_EQ(host.continueCalls - continued, 7); // bands of two rows
    }
}

TEST_F(FilterPlugin, AnImageNoBufferCanHoldEndsWith40008InBothModes) {
    const SyntheticImage image = SyntheticImage::Rgb(32001, 1); // wider than any buffer
    for (const bool whole : {true, false}) {
        host.offerAdvanceState = whole;
        // Boxes pile up over the runs; without this the second pass would find two texts.
        prompts.boxes.clear();
        host.Run(image);
        EXPECT_EQ(BoxTexts(prompts), std::vector<std::string>{"Internal memory leak."}) << whole;
        EXPECT_TRUE(RunLog().empty()) << whole;
    }
}

TEST_F(FilterPlugin, RepeatingTheFilterBindsAtPrepare) {
    const SyntheticImage image = SyntheticImage::Grey(9, 9);
    EXPECT_EQ(RunReleased(image), 1);
    WaitForMutexGone();
    fs::remove(Install() + "/run.txt");
    // Without the parameters selector, prepare is the first call of this run and has to do the
    // setting up itself.
    EXPECT_EQ(RunReleased(image, false), 1);
    WaitForMutexGone();
    EXPECT_TRUE(Logged("image 0 ok"));
    EXPECT_EQ(Handed().Pixels(), image.Interleaved());
}

TEST_F(FilterPlugin, AQuitWhileWaitingEndsTheWaitAndEnablesTheHost) {
    // The first pumped message reports a quit, so the run returns while the fake still waits to be
    // released.
    windows.onPump = [] { return false; };
    EXPECT_EQ(host.Run(SyntheticImage::Grey(4, 4)), 1);
    EXPECT_EQ(windows.pumped, 1);
    EXPECT_TRUE(windows.Enabled(host.window));
    EXPECT_TRUE(Logged("ready"));
    // The program still runs and owns its file.
    EXPECT_EQ(HandoverFiles().size(), 1u);
    // The fake must be let go here, or it would still hold the mutex and its file when the test
    // ends.
    ASSERT_TRUE(ReleaseFake());
    WaitForMutexGone();
}

TEST_F(FilterPlugin, ASecondHandOverIsRefusedWith20093) {
    // Held by the test until it ends, this stands for a program already at work. The refusal has
    // to come before a file is written, the program started or the window disabled.
    auto running = qlm::NamedMutex::Create("qlmplugin_mutext", true);
    ASSERT_TRUE(running);
    EXPECT_EQ(host.Run(SyntheticImage::Grey(4, 4)), 1);
    EXPECT_EQ(BoxTexts(prompts),
              std::vector<std::string>{"The Lumivo Pro plug-in is already engaged.\nPlease close it "
                                       "down and try again."});
    EXPECT_TRUE(HandoverFiles().empty());
    EXPECT_TRUE(RunLog().empty());
    EXPECT_TRUE(windows.enables.empty());
}

TEST_F(FilterPlugin, AProgramEndingWithoutTheMutexLeavesNoFile) {
    // With this file in its folder the fake ends without taking the mutex. The hand-over file is
    // then still the plug-in's to delete, and no message is shown.
    std::ofstream(Install() + "/no-mutex").put('x');
    EXPECT_EQ(host.Run(SyntheticImage::Grey(4, 4)), 1);
    EXPECT_TRUE(Logged("arg /aps"));
    EXPECT_TRUE(HandoverFiles().empty());
    EXPECT_TRUE(windows.enables.empty());
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(FilterPlugin, AProgramThatCannotStartShows40010AndLeavesNoFile) {
    // The buffer library stays in place, so the run gets as far as starting the program and must
    // then clean up the image it prepared.
    fs::remove(Install() + "/qlmpro");
    EXPECT_EQ(host.Run(SyntheticImage::Grey(4, 4)), 1);
    EXPECT_EQ(BoxTexts(prompts), std::vector<std::string>{
                                     "Unable to run Quenra Lumivo Pro - system resources are too low."});
    EXPECT_TRUE(HandoverFiles().empty());
}

} // namespace
