// The editor plug-in's exports: information, the menu item and the action.
#include "qpidll.h"

#include "plugin_object.h"

#include "codepage.h"
#include "module.h"
#include "q32comm.h"
#include "window_service.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
const QlmVersionInfo qlm_version_info = {"Quenra Lumivo Pro", "Quenra Lumivo Pro", "qpidll"};
}

namespace qpidll {

namespace {

// The same constant fills the name field of the item block and is compared in q32qPiAction, so the
// editor has to pass back the name it was given.
constexpr const char* kItemName = "VoVozi Img";
constexpr UINT kErrorText = 3200;
constexpr int kErrorModule = 71000;
constexpr int kSubQuery = 3;
constexpr int kSubAction = 4;
constexpr int kMaxObjects = 32000;

// Returns 0 after recording the place of the refusal, so that an export can end with it in one
// statement.
int Refuse(int sub, int step) {
    c32SetDLLErrInfo(nullptr, kErrorText, 0, kErrorModule, sub, step);
    return 0;
}

// Copies at most size - 1 bytes, 63 for a 64-byte field, and writes no NUL. The field must
// therefore be zeroed beforehand, as q32qPiQueryItems does.
void PutText(BYTE* field, std::size_t size, UINT id) {
    const std::string text =
        qlm::Utf8ToGb18030(qlm::CutToGb18030Bytes(qlm::HandoverText(Plugin().messages, id),
                                                  size - 1));
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Runs before and after an action. The merged image is freed only when the editor asked for that;
// image and mask belong to the caller and are merely forgotten. The host version and the messages
// outlive the action.
void ClearAction(PluginObject& plugin) {
    FreeMasks();
    if (plugin.merged && plugin.freeMerged) buf32Free(plugin.merged);
    plugin.merged = 0;
    plugin.freeMerged = false;
    plugin.objects.clear();
    plugin.objectInfo.clear();
    plugin.objectCount = 0;
    plugin.request = nullptr;
    plugin.image = plugin.mask = 0;
    plugin.palette = 0;
    plugin.maskX = plugin.maskY = 0;
    std::memset(plugin.info, 0, sizeof plugin.info);
}

// Fetches the objects of a newer editor: their tables and the merged image.
bool FetchObjects(PluginObject& plugin) {
    std::int32_t count = 0;
    if (!Ask(kPiRequestObjectCount, &count) || count <= 0) return false;
    // Bounds the two allocations below: 32000 objects take 512000 and 6144000 bytes.
    if (count > kMaxObjects) return false;
    try {
        plugin.objects.assign(std::size_t(count) * kPiObjectSize, 0);
        plugin.objectInfo.assign(std::size_t(count) * kPiObjectInfoSize, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Set only after both tables exist, so a failed allocation leaves the count at 0.
    plugin.objectCount = count;
    if (!Ask(kPiRequestObjects, plugin.objects.data())) return false;
    if (!Ask(kPiRequestObjectInfo, plugin.objectInfo.data())) return false;
    BYTE merged[kPiMergedSize] = {};
    if (!Ask(kPiRequestMergedImage, merged)) return false;
    plugin.merged = HBUF(Le32(merged));
    // Remembered for ClearAction, which frees the buffer after the launch.
    plugin.freeMerged = Le32(merged + 4) != 0;
    return true;
}

BOOL HandOver(PluginObject& plugin, HWND window) {
    // The version is tested first, so an editor up to 768 is not asked at all. Without an answer
    // the image goes out with no masks composed.
    if (plugin.hostVersion <= 768 || !Ask(kPiRequestImageInfo, plugin.info))
        return LaunchImageHandover(window, plugin.image);
    plugin.palette = HPALETTE(Le32(plugin.info + kPiInfoPalette));
    if (plugin.hostVersion >= 1024) {
        plugin.maskX = plugin.maskY = 0;
        // The batch needs an answer to all of FetchObjects' requests and an image in the first
        // object; otherwise control falls through to the single image below.
        if (FetchObjects(plugin) && plugin.objectCount > 0 &&
            Le32(plugin.objects.data() + kPiObjectImage) != 0) {
            std::vector<int> indexes(std::size_t(plugin.objectCount));
            for (int i = 0; i < plugin.objectCount; ++i) indexes[std::size_t(i)] = i;
            return LaunchBatchHandover(window, plugin.objectCount, indexes);
        }
    } else {
        plugin.maskX = Le32(plugin.info + kPiInfoMaskX);
        plugin.maskY = Le32(plugin.info + kPiInfoMaskY);
        // This combination overrides the offsets just read and puts the mask at the image's
        // origin.
        if (Le32(plugin.info + kPiInfoObjectsUsable) == 1 && Le32(plugin.info + kPiInfoKind) == 2)
            plugin.maskX = plugin.maskY = 0;
    }
    // The launch goes ahead whatever this returns. The masks last until ClearAction.
    ComposeMasks(plugin.image, plugin.mask, false);
    return LaunchImageHandover(window, plugin.image);
}

} // namespace

PluginObject& Plugin() {
    static PluginObject plugin;
    return plugin;
}

// The exports that use the plug-in object call this first. The flag is set before the texts are
// read, so a failed read is not repeated.
void Attach() {
    PluginObject& plugin = Plugin();
    if (plugin.versionRead) return;
    plugin.versionRead = true;
    // Our own address: a reference to the exported record may resolve to a
    // host's record of the same name.
    const HINSTANCE self = qlm::GetModuleHandleOf(reinterpret_cast<const void*>(&Attach));
    std::string product, description;
    plugin.messages.table = &Strings();
    // The product name is only tested for presence. Without it the description is not read and the
    // caption stays empty.
    plugin.messages.enabled = qlm::GetModuleVersionText(self, "ProductName", &product) &&
                              qlm::GetModuleVersionText(self, "FileDescription", &description);
    plugin.messages.caption = description;
}

// False outside an action too, since ClearAction resets the callback. The answer buffer must have
// the size that goes with the code, such as 368 bytes for the image information.
bool Ask(std::int32_t code, void* answer) {
    const PiHostCallback request = Plugin().request;
    return request && request(code, 0, 0, answer) != 0;
}

} // namespace qpidll

using namespace qpidll;

extern "C" int q32qPiGetInfo(std::int32_t, std::int32_t, std::int32_t type, void* value) {
    Attach();
    PluginObject& plugin = Plugin();
    if (type == 2) {
        // The pointer argument carries the number itself and must not be dereferenced. Until this
        // call the version is 0, which counts as the oldest kind of editor.
        plugin.hostVersion = std::uint32_t(reinterpret_cast<std::uintptr_t>(value));
        return 1;
    }
    if (type == 4) {
        if (!value) return 0;
        std::string folder;
        if (!qlm::GetInstallFolder(plugin.messages, &folder)) return 0;
        const std::string path = folder + "/qlmprog.hlp>prog";
        // A path too long for its field is refused, not cut.
        if (path.size() >= std::size_t(kPiHelpPathSize)) return 0;
        auto* block = static_cast<BYTE*>(value);
        // With at most 259 bytes of path, the clearing leaves a terminating NUL. The flag follows
        // at offset 260, so the caller's block needs 264 bytes.
        std::memset(block, 0, kPiHelpPathSize);
        std::memcpy(block, path.data(), path.size());
        PutLe32(block + kPiHelpFlag, 1);
        return 1;
    }
    // Type 3 gives 1 and type 6 is refused. Comparing with 0 also accepts negative odd types,
    // whose remainder is -1.
    if (type % 2 != 0) return 1;
    return Refuse(kSubQuery, 95);
}

extern "C" int q32qPiQueryItems(void** block) {
    Attach();
    if (!block) return 0;
    if (!*block) {
        *block = std::calloc(1, kPiItemBlockSize);
        if (!*block) return 0;
    }
    auto* item = static_cast<BYTE*>(*block);
    // A block supplied by the caller is cleared as well, because the text fields rely on zeros for
    // their terminators.
    std::memset(item, 0, kPiItemBlockSize);
    std::memcpy(item + kPiItemName, kItemName, std::strlen(kItemName));
    PutText(item + kPiItemMenuText, 64, 41101);
    PutText(item + kPiItemSecondText, 64, 41102);
    // Seven numbers fill offsets 144 to 171, right up to the capability at 172.
    const std::int32_t numbers[] = {101, 0, 46, 2, 2, 0, 1};
    for (std::size_t i = 0; i < std::size(numbers); ++i)
        PutLe32(item + kPiItemNumbers + 4 * i, numbers[i]);
    const std::uint32_t version = Plugin().hostVersion;
    // For example, 768 gives 2, 800 gives 0x140010 and 1024 gives 0x140020, the same limits that
    // HandOver goes by.
    const std::int32_t capability = version <= 768 ? 2 : version < 1024 ? 0x140010 : 0x140020;
    PutLe32(item + kPiItemCapability, capability);
    PutLe32(item + kPiItemLast, -1);
    return 1;
}

extern "C" int q32qPiAction(const char* itemName, HWND window, std::uint32_t flags, std::int32_t,
                            std::int32_t, std::int32_t, HANDLE32 image, HANDLE32 mask,
                            std::int32_t, const PiHostTable* host) {
    Attach();
    PluginObject& plugin = Plugin();
    ClearAction(plugin);
    plugin.image = image;
    plugin.mask = mask;
    plugin.request = host ? host->request : nullptr;

    // At least one of the low three bits must be set: flags 8 is refused, 9 goes on.
    if ((flags & 7) == 0) return Refuse(kSubAction, 117);
    if (!itemName || strcasecmp(itemName, kItemName) != 0) return Refuse(kSubAction, 124);
    BUF32INFO info;
    if (!qlm::IsWindow(window) || !buf32GetInfo(image, &info)) return Refuse(kSubAction, 130);

    const BOOL handed = HandOver(plugin, window);
    const bool newer = plugin.hostVersion >= 1024;
    ClearAction(plugin);
    // Editors below 1024 get 0 even after a successful handover.
    return newer && handed == TRUE ? 1 : 0;
}

extern "C" int q32qPiAskStyler(std::int32_t, std::int32_t, std::int32_t) { return 0; }
