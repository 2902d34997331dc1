// The editor plug-in driven by pictavo_host: its exports, the masks it makes
// from the editor's mask or objects, and the "qpi" and "qpib" hand-overs.
#include "pictavo_host.h"
#include "plugin_test_support.h"

#include "q32comm.h"
#include "temp_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace qlm::test;
namespace fs = std::filesystem;

// Copies the bytes instead of casting the pointer, since a field in a byte block need not be
// aligned. The value is read in the machine's own byte order.
std::int32_t Le32(const void* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

class EditorPlugin : public ::testing::Test, public PluginTestBase {
protected:
    void SetUp() override {
        window = windows.Create();
        // The library keeps its error record between calls, so one left by an earlier test could
        // otherwise be taken for this test's.
        c32ResetDLLErrInfo();
    }
    // Sets one 32-bit field of the editor's information block at a byte offset; it has to be done
    // before the action that reads it.
    void Put(int offset, std::int32_t value, PictavoHost& host) {
        std::memcpy(host.info + offset, &value, 4);
    }
    HandedImage Handed(int index = 0) const {
        return ReadHanded(Install() + "/handed-" + std::to_string(index) + ".img");
    }
    // Reads the buffer as one run from its first pixel, so it suits only buffers whose rows follow
    // each other without padding.
    static std::string Bytes(HBUF buffer) {
        int w = 0, h = 0, bits = 0;
        buf32GetWHU(buffer, &w, &h, &bits);
        return std::string(reinterpret_cast<const char*>(buf32PointAddr(buffer, 0, 0)),
                           std::size_t(w) * std::size_t(h) * std::size_t(bits / 8));
    }
    // Runs the action with the fake letting go at the host's first message.
    int ActReleased(PictavoHost& host) {
        ReleaseWhileWaiting(window);
        const int result = host.Action(window);
        // By the time the result is returned the fake has gone, so callers can check its log, its
        // copies and the hand-over place at once.
        WaitForMutexGone();
        return result;
    }
    HWND window = nullptr;
};

TEST_F(EditorPlugin, ItemBlockFollowsTheHostVersion) {
    const struct {
        std::uint32_t version;
        std::int32_t capability;
    } cases[] = {{768, 2}, {1000, 0x140010}, {1024, 0x140020}};
    for (const auto& c : cases) {
        PictavoHost host(c.version);
        ASSERT_TRUE(host.Loaded());
        void* block = nullptr;
        ASSERT_EQ(host.QueryItems(&block), 1);
        const auto* b = static_cast<const BYTE*>(block);
        EXPECT_STREQ(reinterpret_cast<const char*>(b), "VoVozi Img");
        EXPECT_STREQ(reinterpret_cast<const char*>(b + 16), "Lumivo Pro...");
        EXPECT_STREQ(reinterpret_cast<const char*>(b + 80), "&Export");
        const std::int32_t numbers[] = {101, 0, 46, 2, 2, 0, 1};
        // The seven numbers fill offsets 144 to 168. The capability at 172 is the one field here
        // that depends on the version.
        for (int i = 0; i < 7; ++i) EXPECT_EQ(Le32(b + 144 + 4 * i), numbers[i]);
        EXPECT_EQ(Le32(b + 172), c.capability) << c.version;
        EXPECT_EQ(Le32(b + 176), -1);
        // The block comes from the C heap and belongs to the caller, who frees it as the editor
        // would.
        std::free(block);
    }
}

TEST_F(EditorPlugin, GetInfoGivesTheHelpPathOrErrorInformation) {
    PictavoHost host(1024);
    BYTE block[kPiHelpBlockSize];
    // The filler makes a field the plug-in failed to write differ from the expected values.
    std::memset(block, 0xEE, sizeof block);
    ASSERT_EQ(host.GetInfo(4, block), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block)), Install() + "/qlmprog.hlp>prog");
    EXPECT_EQ(Le32(block + 260), 1);
    // Request 5 takes no block and leaves the error record clear, while the unknown request 6
    // returns 0 and fills it in.
    EXPECT_EQ(host.GetInfo(5, nullptr), 1);
    EXPECT_FALSE(c32GetDLLErrInfo().set);
    EXPECT_EQ(host.GetInfo(6, nullptr), 0);
    const DllErrInfo info = c32GetDLLErrInfo();
    EXPECT_EQ(info.id, 3200u);
    EXPECT_EQ(info.flag, 0);
    EXPECT_EQ(info.module, 71000);
    EXPECT_EQ(info.sub, 3);
    EXPECT_EQ(info.step, 95);
}

TEST_F(EditorPlugin, RefusedActionsWriteNothing) {
    PictavoHost host(1024);
    host.image = host.MakeImage(8, 8, 1);
    // Each row fails a different check, and the step number tells which. The last row gets past
    // the item check despite its changed letter case, so item names are compared without regard to
    // case.
    const struct {
        std::uint32_t flags;
        const char* item;
        bool goodWindow;
        int step;
    } cases[] = {{8, "VoVozi Img", true, 117},
                 {1, "Other Img", true, 124},
                 {4, "vovozi IMG", false, 130}};
    for (const auto& c : cases) {
        // Without a reset, a refusal that recorded nothing would show the previous row's step.
        c32ResetDLLErrInfo();
        EXPECT_EQ(host.Action(c.goodWindow ? window : nullptr, c.flags, c.item), 0);
        const DllErrInfo info = c32GetDLLErrInfo();
        EXPECT_EQ(info.module, 71000);
        EXPECT_EQ(info.sub, 4);
        EXPECT_EQ(info.step, c.step);
    }
    EXPECT_TRUE(host.requests.empty());
    EXPECT_TRUE(RunLog().empty());
    EXPECT_TRUE(HandoverFiles().empty());
}

TEST_F(EditorPlugin, AnOldEditorHandsItsImageAloneAndGetsZero) {
    PictavoHost host(700);
    host.image = host.MakeImage(12, 9, 3);
    host.mask = host.MakeMask(12, 9, 200);
    // Version 700 gets 0 even though the hand-over took place, so the log is what proves it. The
    // mask set above is not passed on.
    EXPECT_EQ(ActReleased(host), 0);
    EXPECT_TRUE(Logged("arg /qpi"));
    EXPECT_TRUE(host.requests.empty());
    const HandedImage handed = Handed();
    EXPECT_EQ(handed.Pixels(), Bytes(host.image));
    EXPECT_EQ(handed.header.maskCount, 0);
    EXPECT_TRUE(disabledWhileWaiting);
    EXPECT_TRUE(windows.Enabled(window));
}

TEST_F(EditorPlugin, TheEditorsMaskArrivesAtItsOffsetNamedMask) {
    // Offsets from the information block, unless it says 1 and 2 at 272 and 276.
    const struct {
        std::int32_t kind;
        int x, y;
    } cases[] = {{0, 3, 2}, {2, 0, 0}};
    // Both rows put 3 and 2 in the block as the mask's offset. Kind 0 uses them; kind 2, together
    // with the 1 in the other field, places the mask at 0, 0.
    for (const auto& c : cases) {
        // The log of the previous pass would otherwise mix with this one's.
        fs::remove(Install() + "/run.txt");
        PictavoHost host(1000);
        host.image = host.MakeImage(10, 8, 1);
        host.mask = host.MakeMask(4, 4, 200);
        Put(kPiInfoMaskX, 3, host);
        Put(kPiInfoMaskY, 2, host);
        Put(kPiInfoObjectsUsable, 1, host);
        Put(kPiInfoKind, c.kind, host);
        EXPECT_EQ(ActReleased(host), 0);
        const HandedImage handed = Handed();
        ASSERT_EQ(handed.header.maskCount, 1);
        EXPECT_EQ(handed.Names(), std::vector<std::string>{"Mask"});
        // The 4 x 4 mask is expected inside a full 10 x 8 one, with zero around it. At offset 3, 2
        // its first byte is 2 * 10 + 3 = 23.
        std::string expected(80, '\0');
        for (int y = c.y; y < c.y + 4; ++y)
            for (int x = c.x; x < c.x + 4; ++x) expected[std::size_t(y * 10 + x)] = char(200);
        EXPECT_EQ(handed.Masks()[0], expected);
    }
}

// Object 1 has no name, to bring out the "(Untitled)" entry in the list.
std::string ObjectName(int i) { return i == 1 ? "" : "Layer " + std::to_string(i); }

TEST_F(EditorPlugin, ThreeObjectsGoAsAListOfThree) {
    PictavoHost host(1024);
    host.image = host.MakeImage(16, 10, 1);
    host.AddObjects(3, 6, 5, &ObjectName);
    EXPECT_EQ(ActReleased(host), 1);
    EXPECT_TRUE(Logged("arg /qpib"));
    EXPECT_TRUE(Logged("name Layer 0"));
    EXPECT_TRUE(Logged("name (Untitled)"));
    EXPECT_TRUE(Logged("name Layer 2"));
    EXPECT_TRUE(Logged("files present"));
    std::ifstream list(Install() + "/handed.lst", std::ios::binary | std::ios::ate);
    // Opened at its end, the stream's position is the file's size: three entries of 520 bytes.
    EXPECT_EQ(list.tellg(), 1560);
    for (int i = 0; i < 3; ++i) {
        const HandedImage handed = Handed(i);
        EXPECT_EQ(handed.Pixels(), Bytes(host.objects[std::size_t(i)].image));
        // The object's own mask, whole.
        ASSERT_EQ(handed.header.maskCount, 1);
        // An object is 6 x 5, so its mask has 30 bytes, not the 160 of the whole image.
        EXPECT_EQ(handed.Masks()[0], std::string(30, char(10 + i)));
        EXPECT_EQ(handed.Names(), std::vector<std::string>{"Mask"});
    }
    EXPECT_EQ(windows.waitCursor, (std::vector<bool>{true, false}));
    // The merged image was the plug-in's to free.
    BUF32INFO info;
    // The query fails for a buffer that has been freed, which shows the plug-in released it.
    EXPECT_FALSE(buf32GetInfo(host.merged, &info));
    EXPECT_TRUE(HandoverFiles().empty());
}

// A single object makes no batch: the program gets "/qpi" with the action's own image and no mask,
// though the editor still gets 1 back.
TEST_F(EditorPlugin, OneObjectHandsTheActionsImageAlone) {
    PictavoHost host(1024);
    host.image = host.MakeImage(16, 10, 1);
    host.AddObjects(1, 6, 5, &ObjectName);
    EXPECT_EQ(ActReleased(host), 1);
    EXPECT_TRUE(Logged("arg /qpi"));
    EXPECT_EQ(Handed().Pixels(), Bytes(host.image));
    EXPECT_EQ(Handed().header.maskCount, 0);
}

std::string ShortName(int i) { return "o" + std::to_string(i); }
// Adding 100 keeps the number at three digits for all 300 objects, so each name has the same 23
// characters.
std::string LongName(int i) { return std::string(20, 'L') + std::to_string(100 + i); }

TEST_F(EditorPlugin, ObjectsServeAsMasksUpTo256AndTheNameListLimit) {
    const struct {
        std::string (*name)(int);
        // Short names run into the limit of 256 masks. Long ones run into the list's size: 81
        // entries take 2025 bytes, and one more would need 2050.
        int masks;
    } cases[] = {{&ShortName, 256}, {&LongName, 81}}; // 81 entries of 25 bytes fit 2048
    for (const auto& c : cases) {
        fs::remove(Install() + "/run.txt");
        PictavoHost host(1000);
        host.image = host.MakeImage(8, 6, 1);
        // More objects than either limit lets through, so both passes have to cut the list.
        host.AddObjects(300, 2, 2, c.name);
        Put(kPiInfoObjectsUsable, 1, host);
        EXPECT_EQ(ActReleased(host), 0);
        EXPECT_TRUE(Logged("arg /qpi"));
        const HandedImage handed = Handed();
        ASSERT_EQ(handed.header.maskCount, c.masks);
        // The last name kept belongs to object masks - 1, so the objects are taken in order from
        // the first and the rest dropped.
        EXPECT_EQ(handed.Names().back(), c.name(c.masks - 1));
        // Object 5 (2 x 2 at 1, 2) of value 15.
        const std::string mask = handed.Masks()[5];
        // The 2 x 2 object is set into a mask of the full 8 x 6 image. Column 1 of row 2 is byte
        // 17, and byte 0 lies outside the object.
        EXPECT_EQ(BYTE(mask[std::size_t(2 * 8 + 1)]), 15);
        EXPECT_EQ(BYTE(mask[0]), 0);
    }
}

TEST_F(EditorPlugin, ABatchThatDoesNotHappenDeletesTheListAndEveryImage) {
    PictavoHost host(1024);
    host.image = host.MakeImage(16, 10, 1);
    host.AddObjects(3, 6, 5, &ObjectName);
    // The program ends before it takes the hand-over.
    std::ofstream(Install() + "/no-mutex").put('x');
    // The program did start, so no message is shown, but it never took over the files; the list
    // and the images are still the plug-in's to delete.
    EXPECT_EQ(host.Action(window), 0);
    EXPECT_TRUE(Logged("arg /qpib"));
    EXPECT_TRUE(HandoverFiles().empty());
    EXPECT_TRUE(windows.enables.empty());
    EXPECT_TRUE(prompts.boxes.empty());
    // No program to start.
    fs::remove(Install() + "/qlmpro");
    EXPECT_EQ(host.Action(window), 0);
    EXPECT_TRUE(HandoverFiles().empty());
    EXPECT_EQ(BoxTexts(prompts),
              std::vector<std::string>{"Unable to run Quenra Lumivo Pro because memory or system "
                                       "resources are too low."});
    // Both actions are recorded here: each turned the wait cursor on and, though it failed, off
    // again.
    EXPECT_EQ(windows.waitCursor, (std::vector<bool>{true, false, true, false}));
}

} // namespace
