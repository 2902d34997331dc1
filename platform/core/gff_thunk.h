// The thunk to the 16-bit graphic import filters (library qth16gff): the six
// operations the graphic-filter bridge uses, each with the slot it works for.
// No 16-bit code runs on this platform: the production thunk never connects,
// so the bridge refuses to load. Tests put a fake behind the same interface.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <memory>
#include <string>

struct HWND__;

namespace qlm {

// What an import hands back besides the metafile: its bounding box in
// metafile units and the units per inch (0: unknown).
struct GffImportHeader {
    RECT bounds{};
    WORD unitsPerInch = 0;
};

// Import results.
constexpr int kGffImportFailed = 0;
constexpr int kGffImportDone = 1;
constexpr int kGffImportCancelled = 2;
constexpr int kGffImportNoMemory = 3;

class GffThunk {
public:
    virtual ~GffThunk() = default;
    // Connects to the 16-bit library under the module's file name; false
    // when it is not there.
    virtual bool Connect(const std::string& moduleFile) = 0;
    virtual void Disconnect() = 0;
    // A module handle; below 32 a failure.
    virtual UINT LoadFilter(int slot, const std::string& filterPath) = 0;
    // An instance; 0 a failure.
    virtual UINT InitFilter(int slot, const std::string& iniPath, const std::string& filterPath,
                            DWORD filterData, UINT module) = 0;
    // Imports the file (folder: the file's folder) into a 16-bit metafile.
    virtual int Import(int slot, UINT module, const std::string& file, const std::string& folder,
                       UINT instance, DWORD filterData, HANDLE32* metafile16,
                       GffImportHeader* header) = 0;
    // Runs the filter's options dialog; nonzero a failure.
    virtual int OptionsDialog(int slot, UINT module, HWND__* parent, UINT instance) = 0;
    virtual void EndInstance(int slot, UINT instance) = 0;
    virtual void FreeFilter(int slot, UINT module) = 0;
};

// The thunk of this platform: connecting fails, as on a system without the
// 16-bit library; every operation fails.
std::unique_ptr<GffThunk> MakeSystemGffThunk();

} // namespace qlm
