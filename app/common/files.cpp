/*
 * Builds and takes apart path strings, checks and copies files, runs the file prompts, and reads
 * and writes registry values. Splitting names works on text alone, while the folder check, the
 * copy and the temporary names ask the file system. The registry calls join a subkey to one of two
 * product keys, the fixed one or the process-wide one, and hand the opened handle to the caller to
 * close. The process-wide key and the snap preference are plain shared state without a lock, so
 * they are to be set before other threads use them. Failures come back as FALSE, null, nullopt or
 * an empty string.
 */
#include "files.h"

#include "atomic_file_writer.h"
#include "codepage.h"
#include "message.h"
#include "process.h"
#include "prompt_service.h"
#include "q32comm.h"
#include "q32file.h"
#include "temp_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr UINT kMsgNotAFolder = 20081;
constexpr UINT kMsgNetworkFolder = 20082;
constexpr UINT kMsgRemovableFolder = 20083;
constexpr UINT kMsgReadOnlyFolder = 20084;

// Flags of the image prompts' record.
constexpr DWORD kImageSaveFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLEHOOK |
                                  OFN_PATHMUSTEXIST | OFN_NONETWORKBUTTON | OFN_LONGNAMES;
constexpr DWORD kImageOpenFlags = OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_PATHMUSTEXIST |
                                  OFN_FILEMUSTEXIST | OFN_NONETWORKBUTTON | OFN_LONGNAMES;
// Pins both flag words at compile time, so a changed OFN constant or a dropped flag stops the
// build instead of quietly altering what the dialogs receive.
static_assert(kImageSaveFlags == 0x00220826 && kImageOpenFlags == 0x00221824);

HKEY HiveKey(BOOL hive) { return hive ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// A null or empty subkey names the base key itself; DeleteProductSubkey relies on this to open the
// product key with nullptr.
std::string KeyPath(const std::string& base, const char* subkey) {
    if (!subkey || !*subkey) return base;
    return base + "\\" + subkey;
}

// Opens an existing key only. Any error code becomes null, so callers can't tell a missing key
// from a refused one.
HKEY OpenKey(BOOL hive, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HiveKey(hive), path.c_str(), &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

HKEY CreateKey(BOOL hive, const std::string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HiveKey(hive), path.c_str(), &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

// Offset of the name's last "." or npos when the name has no extension (a
// "." that starts the name, as in ".profile", is not one).
size_t ExtensionDot(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // One test covers two cases. In "/a.b/c" the dot at 2 lies before the name's start at 5, so it
    // belongs to the folder; in "/x/.profile" the dot at 3 is the name's start itself.
    if (dot == std::string::npos || dot <= nameStart) return std::string::npos;
    return dot;
}

// Changes only the 26 ASCII capitals and ignores the locale, so the bytes of multi-byte UTF-8
// characters pass through unchanged.
std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return text;
}

// Id 0 and an id without a string both give "", so the prompts below need no null test.
std::string OwnString(UINT id) {
    const char* s = id ? qlm::LoadOwnString(id) : nullptr;
    return s ? s : "";
}

std::string CurrentFolder() {
    // With a null buffer getcwd allocates the result with malloc, which is why the deleter is
    // free. A failure, such as a removed current directory, gives "".
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? cwd.get() : "";
}

// Creates and removes a file in the folder: the folder takes new files.
bool FolderTakesFiles(const std::string& folder) {
    std::string tmpl = folder;
    qfdAddSlash(tmpl);
    tmpl += "nigXXXXXX.tmp";
    // The 4 is the length of ".tmp", the part after the X's that mkostemps must leave alone. The
    // call creates the file exclusively, so an existing file is never opened or overwritten by
    // this test.
    const int fd = mkostemps(tmpl.data(), 4, O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    unlink(tmpl.c_str());
    return true;
}

// The result is FALSE whichever way the message goes, so CheckFolderUsable can report and return
// in one statement.
BOOL FolderRefused(HWND owner, const std::string& folder, UINT message, BOOL showBox) {
    if (showBox) ShowMessageBox(owner, message, 0, 0, 0, 0, 0, FALSE, folder);
    else ReportError(message, 0, 0, 0, folder);
    return FALSE;
}

// Owns one descriptor and closes it on every way out of the copy function. Copying is deleted
// because two owners would close the same number twice, perhaps after it had been given to another
// file. A negative value from a failed open is held but not closed.
struct FileDescriptor {
    explicit FileDescriptor(int f) : fd(f) {}
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

// Being a local static, the string is built on first use, so it is ready even for a caller that
// runs during static initialisation.
std::string& ProductKeyStore() {
    static std::string key = qlm::kProductKey;
    return key;
}

bool DefaultSnapPreference = false;
qlm::SnapPreferenceGet SnapGet = nullptr;
qlm::SnapPreferenceSet SnapSet = nullptr;

} // namespace

// Files and paths ----------------------------------------------------------

std::string MakeTempFileName(const char* extension) {
    // Without a temporary folder there is no name to offer, and "" is returned before anything is
    // tried.
    std::string folder = qlm::ProcessTempDir();
    if (folder.empty()) return {};
    qfdAddSlash(folder);
    const std::string ext = extension && *extension ? extension : "tmp";
    for (unsigned i = 0; i < 150; ++i) {
        // The clock is read anew on each try and i is added to it, so the candidates still move on
        // when several tries fall in the same millisecond.
        const auto tick = std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
        // The remainder is at most 999999, which is f423f in hex, so six digits always suffice. A
        // value of 255 gives "qv0000ff."; with its zero that is ten bytes, within the buffer of
        // 16.
        const unsigned long n = (tick + i) % 1000000UL;
        char name[16];
        std::snprintf(name, sizeof name, "qv%06lx.", n);
        std::string candidate = folder + name + ext;
        if (!FileExists(candidate)) return candidate;
    }
    return {};
}

BOOL FileExists(const std::string& path, DWORD* size) {
    if (path.empty()) return FALSE;
    struct stat st {};
    // stat follows links and fails on a dangling one; lstat then finds the link itself. Without
    // the second call MakeTempFileName could offer a name that is already taken by such a link.
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) return FALSE;
    // The size wraps at 4 GiB: a file of 4294967306 bytes reports 10.
    if (size) *size = DWORD(std::uint64_t(st.st_size) & 0xFFFFFFFFu);
    return TRUE;
}

BOOL CheckFolderUsable(HWND owner, const std::string& folder, BOOL allowNetwork,
                       BOOL allowRemovable, BOOL noWriteTest, BOOL showBox) {
    // Never changes the current directory (it is process-wide): a folder
    // that could not become it is one that is no folder or cannot be searched.
    struct stat st {};
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        access(folder.c_str(), X_OK) != 0)
        return FolderRefused(owner, folder, kMsgNotAFolder, showBox);
    // With both drive types allowed and no write test there is nothing left to check, so statfs is
    // not called. ResolveRelativePath comes this way.
    if (allowNetwork && allowRemovable && noWriteTest) return TRUE;

    struct statfs fs {};
    // When statfs fails the type counts as fixed, so a folder is never refused for a type that
    // could not be found out.
    const qlm::DriveType type = statfs(folder.c_str(), &fs) == 0
                                    ? qlm::DriveTypeOfFileSystem(long(fs.f_type))
                                    : qlm::DriveType::Fixed;
    if (!allowNetwork && type == qlm::DriveType::Remote)
        return FolderRefused(owner, folder, kMsgNetworkFolder, showBox);
    if (!allowRemovable && type == qlm::DriveType::CdRom)
        return FolderRefused(owner, folder, kMsgRemovableFolder, showBox);
    if (noWriteTest) return TRUE;
    // The write test comes last because it touches the disk: a folder refused for its drive type
    // never gets a test file.
    if (!FolderTakesFiles(folder)) return FolderRefused(owner, folder, kMsgReadOnlyFolder, showBox);
    return TRUE;
}

std::string ReplaceFileExtension(const std::string& path, const std::string& extension,
                                 BOOL deleteFirst) {
    if (deleteFirst && qlm::IsInsideTempRoot(path)) {
        // The path may come from outside input: only our own temporary files
        // are ever deleted here, and never a folder.
        struct stat st {};
        // lstat looks at the name itself, so a link to a folder is removed as a link and its
        // target stays. The result of unlink is ignored, and the new name is returned either way.
        if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
    }
    const size_t dot = ExtensionDot(path);
    // The extension is given without its dot. With "png", "/t/a.bmp" becomes "/t/a.png", while
    // "/t/.rc" has no extension by ExtensionDot's rule and becomes "/t/.rc.png".
    std::string result = dot == std::string::npos ? path : path.substr(0, dot);
    if (!extension.empty()) result += "." + extension;
    return result;
}

std::string GetFileNamePart(const std::string& path) {
    // A path that ends in "/" has an empty name part: "/a/b/" gives "".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GetFileTitlePart(const std::string& path) {
    const std::string name = GetFileNamePart(path);
    const size_t dot = name.rfind('.');
    // Only the last extension goes, so "a.tar.gz" gives "a.tar". A dot at 0 is kept, since cutting
    // there would leave an empty title.
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string GetFolderPart(const std::string& path, BOOL noTrailingSlash) {
    std::string folder;
    qfdSplitPathname(path, nullptr, &folder);
    if (noTrailingSlash) qfdDelSlash(folder);
    return folder;
}

std::string GetFileExtension(const std::string& path) {
    const size_t dot = ExtensionDot(path);
    // A name that ends in its dot, such as "a.", also gives "", so the result does not tell it
    // from a name without a dot.
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string MakePath(const std::string& folder, const std::string& name, const char* extension) {
    std::string path = folder;
    qfdAddSlash(path);
    path += name;
    if (extension && *extension) path += std::string(".") + extension;
    return path;
}

std::string ResolveRelativePath(const std::string& path, const std::string& base) {
    std::string folder = base.empty() ? qlm::CurrentProgramFolder() : base;
    // This return stands before the trailing "/" is taken off, because an empty path must give the
    // base exactly as it came in.
    if (path.empty()) return folder;
    // The root is kept as "" while components are taken off, and given back
    // as "/" when nothing follows it.
    const bool absolute = !folder.empty() && folder[0] == '/';
    // For the base "/" this leaves "", which is why absolute is worked out one step earlier.
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    const auto orRoot = [absolute](const std::string& f) {
        return f.empty() && absolute ? std::string("/") : f;
    };
    // With no "/" left the folder stays as it is. "/a" becomes "", and further drops change
    // nothing, so too many "../" against an absolute base stop at the root.
    const auto dropComponent = [](std::string& f) {
        const size_t slash = f.rfind('/');
        if (slash != std::string::npos) f.erase(slash);
    };

    if (path[0] == '/') return path;
    if (path == "." || path == "./") return orRoot(folder);
    if (path == ".." || path == "../") {
        dropComponent(folder);
        return orRoot(folder);
    }
    // substr(1) keeps the "/" of "./", which serves as the joint: "./img" against "/a/b" gives
    // "/a/b/img", and against the root "/img".
    if (path.rfind("./", 0) == 0) return folder + path.substr(1);
    if (path.rfind("../", 0) == 0) {
        std::string rest = path;
        // Only leading "../" parts are resolved; one further along, as in "../a/../b", stays in
        // the result as text.
        while (rest.rfind("../", 0) == 0) {
            rest.erase(0, 3);
            dropComponent(folder);
        }
        return folder + "/" + rest;
    }
    // The base plays no part here. The flags reduce the check to an existing folder that can be
    // entered, and a failure is recorded without a message box.
    return CheckFolderUsable(nullptr, path, TRUE, TRUE, TRUE, FALSE) ? path : std::string();
}

BOOL CopyFileClearReadOnly(const std::string& source, const std::string& target,
                           BOOL failIfExists, BOOL clearReadOnly) {
    const FileDescriptor file(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    const int in = file.fd;
    if (in < 0) return FALSE;
    struct stat st {};
    // Folders, devices and pipes are refused. fstat asks about the descriptor already open, so the
    // file tested is the very file read below.
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
    struct stat existing {};
    // Tested before the writer is opened, so a refused copy writes nothing. lstat makes a dangling
    // link count as an existing target.
    if (failIfExists && lstat(target.c_str(), &existing) == 0) return FALSE;

    // The copy is the user's file, not a twin of the source: it takes the mode
    // of the file it replaces or of a new file (sources are often private
    // temporary files). Only a read-only source makes a read-only copy.
    qlm::AtomicFileWriter out;
    if (!out.Open(target)) return FALSE;
    struct stat made {};
    // The mask 0555 takes away the three write bits, so a mode of 0644 becomes 0444. The mode is
    // set through the descriptor, which was opened earlier and can still be written afterwards.
    if (!clearReadOnly && !(st.st_mode & S_IWUSR) &&
        (fstat(out.Descriptor(), &made) != 0 ||
         fchmod(out.Descriptor(), made.st_mode & 0555) != 0))
        return FALSE;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        // A read interrupted by a signal has moved no data and is simply tried again; any other
        // error ends the copy before the commit.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FALSE;
        if (n == 0) break;
        if (!out.Write(buffer.data(), size_t(n))) return FALSE;
    }
    return out.Commit(!failIfExists) ? TRUE : FALSE;
}

std::string PromptFileName(HWND owner, UINT filterId, UINT titleId,
                           const char* defaultExtension, BOOL save) {
    qlm::FileDialogRequest request;
    request.owner = owner;
    request.save = save != 0;
    request.title = OwnString(titleId);
    request.filters = qlm::ParseFilterList(OwnString(filterId));
    request.defaultExtension = defaultExtension ? defaultExtension : "";
    request.overwritePrompt = true;
    request.pathMustExist = true;
    // A save prompt must accept a new name.
    request.fileMustExist = !save;
    std::string chosen = qlm::PromptService().FileDialog(request);
    // Only a name to be saved gets a lower-case extension: "Photo.JPG" becomes "Photo.jpg". A name
    // to be opened must keep its case, because file names here are case-sensitive and the file
    // would not be found.
    if (save && !chosen.empty()) {
        const size_t dot = ExtensionDot(chosen);
        if (dot != std::string::npos)
            chosen = chosen.substr(0, dot) + LowerAscii(chosen.substr(dot));
    }
    return chosen;
}

// The pointer works both ways: at the start the hook writes the preference into it, and on a click
// it reads the new state from it. The result is 1 for the events handled here and 0 for others.
int ImageOpenDialogHook(HWND, UINT event, BOOL* checked) {
    if (!checked) return 0;
    if (event == kQfHookInit) {
        *checked = qlm::SnapToImagePreference() ? TRUE : FALSE;
        return 1;
    }
    if (event == kQfHookClicked) {
        qlm::SetSnapToImagePreference(*checked != 0);
        return 1;
    }
    return 0;
}

std::string PromptImageFileName(HWND owner, UINT filterId, UINT titleId, BOOL save,
                                BOOL withOptions) {
    // The filter list with every "|" a NUL, and a NUL pair at its end.
    std::string filter = OwnString(filterId);
    std::replace(filter.begin(), filter.end(), '|', '\0');
    // "A|*.a" becomes "A", NUL, "*.a" and two NULs. The list ends at the pair, so it must be added
    // after the separators are replaced.
    filter.append(2, '\0');
    const std::string title = OwnString(titleId);
    const std::string folder = CurrentFolder();
    // The file buffer holds any path of this system, not only 260 bytes.
    std::vector<char> file(PATH_MAX + 1, '\0');
    QfImageDialogRecord record;
    record.owner = owner;
    // A length of 2 means the text was empty and only the added NULs are there, so no filter is
    // passed. The record holds bare pointers into filter, title, folder and file, which must stay
    // unchanged and alive until the dialog call returns.
    record.filter = filter.size() > 2 ? filter.c_str() : nullptr;
    record.file = file.data();
    record.fileSize = DWORD(file.size());
    record.initialFolder = folder.c_str();
    record.title = title.empty() ? nullptr : title.c_str();
    record.flags = save ? kImageSaveFlags : kImageOpenFlags;
    if (withOptions) {
        record.templateId = kQfSnapTemplateId;
        record.hook = ImageOpenDialogHook;
    }
    const BOOL chosen = save ? q32FileGetSaveFileName(&record) : q32FileGetOpenFileName(&record);
    // The buffer is taken up to its first NUL, so the unused rest of it does not get into the
    // name.
    return chosen ? std::string(file.data()) : std::string();
}

std::optional<std::string> GetListItem(std::string_view list, int index, char separator) {
    size_t pos = 0;
    // Each round steps over one separator. For "a|b" and index 2 the first round sets pos to 2,
    // the second finds no separator, and the result is nullopt. An index of 0 or below skips the
    // loop and gives the first item.
    for (int i = 0; i < index; ++i) {
        const size_t sep = list.find(separator, pos);
        if (sep == std::string_view::npos) return std::nullopt;
        pos = sep + 1;
    }
    const size_t end = list.find(separator, pos);
    // Without a further separator the length is npos, which takes the rest of the list. pos is
    // never beyond the list's length, so substr does not throw.
    return std::string(list.substr(pos, end == std::string_view::npos ? end : end - pos));
}

// Registry -----------------------------------------------------------------

HKEY OpenProductKey(const char* subkey, BOOL hive) {
    // Reads the process-wide key at each call, so a later SetProductKey affects the next open but
    // no handle already given out.
    return OpenKey(hive, KeyPath(qlm::ProductKey(), subkey));
}

HKEY CreateProductKey(const char* subkey, BOOL hive) {
    return CreateKey(hive, KeyPath(qlm::ProductKey(), subkey));
}

// The parameters stand in the opposite order to OpenProductKey: hive first, then subkey.
HKEY RegOpenProductKey(BOOL hive, const char* subkey) {
    return OpenKey(hive, KeyPath(qlm::kProductKey, subkey));
}

HKEY RegCreateProductKey(BOOL hive, const char* subkey) {
    return CreateKey(hive, KeyPath(qlm::kProductKey, subkey));
}

BOOL DeleteProductSubkey(const char* subkey, BOOL hive) {
    // An empty name would name the product key itself.
    if (!subkey || !*subkey) return FALSE;
    HKEY product = OpenProductKey(nullptr, hive);
    if (!product) return FALSE;
    // The outcome is kept in a variable so that the product key is closed after success and
    // failure alike.
    const bool deleted = RegDeleteKey(product, subkey) == ERROR_SUCCESS;
    RegCloseKey(product);
    return deleted ? TRUE : FALSE;
}

BOOL ReadBinaryValue(HKEY key, const char* name, void* buffer, DWORD size) {
    if (!key || !buffer) return FALSE;
    DWORD type = REG_NONE;
    DWORD got = size;
    if (RegQueryValueEx(key, name, &type, static_cast<BYTE*>(buffer), &got) != ERROR_SUCCESS)
        return FALSE;
    // got comes in as the buffer's size and goes out as the value's. A stored value of 12 bytes
    // read with size 16 leaves 12 in got and is refused, although the buffer has been written to.
    return type == REG_BINARY && got == size ? TRUE : FALSE;
}

BOOL WriteBinaryValue(HKEY key, const char* name, const void* data, DWORD size) {
    // Null data is accepted with size 0, which stores an empty value.
    if (!key || (!data && size)) return FALSE;
    return RegSetValueEx(key, name, REG_BINARY, static_cast<const BYTE*>(data), size) ==
                   ERROR_SUCCESS
               ? TRUE
               : FALSE;
}

BOOL ReadStringValue(HKEY key, const char* name, std::string& out, DWORD size,
                     const char* defaultText) {
    DWORD type = REG_NONE;
    DWORD need = 0;
    // This first query passes no buffer and only learns the type and the length. A null key counts
    // as not found.
    const bool found = key && RegQueryValueEx(key, name, &type, nullptr, &need) == ERROR_SUCCESS;
    // Leaving out alone here lets a caller put its own default there first. A value that exists
    // with another type does not come this way and gets the default text.
    if (size == 0 && !found) return FALSE;

    const auto useDefault = [&] {
        out = defaultText ? defaultText : "";
        return FALSE;
    };
    if (!found || type != REG_SZ) return useDefault();
    std::vector<BYTE> buffer(size_t(need) + 1, 0);
    DWORD got = need;
    // The type is tested again because another process may replace the value between the two
    // queries.
    if (RegQueryValueEx(key, name, &type, buffer.data(), &got) != ERROR_SUCCESS || type != REG_SZ)
        return useDefault();
    // The buffer has one byte more than needed, so index need is still inside it. This zero ends
    // the text even when the value was stored without one.
    buffer[std::min<size_t>(got, need)] = 0;
    // The text ends at its first zero. Two common Han characters take six bytes here but four in
    // GB18030, so a size of 5 still accepts them: 4 + 1 is not above 5.
    std::string text(reinterpret_cast<const char*>(buffer.data()));
    // The caller's limit is on the stored text's GB18030 form with its zero,
    // so whatever fits there also fits a byte-exact record of that size.
    if (size != 0 && qlm::Gb18030Length(text) + 1 > size) return useDefault();
    out = std::move(text);
    return TRUE;
}

BOOL WriteStringValue(HKEY key, const char* name, const std::string& value) {
    if (!key) return FALSE;
    // The length includes the terminating zero, so even an empty string stores one byte.
    return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         DWORD(value.size() + 1)) == ERROR_SUCCESS
               ? TRUE
               : FALSE;
}

void RegisterAppPath(const char* subkey) {
    if (!subkey || !*subkey) return;
    HKEY key = nullptr;
    // The subkey is taken from the root of the local machine's hive, not from the product key.
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, subkey, &key) != ERROR_SUCCESS) return;
    // A null name addresses the key's default value.
    WriteStringValue(key, nullptr, qlm::CurrentProgramPath());
    WriteStringValue(key, "Path", qlm::CurrentProgramFolder());
    RegCloseKey(key);
}

namespace qlm {

const std::string& ProductKey() { return ProductKeyStore(); }

// Changes the one stored string, so references returned earlier by ProductKey show the new text
// too.
void SetProductKey(const std::string& key) { ProductKeyStore() = key; }

// Each hook is tested separately, so set both or clear both; with only one set, reads and writes
// would go to different places.
void SetSnapPreferenceHooks(SnapPreferenceGet get, SnapPreferenceSet set) {
    SnapGet = get;
    SnapSet = set;
}

bool SnapToImagePreference() { return SnapGet ? SnapGet() : DefaultSnapPreference; }

void SetSnapToImagePreference(bool on) {
    if (SnapSet) SnapSet(on);
    else DefaultSnapPreference = on;
}

DriveType DriveTypeOfFileSystem(long magic) {
    // The cast keeps the low 32 bits, so 0xFF534D42 still matches when a signed 32-bit field
    // delivers it as a negative number.
    switch (std::uint32_t(magic)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x5346414F: // AFS
    case 0x6B414653: // kAFS
    case 0x73757245: // Coda
    case 0x564C:     // NCP
    case 0x00C36400: // Ceph
        return DriveType::Remote;
    case 0x9660:     // ISO 9660
    case 0x15013346: // UDF
        return DriveType::CdRom;
    default:
        return DriveType::Fixed;
    }
}

} // namespace qlm
