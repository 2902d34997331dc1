/*
 * Loads the plug-in library and drives its three entry points from the editor's side. Action
 * passes a table with the static Request, through which the plug-in asks for data while the call
 * runs. That callback receives no object pointer and finds its host through g_host, so only one
 * host may exist at a time. Tests fill the image, mask, info, objects and refused codes before
 * calling Action, and read the logged requests and the merged image afterwards.
 */
#include "pictavo_host.h"

#include <cstring>

#include <dlfcn.h>

namespace qlm::test {

namespace {

PictavoHost* g_host = nullptr;

// Copies bytewise because the target is a position in a raw record, which need not be aligned for
// an int.
void Put32(BYTE* p, std::int32_t v) { std::memcpy(p, &v, 4); }

} // namespace

PictavoHost::PictavoHost(std::uint32_t version) {
    g_host = this;
    // RTLD_NOW resolves the library's undefined functions at load, so a missing one makes the load
    // fail here and Loaded() return false.
    m_library = dlopen(QLM_QPIDLL, RTLD_NOW | RTLD_LOCAL);
    if (!m_library) return;
    m_getInfo = reinterpret_cast<decltype(m_getInfo)>(dlsym(m_library, "q32qPiGetInfo"));
    m_queryItems = reinterpret_cast<decltype(m_queryItems)>(dlsym(m_library, "q32qPiQueryItems"));
    m_action = reinterpret_cast<decltype(m_action)>(dlsym(m_library, "q32qPiAction"));
    // The version number itself travels in the pointer argument; there is no address behind it.
    m_getInfo(0, 0, 2, reinterpret_cast<void*>(std::uintptr_t(version)));
}

PictavoHost::~PictavoHost() {
    for (HBUF b : m_buffers) buf32Free(b);
    g_host = nullptr;
}

int PictavoHost::GetInfo(std::int32_t type, void* value) const { return m_getInfo(0, 0, type, value); }

int PictavoHost::QueryItems(void** block) const { return m_queryItems(block); }

HBUF PictavoHost::MakeImage(int width, int height, int seed) {
    HBUF b = 0;
    buf32Alloc(&b, 24, width, height, kBufKindPlain, nullptr);
    BYTE* p = buf32PointAddr(b, 0, 0);
    // The pattern tells images, rows and pixels apart. With width 64 and seed 2, pixel 65 gets
    // 130, then 65 / 64 + 2 = 3, then 2.
    for (int i = 0; i < width * height; ++i) {
        p[3 * i] = BYTE(i * seed);
        p[3 * i + 1] = BYTE(i / width + seed);
        p[3 * i + 2] = BYTE(seed);
    }
    m_buffers.push_back(b);
    return b;
}

HBUF PictavoHost::MakeMask(int width, int height, BYTE value) {
    HBUF b = 0;
    const BYTE fill[3] = {value, value, value};
    buf32Alloc(&b, 8, width, height, kBufKindFilled, fill);
    m_buffers.push_back(b);
    return b;
}

// Objects differ in pixels and mask value, so a mix-up shows: number 5 gets seed 7, mask value 15
// and position (1, 2).
void PictavoHost::AddObjects(int count, int w, int h, std::string (*name)(int)) {
    for (int i = 0; i < count; ++i) {
        Object o;
        o.image = MakeImage(w, h, i + 2);
        o.mask = MakeMask(w, h, BYTE(10 + i));
        o.x = i % 4;
        o.y = i % 3;
        o.name = name(i);
        objects.push_back(o);
    }
}

int PictavoHost::Action(HWND window, std::uint32_t flags, const char* itemName) {
    // Static, so the table stays valid even if the plug-in keeps its address after the call.
    static const PiHostTable table = {nullptr, &PictavoHost::Request};
    return m_action(itemName, window, flags, 0, 0, 0, image, mask, 0, &table);
}

int PictavoHost::Request(std::int32_t code, std::int32_t, std::int32_t, void* answer) {
    PictavoHost& host = *g_host;
    // Logged before the refusal check, so refused and unknown codes appear in the list too.
    host.requests.push_back(code);
    if (host.refused.count(code)) return 0;
    auto* out = static_cast<BYTE*>(answer);
    switch (code) {
    case kPiRequestImageInfo:
        std::memcpy(out, host.info, sizeof host.info);
        return 1;
    case kPiRequestObjectCount:
        Put32(out, std::int32_t(host.objects.size()));
        return 1;
    case kPiRequestObjects:
        // The caller's block must have room for as many records as the count request reported;
        // only the two handles of each are written.
        for (std::size_t i = 0; i < host.objects.size(); ++i) {
            Put32(out + i * kPiObjectSize + kPiObjectImage, std::int32_t(host.objects[i].image));
            Put32(out + i * kPiObjectSize + kPiObjectMask, std::int32_t(host.objects[i].mask));
        }
        return 1;
    case kPiRequestObjectInfo:
        for (std::size_t i = 0; i < host.objects.size(); ++i) {
            BYTE* r = out + i * kPiObjectInfoSize;
            Put32(r + kPiObjectInfoX, host.objects[i].x);
            Put32(r + kPiObjectInfoY, host.objects[i].y);
            Put32(r + kPiObjectInfoMask, std::int32_t(host.objects[i].mask));
            // At most the field size less one is copied and shorter names are padded with zeros.
            // The last byte is not touched, so a name that fills the field relies on the caller
            // having zeroed it.
            std::strncpy(reinterpret_cast<char*>(r + kPiObjectInfoName),
                         host.objects[i].name.c_str(), kPiObjectInfoSize - kPiObjectInfoName - 1);
        }
        return 1;
    case kPiRequestMergedImage: {
        HBUF merged = 0;
        // The plug-in gets a copy, so the host's own image stays unchanged. The copy is not
        // entered in m_buffers, and the host's destructor does not free it.
        buf32DupBuf(host.image, &merged);
        Put32(out, std::int32_t(merged));
        Put32(out + 4, 1);
        host.merged = merged;
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace qlm::test
