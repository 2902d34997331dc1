// A component-object layer of our own: the identifiers, result codes and
// interfaces an in-process shell extension speaks, with the values the
// original platform gives them. Interfaces are abstract classes whose virtual
// functions come in the original slot order (no virtual destructor, so the
// tables hold nothing else). The shell side is represented by a data object
// carrying the dropped-file list and a menu taking items by position.
#pragma once

#include "registry.h"
#include "wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using UINT_PTR = std::uintptr_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111u);
constexpr HRESULT DV_E_FORMATETC = HRESULT(0x80040064u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

bool operator==(const GUID& a, const GUID& b);
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;
extern const IID IID_IDataObject;
extern const IID IID_IShellExtInit;
extern const IID IID_IContextMenu;

namespace qlm {
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GuidToString(const GUID& id);
// The class id of the shell context-menu handler: the extension answers for
// it and the registrar registers it.
extern const CLSID kContextMenuHandlerClsid;
} // namespace qlm

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Clipboard formats, aspects and media of a data request.
constexpr WORD CF_HDROP = 15;
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_HGLOBAL = 1;

struct FORMATETC {
    WORD cfFormat;
    const void* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

// The dropped-file list a CF_HDROP medium holds.
struct DropFiles;
using HDROP = DropFiles*;

struct STGMEDIUM {
    DWORD tymed = 0;
    HDROP hGlobal = nullptr;
    IUnknown* pUnkForRelease = nullptr;
};
void ReleaseStgMedium(STGMEDIUM* medium);

// The number of paths (index 0xFFFFFFFF), or the index-th path copied into
// buffer (at most size - 1 bytes and a NUL) with its full length returned;
// with a null buffer only the length. 0 for a bad index.
UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size);

// The data interface, reduced to the one request the shell makes of it.
class IDataObject : public IUnknown {
public:
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;

protected:
    ~IDataObject() = default;
};

// Item-id lists of shell folders are opaque here.
struct ITEMIDLIST;
using LPCITEMIDLIST = const ITEMIDLIST*;

class IShellExtInit : public IUnknown {
public:
    virtual HRESULT Initialize(LPCITEMIDLIST folder, IDataObject* data, HKEY progId) = 0;

protected:
    ~IShellExtInit() = default;
};

// A context menu: items by position, each a command id and a text.
struct ShellMenu;
using HMENU = ShellMenu*;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, const char* text);

constexpr UINT CMF_NORMAL = 0x0000;
constexpr UINT CMF_DEFAULTONLY = 0x0001;
constexpr UINT CMF_VERBSONLY = 0x0002;
constexpr UINT CMF_EXPLORE = 0x0004;

constexpr UINT GCS_VERBA = 0;
constexpr UINT GCS_HELPTEXTA = 1;
constexpr UINT GCS_VALIDATEA = 2;

// The invocation record: the verb is a command offset (a value below 0x10000
// in the pointer, see MakeVerbOffset) or a text.
struct CMINVOKECOMMANDINFO {
    DWORD cbSize = sizeof(CMINVOKECOMMANDINFO);
    DWORD fMask = 0;
    HWND hwnd = nullptr;
    const char* lpVerb = nullptr;
    const char* lpParameters = nullptr;
    const char* lpDirectory = nullptr;
    int nShow = 0;
    DWORD dwHotKey = 0;
    void* hIcon = nullptr;
};
inline const char* MakeVerbOffset(UINT offset) {
    return reinterpret_cast<const char*>(static_cast<UINT_PTR>(offset & 0xFFFF));
}
inline UINT VerbHighWord(const char* verb) {
    return UINT((reinterpret_cast<UINT_PTR>(verb) >> 16) & 0xFFFF);
}
inline UINT VerbLowWord(const char* verb) {
    return UINT(reinterpret_cast<UINT_PTR>(verb) & 0xFFFF);
}

class IContextMenu : public IUnknown {
public:
    virtual HRESULT QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                     UINT flags) = 0;
    virtual HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) = 0;
    virtual HRESULT GetCommandString(UINT_PTR idCmd, UINT type, UINT* reserved, char* name,
                                     UINT cchMax) = 0;

protected:
    ~IContextMenu() = default;
};

// The entry points a server module exports.
using DllGetClassObjectProc = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowProc = HRESULT (*)();

namespace qlm {

// What the shell hands an extension, made by hosts.

// A data object holding a selection of paths; answers CF_HDROP with
// TYMED_HGLOBAL and refuses other formats with DV_E_FORMATETC. Made with
// one reference; destroyed at the last release.
class FileListDataObject final : public IDataObject {
public:
    static FileListDataObject* Create(std::vector<std::string> paths);
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
    ULONG References() const { return m_refs; }

private:
    explicit FileListDataObject(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
    ~FileListDataObject() = default;
    std::vector<std::string> m_paths;
    ULONG m_refs = 1;
};

struct ShellMenuItem {
    UINT_PTR id;
    std::string text;
};

// A menu owned by the host; HandleOf gives what an extension receives.
class ShellMenuOwner {
public:
    ShellMenuOwner();
    ~ShellMenuOwner();
    ShellMenuOwner(const ShellMenuOwner&) = delete;
    ShellMenuOwner& operator=(const ShellMenuOwner&) = delete;
    HMENU Handle() const { return m_menu; }
    const std::vector<ShellMenuItem>& Items() const;
    // Adds an item at the end, as the shell's own items.
    void Append(UINT_PTR id, const std::string& text);

private:
    HMENU m_menu;
};

// What the shell does when the user chooses an extension's item: an object
// of clsid from the module's factory, initialised with the paths as the
// selection, its menu asked for with CMF_NORMAL at position 0 and command 1,
// and the item (offset 0) invoked with owner. The result of InvokeCommand;
// E_FAIL when no item was added, another step's failure code when one fails.
HRESULT InvokeContextMenuItem(DllGetClassObjectProc getClassObject, REFCLSID clsid,
                              std::vector<std::string> paths, HWND owner = nullptr);

} // namespace qlm
