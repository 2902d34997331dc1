// The shell context-menu extension: a class factory and the extension object
// with its two interface tables, the module-wide object count and the texts.
#pragma once

#include "com.h"
#include "string_table.h"

#include <string>

namespace qlmshext {

const qlm::StringTable& Strings();
std::string Text(UINT id);

// Objects alive in the module; the module may be unloaded at 0.
extern ULONG g_objects;

class CShellExtClassFactory final : public IClassFactory {
public:
    CShellExtClassFactory();
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT LockServer(BOOL lock) override;
    // Deleted directly only when no reference was ever handed out.
    ~CShellExtClassFactory();

private:
    ULONG m_refs = 0;
};

class CShellExt final : public IContextMenu, public IShellExtInit {
public:
    CShellExt();
    // IUnknown of the object (the IShellExtInit table forwards here).
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IContextMenu
    HRESULT QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                             UINT flags) override;
    HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    HRESULT GetCommandString(UINT_PTR idCmd, UINT type, UINT* reserved, char* name,
                             UINT cchMax) override;
    // IShellExtInit
    HRESULT Initialize(LPCITEMIDLIST folder, IDataObject* data, HKEY progId) override;
    // Deleted directly only when no reference was ever handed out.
    ~CShellExt();

private:
    ULONG m_refs = 0;
    IDataObject* m_data = nullptr;
};

// The program's folder from the machine hive, made the current folder, with
// its trailing "/": true, or false after the message box owned by owner.
bool FindMainProgramFolder(HWND owner, std::string* folder);

} // namespace qlmshext
