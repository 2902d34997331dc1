/*
 * Provides the pieces of COM and the Windows shell that a context menu handler works with, and a
 * caller that drives such a handler. InvokeContextMenuItem gets a class factory, creates the
 * extension, hands it the paths as a FileListDataObject, lets it fill a menu and invokes the item
 * it added. The handler reads the paths back through GetData, DragQueryFileA and ReleaseStgMedium,
 * and adds its item with InsertMenuA. Drop and menu handles are plain pointers to the structs
 * defined here.
 */
#include "com.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

// Interface ids are matched by value across the library boundary, so these must stay equal to the
// ones Windows defines.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellExtInit = {0x000214E8, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IContextMenu = {0x000214E4, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

struct DropFiles {
    std::vector<std::string> paths;
};

struct ShellMenu {
    std::vector<qlm::ShellMenuItem> items;
};

// The block is freed either by the releasing object or by delete, not by both. Clearing the fields
// makes a second call on the same medium do nothing.
void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium) return;
    if (medium->pUnkForRelease) medium->pUnkForRelease->Release();
    else delete medium->hGlobal;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
    medium->tymed = 0;
}

UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size) {
    if (!drop) return 0;
    // This index asks for the number of files, so it must be tested before the range check.
    if (index == 0xFFFFFFFFu) return UINT(drop->paths.size());
    if (index >= drop->paths.size()) return 0;
    const std::string& path = drop->paths[index];
    if (buffer && size > 0) {
        // Size counts the terminator: a 12-byte path in a buffer of 8 is cut to 7 bytes and 7 is
        // returned. Without a buffer the full length comes back, again without the terminator.
        const std::size_t n = std::min<std::size_t>(path.size(), size - 1);
        std::memcpy(buffer, path.data(), n);
        buffer[n] = '\0';
        return UINT(n);
    }
    return UINT(path.size());
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, const char* text) {
    if (!menu || !(flags & MF_BYPOSITION) || !text) return FALSE;
    auto& items = menu->items;
    // A position past the end appends.
    const std::size_t at = std::min<std::size_t>(position, items.size());
    items.insert(items.begin() + std::ptrdiff_t(at), qlm::ShellMenuItem{id, text});
    return TRUE;
}

namespace qlm {

const CLSID kContextMenuHandlerClsid = {
    0x6B3A9C2E, 0x4F1D, 0x4E8A, {0x9B, 0x57, 0x2C, 0x1E, 0x5D, 0x7A, 0x3F, 0x90}};

std::string GuidToString(const GUID& id) {
    // The text takes 38 characters and a terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(id.Data1), unsigned(id.Data2), unsigned(id.Data3), id.Data4[0],
                  id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

// Null when the object cannot be allocated. The caller gives up its reference with Release, not
// delete.
FileListDataObject* FileListDataObject::Create(std::vector<std::string> paths) {
    return new (std::nothrow) FileListDataObject(std::move(paths));
}

HRESULT FileListDataObject::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDataObject) return E_NOINTERFACE;
    *object = static_cast<IDataObject*>(this);
    // A successful query hands out a reference that the caller must release.
    AddRef();
    return S_OK;
}

ULONG FileListDataObject::AddRef() { return ++m_refs; }

ULONG FileListDataObject::Release() {
    // The count is copied because the member is gone after delete.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT FileListDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (!format || !medium) return E_INVALIDARG;
    // The medium is a bit mask, so a request that offers several matches as long as a memory block
    // is among them; format and aspect must match exactly.
    if (format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL) ||
        format->dwAspect != DVASPECT_CONTENT)
        return DV_E_FORMATETC;
    auto* drop = new (std::nothrow) DropFiles{m_paths};
    if (!drop) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = drop;
    // With no releasing object, ReleaseStgMedium deletes this copy of the list, which the receiver
    // owns.
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

ShellMenuOwner::ShellMenuOwner() : m_menu(new ShellMenu) {}
ShellMenuOwner::~ShellMenuOwner() { delete m_menu; }
const std::vector<ShellMenuItem>& ShellMenuOwner::Items() const { return m_menu->items; }
void ShellMenuOwner::Append(UINT_PTR id, const std::string& text) {
    m_menu->items.push_back({id, text});
}

// Each interface pointer is released as soon as the next step no longer needs it, on failing paths
// too. The menu pointer holds its own reference, so the extension can be released before the menu
// is used.
HRESULT InvokeContextMenuItem(DllGetClassObjectProc getClassObject, REFCLSID clsid,
                              std::vector<std::string> paths, HWND owner) {
    void* object = nullptr;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, &object);
    if (FAILED(hr)) return hr;
    auto* factory = static_cast<IClassFactory*>(object);
    void* init = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IShellExtInit, &init);
    factory->Release();
    if (FAILED(hr)) return hr;
    auto* extension = static_cast<IShellExtInit*>(init);
    FileListDataObject* data = FileListDataObject::Create(std::move(paths));
    hr = extension->Initialize(nullptr, data, nullptr);
    data->Release();
    void* menuObject = nullptr;
    if (SUCCEEDED(hr)) hr = extension->QueryInterface(IID_IContextMenu, &menuObject);
    extension->Release();
    if (FAILED(hr)) return hr;
    auto* menu = static_cast<IContextMenu*>(menuObject);
    ShellMenuOwner items;
    hr = E_FAIL;
    // The handler may use ids 1 to 0x7FFF. Success returns the highest id offset used plus one, so
    // 1 means that just offset 0 was taken, the one invoked below; any other result ends in
    // E_FAIL.
    if (menu->QueryContextMenu(items.Handle(), 0, 1, 0x7FFF, CMF_NORMAL) == 1) {
        CMINVOKECOMMANDINFO info;
        info.hwnd = owner;
        info.lpVerb = MakeVerbOffset(0);
        hr = menu->InvokeCommand(&info);
    }
    menu->Release();
    return hr;
}

} // namespace qlm
