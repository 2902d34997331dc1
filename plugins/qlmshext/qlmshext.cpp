// The shell context-menu extension: one item on the context menu of image
// files that hands the selection to the program in the "cm" mode.
#include "shell_ext.h"

#include "codepage.h"
#include "debug_output.h"
#include "file_list_handover.h"
#include "prompt_service.h"
#include "registry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <unistd.h>

// Implements the COM objects behind the context-menu item. DllGetClassObject makes a factory, the
// factory makes a CShellExt, Initialize stores the selection, QueryContextMenu adds the item and
// InvokeCommand turns the stored selection into a file list record and starts the program with the
// record's digits. Both classes start with a reference count of 0 and delete themselves when
// Release brings it back there. They also share g_objects, from which DllCanUnloadNow answers.
#define QLMSHEXT_EXPORT extern "C" __attribute__((visibility("default")))

namespace qlmshext {

// Raised in both constructors and lowered in both destructors, so an object deleted after a failed
// QueryInterface is counted out too.
ULONG g_objects = 0;

namespace {

constexpr UINT kMenuText = 30113;
constexpr UINT kHelpText = 30114;
constexpr UINT kNoInstallInfo = 33004;
constexpr UINT kReinstall = 33005;
constexpr UINT kFolderMoved = 33006;
// Limits a selected path to 260 bytes in GB18030, inclusive, while the installation folder must
// stay below 260 bytes as stored.
constexpr std::size_t kMaxPath = 260;
constexpr std::size_t kMaxMenuText = 255;
constexpr const char* kInstallerKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Installer";
constexpr const char* kAppPathsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qlmpro.exe";

void Trace(const char* text) { OutputDebugStringA(text); }

// Joins the common first text, which ends in a blank line, with the advice for the case at hand.
void ShowFolderMessage(HWND owner, UINT detail) {
    qlm::MessageBoxCall call;
    call.owner = owner;
    call.caption = "Quenra Lumivo";
    call.text = Text(kNoInstallInfo) + Text(detail);
    call.type = MB_OK | MB_ICONERROR;
    qlm::PromptService().MessageBox(call);
}

// The selected paths of the data object's dropped-file list.
HRESULT SelectedPaths(IDataObject* data, std::vector<std::string>* paths) {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium;
    // The medium is filled only on success, so a failure returns before anything reads or releases
    // it.
    const HRESULT hr = data->GetData(&format, &medium);
    if (FAILED(hr)) return hr;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileA(medium.hGlobal, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Without a buffer the call returns the length without the NUL. The second call gets one
        // byte more, and its NUL falls on the string's own terminator.
        std::string path(DragQueryFileA(medium.hGlobal, i, nullptr, 0), '\0');
        DragQueryFileA(medium.hGlobal, i, path.data(), UINT(path.size() + 1));
        // A path cut to the limit would name another file or none.
        if (qlm::Gb18030Length(path) <= kMaxPath) paths->push_back(std::move(path));
    }
    // Comes after the loop because the file names are read from the medium's memory.
    ReleaseStgMedium(&medium);
    return hr;
}

// Code points from 0x10000 up become a surrogate pair. U+1F600 leaves 0xF600 after the
// subtraction; its upper bits, 0x3D, give 0xD83D and its lower ten bits, 0x200, give 0xDE00.
std::u16string Utf16(const std::string& utf8) {
    std::u16string wide;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = 1;
        char32_t cp = qlm::DecodeUtf8At(utf8, i, &length);
        // Moves on by at least one byte, so a reported length of 0 can't keep the loop in place.
        i += std::max<std::size_t>(length, 1);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            wide += char16_t(0xD800 + (cp >> 10));
            wide += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            wide += char16_t(cp);
        }
    }
    return wide;
}

} // namespace

bool FindMainProgramFolder(HWND owner, std::string* folder) {
    folder->clear();
    HKEY key = nullptr;
    std::string path;
    bool read = false;
    // The second key is tried only when the first can't be opened. A first key that opens but has
    // no usable "Path" leads to the reinstall message.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kInstallerKey, &key) == ERROR_SUCCESS ||
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, kAppPathsKey, &key) == ERROR_SUCCESS) {
        read = qlm::RegReadString(key, "Path", &path) && !path.empty() &&
               path.size() < kMaxPath;
        RegCloseKey(key);
    }
    if (!read) {
        ShowFolderMessage(owner, kReinstall);
        return false;
    }
    // Serves as the test that the folder still exists and also changes the current folder of the
    // whole host process.
    if (chdir(path.c_str()) != 0) {
        ShowFolderMessage(owner, kFolderMoved);
        return false;
    }
    if (path.back() != '/') path += '/';
    *folder = path;
    return true;
}

// Class factory ------------------------------------------------------------------------

CShellExtClassFactory::CShellExtClassFactory() {
    Trace("CShellExtClassFactory::CShellExtClassFactory()\r\n");
    ++g_objects;
}

CShellExtClassFactory::~CShellExtClassFactory() { --g_objects; }

// Clears the output before the interface test, so a refused caller holds a null pointer. A granted
// interface carries one reference that the caller must release.
HRESULT CShellExtClassFactory::QueryInterface(REFIID riid, void** object) {
    Trace("CShellExtClassFactory::QueryInterface()\r\n");
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG CShellExtClassFactory::AddRef() { return ++m_refs; }

ULONG CShellExtClassFactory::Release() {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// The new extension has no reference until its QueryInterface grants one. If that fails, the count
// is still 0 and Release would never run, so the object is deleted directly.
HRESULT CShellExtClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    Trace("CShellExtClassFactory::CreateInstance()\r\n");
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* extension = new (std::nothrow) CShellExt;
    if (!extension) return E_OUTOFMEMORY;
    const HRESULT hr = extension->QueryInterface(riid, object);
    if (FAILED(hr)) delete extension;
    return hr;
}

HRESULT CShellExtClassFactory::LockServer(BOOL) { return S_OK; }

// Extension object -----------------------------------------------------------------------

CShellExt::CShellExt() {
    Trace("CShellExt::CShellExt()\r\n");
    ++g_objects;
}

CShellExt::~CShellExt() {
    if (m_data) m_data->Release();
    --g_objects;
}

HRESULT CShellExt::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    // IUnknown is answered with the IShellExtInit pointer every time, because COM compares objects
    // by their IUnknown pointer and this object has two interface tables.
    if (riid == IID_IShellExtInit || riid == IID_IUnknown) {
        Trace("CShellExt::QueryInterface()==>IID_IShellExtInit\r\n");
        *object = static_cast<IShellExtInit*>(this);
    } else if (riid == IID_IContextMenu) {
        Trace("CShellExt::QueryInterface()==>IID_IContextMenu\r\n");
        *object = static_cast<IContextMenu*>(this);
    } else {
        Trace("CShellExt::QueryInterface()==>Unknown Interface!\r\n");
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CShellExt::AddRef() {
    Trace("CShellExt::AddRef()\r\n");
    return ++m_refs;
}

ULONG CShellExt::Release() {
    Trace("CShellExt::Release()\r\n");
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// Replaces an earlier selection and holds a reference to the new one until the next call or the
// destructor. A null data object is accepted here, but InvokeCommand then fails.
HRESULT CShellExt::Initialize(LPCITEMIDLIST, IDataObject* data, HKEY) {
    Trace("CShellExt::Initialize()\r\n");
    if (m_data) m_data->Release();
    m_data = data;
    if (m_data) m_data->AddRef();
    return S_OK;
}

HRESULT CShellExt::QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT,
                                    UINT flags) {
    Trace("CShellExt::QueryContextMenu()\r\n");
    // The low four bits tell why the menu is opened. Kinds other than normal and explore get no
    // item and the answer 0.
    const UINT kind = flags & 0x000F;
    if (kind != CMF_NORMAL && kind != CMF_EXPLORE) return 0;
    Trace("CMF_NORMAL...\r\n");
    std::string text = Text(kMenuText);
    if (text.size() > kMaxMenuText) text = qlm::CutToGb18030Bytes(text, kMaxMenuText);
    InsertMenuA(menu, indexMenu, MF_STRING | MF_BYPOSITION, idCmdFirst, text.c_str());
    // Tells the shell that one command id was used, so the item has offset 0, the one offset
    // InvokeCommand accepts.
    return 1;
}

HRESULT CShellExt::GetCommandString(UINT_PTR, UINT type, UINT*, char* name, UINT cchMax) {
    Trace("CShellExt::GetCommandString()\r\n");
    if (type > GCS_HELPTEXTA) return E_INVALIDARG;
    if (!name || cchMax == 0) return S_OK;
    // Wide text: the buffer holds cchMax UTF-16 units.
    const std::u16string wide = Utf16(Text(kHelpText));
    const std::size_t n = std::min<std::size_t>(wide.size(), cchMax - 1);
    std::memcpy(name, wide.data(), n * sizeof(char16_t));
    std::memset(name + n * sizeof(char16_t), 0, sizeof(char16_t));
    return S_OK;
}

HRESULT CShellExt::InvokeCommand(CMINVOKECOMMANDINFO* info) {
    Trace("CShellExt::InvokeCommand()\r\n");
    if (!info) return E_INVALIDARG;
    std::string folder;
    // Runs before the verb test, so a missing installation is reported, and the current folder
    // changed, even for a verb that is then refused.
    if (!FindMainProgramFolder(info->hwnd, &folder)) return E_INVALIDARG;
    // A nonzero high word means that the verb is a pointer to a name; such verbs are refused, as
    // are offsets above 0.
    if (VerbHighWord(info->lpVerb) != 0 || VerbLowWord(info->lpVerb) > 0) return E_INVALIDARG;
    if (!m_data) return E_FAIL;

    std::vector<std::string> paths;
    const HRESULT hr = SelectedPaths(m_data, &paths);
    if (FAILED(hr)) return hr;
    const std::string list = qlm::FileListValue(paths);
    // The result of reading the selection is a success code from here on, so an empty list, a
    // failed record or a failed start still answers success.
    if (list.empty()) return hr;
    const std::string digits = qlm::WriteFileListHandover(list);
    if (digits.empty()) return hr;
    // Nobody would ever read a record of a program that did not start.
    if (!qlm::StartProgramInMode(folder, qlm::kModeContextMenu, digits))
        qlm::DeleteFileListHandover(digits);
    return hr;
}

} // namespace qlmshext

using namespace qlmshext;

// Follows the same ownership rule as CreateInstance: the factory is deleted here only if its
// QueryInterface gave out no reference.
QLMSHEXT_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** object) {
    Trace("In DllGetClassObject\r\n");
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (rclsid != qlm::kContextMenuHandlerClsid) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CShellExtClassFactory;
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, object);
    if (FAILED(hr)) delete factory;
    return hr;
}

QLMSHEXT_EXPORT HRESULT DllCanUnloadNow() {
    Trace("In DLLCanUnloadNow\r\n");
    return g_objects == 0 ? S_OK : S_FALSE;
}

__attribute__((constructor)) static void ModuleAttach() {
    Trace("In DLLMain, DLL_PROCESS_ATTACH\r\n");
}

__attribute__((destructor)) static void ModuleDetach() {
    Trace("In DLLMain, DLL_PROCESS_DETACH\r\n");
}
