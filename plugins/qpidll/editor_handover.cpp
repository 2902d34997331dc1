// The editor plug-in's hand-overs: masks from the editor's mask or objects,
// one image in the "qpi" mode, the objects in the "qpib" mode.
#include "plugin_object.h"

#include "codepage.h"
#include "global_memory.h"
#include "window_service.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qpidll {

namespace {

// Gathers an image's masks in the shared plug-in object, writes image and masks to a hand-over
// file and starts the program on it. ComposeMasks has to run before an image is written, because
// SourceOf reads the palette, masks and names it left in that object. The batch repeats this for
// each chosen object, then writes a list file of the images and starts the program on the list.
// When a later step fails, the image files already written are deleted.
constexpr UINT kMsgRunning = 20093;
constexpr UINT kMsgWriteFailed = 40009;
constexpr UINT kMsgCannotRun = 40010;
constexpr UINT kMaskName = 41103;
constexpr UINT kUntitled = 41105;

// The counted wait cursor: the first holder shows it, the last takes it away.
class WaitCursor {
public:
    WaitCursor() {
        if (Plugin().waitCursor++ == 0) qlm::SetWaitCursor(true);
    }
    ~WaitCursor() {
        // With two nested holders the count goes 1, 2, 1, 0, so the cursor changes only at the
        // outermost pair.
        if (--Plugin().waitCursor == 0) qlm::SetWaitCursor(false);
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// An 8-bit work buffer of the image's size.
struct WorkBuffer {
    qlm::ScopedBuf buffer;
    int width = 0;
    int height = 0;
    // Has to succeed before the other methods are used; the size kept here is the one Clear and
    // CopyTo work with.
    bool Make(int w, int h) {
        width = w;
        height = h;
        return buf32Alloc(buffer.Out(), 8, w, h, kBufKindPlain, nullptr) != 0;
    }
    bool Clear() {
        const qlm::BufLock lock(buffer.Get());
        if (!lock) return false;
        std::memset(lock.Pixels(), 0, std::size_t(width) * std::size_t(height));
        return true;
    }
    // Merges a whole 8-bit mask buffer at (x, y).
    bool Merge(HBUF mask, int x, int y) {
        int w = 0, h = 0;
        if (!buf32GetWHU(mask, &w, &h, nullptr)) return false;
        return buf32MergeBuf(mask, 0, 0, w, h, buffer.Get(), x, y) != 0;
    }
    bool CopyTo(BYTE* target) {
        return buf32GetMem(buffer.Get(), 0, 0, width, height, target) != 0;
    }
};

// Returns one zero-filled block for all masks, or 0. The limit is divided by the pixel count
// rather than the product compared with it, so the test itself can't overflow. Three masks of 100
// by 50 take 15000 bytes.
HGLOBAL AllocMasks(int count, int width, int height) {
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (count <= 0 || pixels == 0 || std::size_t(count) > kGlobalMaxBytes / pixels) return 0;
    return GlobalAlloc(GHND, std::size_t(count) * pixels);
}

// The mask name "Mask": string 41103 with its leading blank as the entry's
// length byte.
std::string MaskName() {
    const std::string text = qlm::HandoverText(Plugin().messages, kMaskName);
    return text.size() > 1 ? text.substr(1) : "Mask";
}

// The object's name from its information record (NUL-terminated within it).
std::string ObjectName(const PluginObject& plugin, int index) {
    // The index isn't checked here: objectInfo must already hold the record. The length is bounded
    // by the rest of the record, so a name without a NUL can't run into the next one.
    const BYTE* record = plugin.objectInfo.data() + std::size_t(index) * kPiObjectInfoSize;
    const char* name = reinterpret_cast<const char*>(record + kPiObjectInfoName);
    return std::string(name, strnlen(name, kPiObjectInfoSize - kPiObjectInfoName));
}

// Builds one mask for each object, up to kMaxObjectMasks, from records requested from the editor.
// On 0 it may leave a block and some names behind, which ComposeMasks then frees.
int ComposeFromObjects(PluginObject& plugin, int width, int height) {
    if (Le32(plugin.info + kPiInfoObjectsUsable) != 1) return 0;
    std::int32_t count = 0;
    if (!Ask(kPiRequestObjectCount, &count) || count <= 0 || count > 32000) return 0;
    std::vector<BYTE> infos;
    try {
        infos.assign(std::size_t(count) * kPiObjectInfoSize, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!Ask(kPiRequestObjectInfo, infos.data())) return 0;
    // The records are swapped in only after the request succeeded, so a failed request keeps the
    // earlier ones. ObjectName reads them from here.
    plugin.objectInfo.swap(infos);
    const int taken = std::min(count, kMaxObjectMasks);
    plugin.masks = AllocMasks(taken, width, height);
    WorkBuffer work;
    if (!plugin.masks || !work.Make(width, height)) return 0;
    const qlm::GlobalLockGuard lock(plugin.masks);
    if (!lock) return 0;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    for (int i = 0; i < taken; ++i) {
        const BYTE* record = plugin.objectInfo.data() + std::size_t(i) * kPiObjectInfoSize;
        // The work buffer is cleared for each object, or the shape of the one before would show in
        // the next mask.
        if (!work.Clear() || !work.Merge(HBUF(Le32(record + kPiObjectInfoMask)),
                                         Le32(record + kPiObjectInfoX),
                                         Le32(record + kPiObjectInfoY)))
            return 0;
        // At the first name that does not fit the masks end.
        if (!plugin.names.Add(ObjectName(plugin, i))) break;
        // Masks lie one after another without gaps: at 100 by 50, the third starts at byte 10000.
        // The count rises only after the copy, so it covers complete masks alone.
        if (!work.CopyTo(lock.Data() + std::size_t(plugin.maskCount) * pixels)) return 0;
        ++plugin.maskCount;
    }
    return 1;
}

// Writes the list file of the written images; its path, or "" after a message.
std::string WriteList(const std::vector<std::string>& paths,
                      const std::vector<std::string>& names) {
    const qlm::HandoverMessages& messages = Plugin().messages;
    qlm::HandoverFileWriter writer;
    // Create answers 0 on success and otherwise the id of the message to show.
    if (const UINT failed = writer.Create("tmp"); failed != 0) {
        qlm::ShowHandoverMessage(messages, failed);
        return "";
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        HandoverListRecord record;
        if (!qlm::MakeHandoverListRecord(paths[i], names[i], &record) ||
            !writer.Write(&record, sizeof record)) {
            qlm::ShowHandoverMessage(messages, kMsgWriteFailed);
            return "";
        }
    }
    if (!writer.Close()) {
        qlm::ShowHandoverMessage(messages, kMsgWriteFailed);
        return "";
    }
    return writer.Path();
}

// The result borrows the plug-in's mask block and names, so it must be used before FreeMasks or
// the next ComposeMasks.
qlm::HandoverImageSource SourceOf(const PluginObject& plugin, HBUF image) {
    qlm::HandoverImageSource source;
    source.image = image;
    source.palette = plugin.palette;
    source.maskCount = plugin.maskCount;
    source.masks = plugin.masks;
    source.maskNames = plugin.names.Count() > 0 ? plugin.names.Data() : nullptr;
    source.rowByRow = true;
    return source;
}

} // namespace

void FreeMasks() {
    PluginObject& plugin = Plugin();
    if (plugin.masks) GlobalFree(plugin.masks);
    plugin.masks = 0;
    plugin.maskCount = 0;
    plugin.names.Clear();
}

// Starts from an empty state, then uses the given mask if it can be read. Without one, the objects
// are asked for masks unless objectFlag is set; with the flag, the result is 1 and there are no
// masks.
int ComposeMasks(HBUF image, HBUF mask, bool objectFlag) {
    PluginObject& plugin = Plugin();
    FreeMasks();
    plugin.palette = HPALETTE(Le32(plugin.info + kPiInfoPalette));
    int width = 0, height = 0;
    if (!buf32GetWHU(image, &width, &height, nullptr)) return 0;
    BUF32INFO maskInfo;
    int result = 1;
    if (mask && buf32GetInfo(mask, &maskInfo)) {
        plugin.masks = AllocMasks(1, width, height);
        WorkBuffer work;
        result = plugin.masks && work.Make(width, height) &&
                 work.Merge(mask, plugin.maskX, plugin.maskY);
        if (result) {
            const qlm::GlobalLockGuard lock(plugin.masks);
            result = lock && work.CopyTo(lock.Data()) && plugin.names.Add(MaskName());
        }
        if (result) plugin.maskCount = 1;
    } else if (!objectFlag) {
        result = ComposeFromObjects(plugin, width, height);
    }
    // No half-built set survives a failure: the block, the count and the names go together.
    if (!result) FreeMasks();
    return result;
}

// A hand-over already running is reported and answered TRUE, with no file written. FALSE means
// that writing or starting failed; if the file was written, it is deleted first.
BOOL LaunchImageHandover(HWND host, HBUF image) {
    PluginObject& plugin = Plugin();
    if (qlm::HandoverRunning()) {
        qlm::ShowHandoverMessage(plugin.messages, kMsgRunning);
        return TRUE;
    }
    std::string path;
    if (!qlm::WriteHandoverImage(SourceOf(plugin, image), plugin.messages, &path)) return FALSE;
    std::string folder;
    if (qlm::GetInstallFolder(plugin.messages, &folder) &&
        qlm::LaunchAndWait(folder, qlm::kModeEditor, path, host, plugin.messages, true))
        return TRUE;
    qlm::DeleteHandoverFiles({path});
    return FALSE;
}

BOOL LaunchBatchHandover(HWND host, int count, const std::vector<int>& indexes) {
    PluginObject& plugin = Plugin();
    if (count == 1) {
        // One object: the action's image alone; the object's own image is not used.
        ComposeMasks(plugin.image, plugin.mask, true);
        return LaunchImageHandover(host, plugin.image);
    }
    if (qlm::HandoverRunning()) {
        qlm::ShowHandoverMessage(plugin.messages, kMsgRunning);
        return TRUE;
    }
    const WaitCursor waitCursor;
    std::vector<std::string> paths;
    std::vector<std::string> names;
    try {
        paths.reserve(std::size_t(count));
        names.reserve(std::size_t(count));
    } catch (const std::bad_alloc&) {
        qlm::ShowHandoverMessage(plugin.messages, kMsgCannotRun);
        return FALSE;
    }
    bool ok = true;
    for (int index : indexes) {
        // An index outside the object array is skipped, not treated as a failure.
        if (index < 0 || index >= plugin.objectCount) continue;
        const BYTE* object = plugin.objects.data() + std::size_t(index) * kPiObjectSize;
        std::string name = ObjectName(plugin, index);
        if (name.empty())
            name = qlm::Utf8ToGb18030(qlm::HandoverText(plugin.messages, kUntitled));
        const HBUF image = HBUF(Le32(object + kPiObjectImage));
        if (!ComposeMasks(image, HBUF(Le32(object + kPiObjectMask)), true)) {
            qlm::ShowHandoverMessage(plugin.messages, kMsgCannotRun);
            ok = false;
            break;
        }
        std::string path;
        ok = qlm::WriteHandoverImage(SourceOf(plugin, image), plugin.messages, &path) != 0;
        // Comes before the test of ok, so the masks of this object are freed whether or not its
        // image was written.
        FreeMasks();
        if (!ok) break;
        paths.push_back(path);
        names.push_back(qlm::CutGb18030Bytes(name, kHandoverPathSize - 1));
    }
    std::string list;
    if (ok) {
        list = WriteList(paths, names);
        ok = !list.empty();
    }
    std::string folder;
    // Each step runs only if those before it succeeded, so the program is never started without a
    // complete list.
    ok = ok && qlm::GetInstallFolder(plugin.messages, &folder) &&
         qlm::LaunchAndWait(folder, qlm::kModeEditorBatch, list, host, plugin.messages, false);
    // Also reached after a failure inside the loop, when paths holds just the images finished so
    // far and list is still empty.
    if (!ok) {
        qlm::DeleteHandoverFiles(paths);
        qlm::DeleteHandoverFiles({list});
    }
    return ok ? TRUE : FALSE;
}

} // namespace qpidll
