// File names, folders, temporary names, the file prompts and the registry
// under the product key. Paths use "/"; a path that starts with "/" is
// absolute. Every local folder counts as a fixed drive.
//
// Strings are UTF-8, so the byte scans below for "/", ".", "|" or a list
// separator never stop inside a multi-byte character: every byte of such a
// character is 0x80 or above.
#pragma once

#include "registry.h"
#include "wintypes.h"

#include <optional>
#include <string>
#include <string_view>

// Files and paths ----------------------------------------------------------

// A free name "qv" + six hex digits + "." + extension ("tmp" when null or
// empty) in this process's temporary folder, or "" when 150 tries found none.
// The file is not created.
std::string MakeTempFileName(const char* extension = nullptr);

// TRUE when something of that name exists (a folder or a dangling link
// too); *size gets the low 32 bits of its size.
BOOL FileExists(const std::string& path, DWORD* size = nullptr);

// Checks that the folder exists and can be entered, lies on a drive of an
// allowed type and, unless noWriteTest, can take a new file. A failure is
// shown (showBox) or recorded with the message 20081 to 20084 and gives FALSE.
BOOL CheckFolderUsable(HWND owner, const std::string& folder, BOOL allowNetwork,
                       BOOL allowRemovable, BOOL noWriteTest, BOOL showBox);

// The path with its extension replaced by the given one (or "." and the
// extension appended when the name has none; an empty extension removes it).
// With deleteFirst the file at the given path is deleted first, but only
// when it lies inside the product's temporary root.
std::string ReplaceFileExtension(const std::string& path, const std::string& extension,
                                 BOOL deleteFirst);

// The name after the last "/".
std::string GetFileNamePart(const std::string& path);
// The name without its last extension; a name whose only "." is its first
// character is returned whole.
std::string GetFileTitlePart(const std::string& path);
// The folder with its trailing "/" (or without it when noTrailingSlash).
std::string GetFolderPart(const std::string& path, BOOL noTrailingSlash);
// The text after the last "." of the name, or "" when it has none or the
// "." is its first character.
std::string GetFileExtension(const std::string& path);
// folder + "/" + name [+ "." + extension].
std::string MakePath(const std::string& folder, const std::string& name,
                     const char* extension = nullptr);

// A folder for a path given relative to base (empty base: the program's
// folder; a trailing "/" of base is ignored), or "":
//   empty              base as given
//   "/..."             the path unchanged (it is absolute)
//   "." or "./"        base
//   ".." or "../"      base without its last component
//   "./rest"           base + "/rest"
//   "../../rest"       each leading "../" takes one component off base, then
//                      base + "/" + rest ("../../img" against "/a/b/c": "/a/img")
//   anything else      the path when it names a folder (relative to the
//                      current directory), else "" with 20081 recorded
std::string ResolveRelativePath(const std::string& path, const std::string& base);

// Copies source to target (written beside it and renamed into place). The
// copy keeps the mode of the file it replaces, else gets a new file's mode
// under the umask; a source without write permission gives a read-only copy
// unless clearReadOnly.
BOOL CopyFileClearReadOnly(const std::string& source, const std::string& target,
                           BOOL failIfExists, BOOL clearReadOnly);

// File prompts through the prompt service; "" for cancel. Filter and title
// are ids of the program's string table (title 0: the system's title).
std::string PromptFileName(HWND owner, UINT filterId, UINT titleId,
                           const char* defaultExtension, BOOL save);
// The image open and save prompts of the file library (q32FileGetOpenFileName,
// q32FileGetSaveFileName). withOptions shows the option "snap the cell to the
// image size", kept by ImageOpenDialogHook in the preference flags.
std::string PromptImageFileName(HWND owner, UINT filterId, UINT titleId, BOOL save,
                                BOOL withOptions);
// The options hook of the image prompts: the snap option's first state comes
// from the preference and each click sets or clears it at once.
int ImageOpenDialogHook(HWND dialog, UINT event, BOOL* checked);

// The index-th item of a list whose items are ended or separated by the
// separator; nullopt when the list has fewer items.
std::optional<std::string> GetListItem(std::string_view list, int index, char separator);

// Registry under the product key ---------------------------------------------
// hive nonzero: the current user's; 0: the local machine's. Keys returned
// are the caller's to close; null means failure.

HKEY OpenProductKey(const char* subkey, BOOL hive);
HKEY CreateProductKey(const char* subkey, BOOL hive);
// The same, over the fixed product key rather than the process-wide one.
HKEY RegOpenProductKey(BOOL hive, const char* subkey);
HKEY RegCreateProductKey(BOOL hive, const char* subkey);
BOOL DeleteProductSubkey(const char* subkey, BOOL hive);

// TRUE only for a REG_BINARY value of exactly size bytes; buffer is not to be
// relied on otherwise.
BOOL ReadBinaryValue(HKEY key, const char* name, void* buffer, DWORD size);
BOOL WriteBinaryValue(HKEY key, const char* name, const void* data, DWORD size);
// TRUE when a REG_SZ value was read into out. size (0: any length) bounds
// the value's GB18030 form with its terminating zero; a missing, other-typed
// or longer value gives the default text (FALSE). When size is 0 and the
// value cannot be found at all, out is left as it was.
BOOL ReadStringValue(HKEY key, const char* name, std::string& out, DWORD size,
                     const char* defaultText);
BOOL WriteStringValue(HKEY key, const char* name, const std::string& value);
// Under the local machine: the default value of subkey becomes the program's
// full path and its value "Path" the program's folder (no trailing "/").
void RegisterAppPath(const char* subkey);

namespace qlm {

// "Software\Quenra Systems\Quenra Lumivo Pro\3.0"
inline constexpr const char* kProductKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0";
// The product key that OpenProductKey and CreateProductKey use; start-up
// sets it, before any other thread runs.
const std::string& ProductKey();
void SetProductKey(const std::string& key);

// Stand-in for the preference flag "snap the cell to the image size" (bit
// 0x1000 of the preference flags) until the preferences store exists: the
// image prompt reads and writes it through these hooks. Without hooks a
// process-wide flag is used, clear at start.
using SnapPreferenceGet = bool (*)();
using SnapPreferenceSet = void (*)(bool);
void SetSnapPreferenceHooks(SnapPreferenceGet get, SnapPreferenceSet set);
bool SnapToImagePreference();
void SetSnapToImagePreference(bool on);

// Drive types of folders (the folder check refuses some).
enum class DriveType { Fixed, Remote, CdRom };
// The type for a file system's magic number (statfs f_type): network file
// systems are remote, CD and DVD file systems CD-ROMs, all else fixed.
DriveType DriveTypeOfFileSystem(long magic);

} // namespace qlm
