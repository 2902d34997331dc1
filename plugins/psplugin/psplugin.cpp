// The filter plug-in: the entry point and its selectors, binding the buffer
// library, host identification and the hand-over to the program.
#include "psplugin.h"

#include "filter_context.h"
#include "global_memory.h"
#include "module.h"
#include "prompt_service.h"
#include "version_info.h"

#include <strings.h>

#include <dlfcn.h>

extern "C" {

// Describes the plug-in to the host in static records and serves its calls through one entry
// point. ENTRYPOINT keeps a StateRecord in a memory block whose handle the host stores, while
// image, masks and bound library calls live in the module's single context. A run goes from
// parameters and prepare (bind the library, set its buffer settings) through start and continue
// (collect the pixels, hand them over) to finish, which undoes it all. The host's own picture is
// never written: a finished hand-over ends as a cancelled filter.
const QlmVersionInfo qlm_version_info = {"Quenra Lumivo Pro", "Quenra Lumivo Pro", "psplugin"};

namespace {
// Length-prefixed text: \x11 is 17, the number of characters after it, so a changed text needs a
// new prefix. The property's size leaves out the closing NUL, giving 18 bytes.
constexpr char kMenuName[] = "\x11Lumivo Pro 3.0...";
constexpr char kCategory[] = "\x11Quenra Lumivo Pro";
constexpr std::uint32_t kKind = kPiplFilterKind;
constexpr std::uint32_t kInterfaceVersion = 0x00040000;
// Must equal the name of the extern "C" function below. Unlike the menu texts it is stored with
// its NUL, 11 bytes.
constexpr char kEntryName[] = "ENTRYPOINT";
constexpr std::uint16_t kModes = 0x0050; // grey and RGB
constexpr FilterCaseInfo kCases[7] = {
    {1, 1, 5, 0},  {1, 1, 13, 0}, {1, 1, 13, 0}, {1, 1, 5, 0},
    {1, 1, 13, 0}, {4, 1, 8, 0},  {4, 1, 8, 0},
};
// The table is handed out as raw bytes, so its seven entries must be four bytes each, without
// padding.
static_assert(sizeof kCases == 28);
constexpr FilterProperty kProperties[] = {
    {kFilterVendor, kPiplKind, 4, &kKind},
    {kFilterVendor, kPiplName, sizeof kMenuName - 1, kMenuName},
    {kFilterVendor, kPiplCategory, sizeof kCategory - 1, kCategory},
    {kFilterVendor, kPiplVersion, 4, &kInterfaceVersion},
    {kFilterVendor, kPiplEntryPoint, sizeof kEntryName, kEntryName},
    {kFilterVendor, kPiplModes, 2, &kModes},
    {kFilterVendor, kPiplCaseInfo, sizeof kCases, kCases},
};
} // namespace

const FilterPropertyList PiPL = {0, 7, kProperties};

} // extern "C"

namespace psplugin {

namespace {

constexpr UINT kMsgModeRefused = 40005;
constexpr UINT kMsgCannotLoad = 20203;
constexpr UINT kMsgAbout = 40303;
constexpr UINT kMsgAboutCaption = 40304;
// Keeps bands small: an RGB image 1000 pixels wide has 3000-byte rows, so 524288 bytes give bands
// of 174 rows.
constexpr std::int32_t kMaxSpaceCap = 524288;

// Reads the module's version texts once; the module works only with them.
void Attach(FilterContext& ctx) {
    if (ctx.versionRead) return;
    // Set before the texts are read, so a failure is final: attached stays false and ENTRYPOINT
    // refuses every later call.
    ctx.versionRead = true;
    // Our own address: a reference to the exported record may resolve to a
    // host's record of the same name.
    const HINSTANCE self = qlm::GetModuleHandleOf(reinterpret_cast<const void*>(&Attach));
    std::string product, description;
    ctx.attached = qlm::GetModuleVersionText(self, "ProductName", &product) &&
                   qlm::GetModuleVersionText(self, "FileDescription", &description);
    ctx.messages.table = &Strings();
    ctx.messages.caption = description;
}

bool IsVideoEditor() {
    std::string name;
    return qlm::GetModuleVersionText(nullptr, "InternalName", &name) &&
           strcasecmp(name.c_str(), "Adobe Premiere") == 0;
}

// Mode 0 reads the library's settings into the context, mode 1 writes them. Needs a bound library,
// as vmData is called unchecked.
void SaveBufferSettings(FilterContext& ctx) {
    ctx.vmSaved = ctx.calls.vmData(0, &ctx.vm[0], &ctx.vm[1], ctx.vmFolder, &ctx.vm[2],
                                   &ctx.vm[3]) != 0;
    // Locals carry the run's values, so ctx.vm keeps the old ones for RestoreBufferSettings.
    LONG a = -1, b = -1, c = 1, d = 1;
    ctx.calls.vmData(1, &a, &b, ctx.vmFolder, &c, &d);
}

// Does nothing unless a save succeeded, and clearing vmSaved makes a second call harmless. Must
// run before the library is unbound, which clears vmData.
void RestoreBufferSettings(FilterContext& ctx) {
    if (!ctx.vmSaved || !ctx.calls.vmData) return;
    ctx.calls.vmData(1, &ctx.vm[0], &ctx.vm[1], ctx.vmFolder, &ctx.vm[2], &ctx.vm[3]);
    ctx.vmSaved = false;
}

// Here the host passes an about record, not a FilterRecord, which is why ENTRYPOINT leaves
// state.parameters null for this selector.
void About(void* parameters) {
    FilterContext& ctx = Context();
    const auto* about = static_cast<const FilterAboutRecord*>(parameters);
    qlm::MessageBoxCall call;
    call.owner = about && about->platformData ? about->platformData->hwnd : nullptr;
    call.caption = qlm::HandoverText(ctx.messages, kMsgAboutCaption);
    call.text = qlm::HandoverText(ctx.messages, kMsgAbout);
    call.type = MB_OK | MB_ICONINFORMATION;
    qlm::PromptService().MessageBox(call);
}

void Parameters(StateRecord& state) {
    if (!BindBufferLibrary()) {
        state.result = kFilterUserCanceled;
        return;
    }
    state.wholeImage = 0;
    state.videoHost = IsVideoEditor() ? 1 : 0;
    state.parametersDone = 1;
}

void Prepare(StateRecord& state) {
    FilterContext& ctx = Context();
    // A repeated filter comes without the parameters call.
    if (!ctx.q32base && !BindBufferLibrary()) {
        state.result = kFilterUserCanceled;
        return;
    }
    // Drops what a run that never reached finish left behind; binding comes first because freeing
    // the image goes through the library.
    ClearWorkState();
    SaveBufferSettings(ctx);
    FilterRecord* p = state.parameters;
    if (p->maxSpace > kMaxSpaceCap) p->maxSpace = kMaxSpaceCap;
    p->bufferSpace = 0;
    p->autoMask = FALSE;
}

void Start(StateRecord& state) {
    FilterRecord* p = state.parameters;
    // Without advance-state the host cannot be driven from here, and the video editor is sent
    // through band mode even when it offers it.
    state.wholeImage = p->advanceState && !state.videoHost ? 1 : 0;
    const int mode = p->imageMode;
    if (mode != kImageModeGrayScale && mode != kImageModeIndexed && mode != kImageModeRgb) {
        state.result = kFilterUserCanceled;
        qlm::ShowHandoverMessage(Context().messages, kMsgModeRefused);
    } else {
        // Both readers size the buffer and choose the planes from this, so it must be set first:
        // RGB gives 24 bits, grey and indexed 8.
        Context().bytesPerPixel = mode == kImageModeRgb ? 3 : 1;
        if (state.wholeImage) ReadWholeImage(state);
        else RequestFirstBand(state);
    }
    state.parametersDone = 0;
}

// In band mode each call stores one band and returns with the next one requested. With 174-row
// bands a 400-row image takes three calls: rows 0-173, 174-347 and 348-399. Whole-image mode
// exports on the first call.
void Continue(StateRecord& state) {
    if (!state.wholeImage && !TakeBand(state)) return;
    ExportToMainProgram();
    FilterRecord* p = state.parameters;
    // Empty rectangles ask for no more data.
    p->inRect = p->outRect = p->maskRect = FilterRect();
    state.result = kFilterUserCanceled;
}

// The order matters: freeing the image and restoring the settings both call into the library, so
// unbinding comes last.
void Finish() {
    FilterContext& ctx = Context();
    ClearWorkState();
    RestoreBufferSettings(ctx);
    UnbindBufferLibrary();
}

} // namespace

FilterContext& Context() {
    static FilterContext context;
    return context;
}

// Fills a local table and stores it only when all twelve symbols are found, so a non-null q32base
// means every slot in ctx.calls is set. Repeated calls return at once.
bool BindBufferLibrary() {
    FilterContext& ctx = Context();
    if (ctx.q32base) return true;
    std::string folder;
    if (!qlm::GetInstallFolder(ctx.messages, &folder)) return false;
    const std::string path = folder + "/q32base.so";
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's names out of the host's symbol lookup.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    BufferCalls calls;
    bool all = library != nullptr;
    auto bind = [&](auto& slot, const char* name) {
        if (!library) return;
        void* symbol = dlsym(library, name);
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
        all = all && symbol;
    };
    bind(calls.alloc, "buf32Alloc");
    bind(calls.free, "buf32Free");
    bind(calls.mergeMem, "buf32MergeMem");
    bind(calls.lock, "buf32Lock");
    bind(calls.getMem, "buf32GetMem");
    bind(calls.unlock, "buf32Unlock");
    bind(calls.pointAddr, "buf32PointAddr");
    bind(calls.dupBuf, "buf32DupBuf");
    bind(calls.getInfo, "buf32GetInfo");
    bind(calls.mergeBuf, "buf32MergeBuf");
    bind(calls.line, "buf32Line");
    bind(calls.vmData, "buf32VMData");
    if (!all) {
        if (library) dlclose(library);
        qlm::ShowHandoverMessage(ctx.messages, kMsgCannotLoad, path);
        return false;
    }
    ctx.q32base = library;
    ctx.calls = calls;
    return true;
}

void UnbindBufferLibrary() {
    FilterContext& ctx = Context();
    if (ctx.q32base) dlclose(ctx.q32base);
    ctx.q32base = nullptr;
    // Null slots are what ClearWorkState and RestoreBufferSettings test before calling.
    ctx.calls = BufferCalls();
}

BOOL ExportToMainProgram() {
    FilterContext& ctx = Context();
    if (qlm::HandoverRunning()) {
        qlm::ShowHandoverMessage(ctx.messages, 20093);
        // A refusal counts as handled: the user has had the message and no file was written.
        return TRUE;
    }
    std::string folder;
    if (!qlm::GetInstallFolder(ctx.messages, &folder)) return FALSE;
    qlm::HandoverImageSource source;
    source.image = ctx.image;
    source.maskCount = ctx.maskCount;
    source.masks = ctx.masks;
    // With no list the writer falls back to numbered mask names.
    source.maskNames = ctx.names.Count() > 0 ? ctx.names.Data() : nullptr;
    source.rowByRow = false;
    // The image handle comes from the library loaded at run time, so the writer must use that
    // library's calls instead of its defaults.
    source.calls.getInfo = ctx.calls.getInfo;
    source.calls.lock = ctx.calls.lock;
    source.calls.unlock = ctx.calls.unlock;
    source.calls.line = ctx.calls.line;
    std::string path;
    if (!qlm::WriteHandoverImage(source, ctx.messages, &path)) return FALSE;
    if (qlm::LaunchAndWait(folder, qlm::kModeFilter, path, ctx.host, ctx.messages, false))
        return TRUE;
    // The program did not take the file, so it still belongs to this module.
    qlm::DeleteHandoverFiles({path});
    return FALSE;
}

} // namespace psplugin

using namespace psplugin;

extern "C" void ENTRYPOINT(std::int16_t selector, void* parameters, std::intptr_t* data,
                           std::int16_t* result) {
    if (!result) return;
    FilterContext& ctx = Context();
    Attach(ctx);
    if (!ctx.attached || !data) {
        *result = kFilterBadParameters;
        return;
    }
    if (*data == 0) {
        // GHND zeroes the block, so a new record starts with all its flags off.
        const HGLOBAL block = GlobalAlloc(GHND, sizeof(StateRecord));
        if (!block) {
            *result = kFilterMemFull;
            return;
        }
        *data = std::intptr_t(block);
    }
    const auto block = HGLOBAL(*data);
    const qlm::GlobalLockGuard lock(block);
    // The handle comes back from the host, so its size is checked before the block is used as a
    // StateRecord.
    if (!lock || GlobalSize(block) < sizeof(StateRecord)) {
        *result = kFilterBadParameters;
        return;
    }
    auto* state = reinterpret_cast<StateRecord*>(lock.Data());
    // Set afresh on each call; the pointer from an earlier call is not relied on.
    state->parameters = selector == kFilterSelectorAbout ? nullptr
                                                          : static_cast<FilterRecord*>(parameters);
    state->result = kFilterNoError;
    // Relies on the selector numbers from parameters to finish forming one unbroken range.
    const bool needsBlock = selector >= kFilterSelectorParameters &&
                            selector <= kFilterSelectorFinish;
    if (needsBlock && !state->parameters) {
        *result = kFilterBadParameters;
        return;
    }
    switch (selector) {
    case kFilterSelectorAbout: About(parameters); break;
    case kFilterSelectorParameters: Parameters(*state); break;
    case kFilterSelectorPrepare: Prepare(*state); break;
    case kFilterSelectorStart: Start(*state); break;
    case kFilterSelectorContinue: Continue(*state); break;
    case kFilterSelectorFinish: Finish(); break;
    default: state->result = kFilterBadParameters; break;
    }
    *result = state->result == kFilterUserCanceled ? 1 : state->result;
}
