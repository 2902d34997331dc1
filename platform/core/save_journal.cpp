/*
 * Replaces a set of files by renames, leaving enough on disk for a set cut off halfway to be
 * completed later. ReplaceFileSet notes the folder in the registry store, has WriteJournal put a
 * locked journal in place, then renames the hidden files while KeepFormer holds links to the old
 * versions for an undo. Recovery runs the other way: FinishRecordedSaves takes folders from the
 * store, FinishInterruptedSaves looks for journals in one folder, and FinishJournal checks and
 * replays each. The two sides share the journal's text format, its lock and the record key, which
 * SetInterruptedSavesRecord must set before the store is used.
 */
#include "save_journal.h"

#include "fault_plan.h"
#include "registry.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlm {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Signal 0 delivers nothing and only tests the id. A process of another user fails with EPERM, not
// ESRCH, and so counts as running.
bool ProcessIsGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

int WriteAll(int fd, const void* data, size_t size, const char* name) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (const int refused = FaultCheck(FaultOp::kWrite, name)) return refused;
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes no bytes becomes EIO, since retrying it could loop forever.
        if (n <= 0) return n < 0 ? errno : EIO;
        p += n;
        size -= size_t(n);
    }
    return 0;
}

namespace {

constexpr std::string_view kJournalHeader = "qlm-journal 1";
constexpr std::string_view kJournalEnd = "end";
// FinishJournal leaves a larger file untouched, which also bounds the buffer it allocates.
constexpr off_t kMaxJournalBytes = 1 << 20;
constexpr const char* kRecordSubkey = "Interrupted Saves";

// Guards g_recordKey. Users copy the key out under the lock, so no registry call runs while it is
// held.
std::mutex g_recordLock;
std::string g_recordKey;

// A zero byte is refused because c_str() would cut the path short there.
bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string RealFolder(const std::string& folder) {
    char* real = realpath(folder.c_str(), nullptr);
    if (!real) return {};
    std::string out(real);
    std::free(real);
    return out;
}

// Syncs a folder's entries; 0 or the errno value. A file system that cannot
// sync folders has nothing to sync.
int SyncFolder(const std::string& folder) {
    if (const int refused = FaultCheck(FaultOp::kSync, folder.c_str())) return refused;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // EINVAL is how fsync reports a folder that cannot be synced. The result is taken before
    // close, which could change errno.
    const int error = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    close(fd);
    return error;
}

// Syncs the folders the set's targets lie in, the set's own last.
void SyncTargetFolders(const std::string& folder, const std::vector<JournalEntry>& entries) {
    std::set<std::string> folders;
    for (const JournalEntry& e : entries)
        if (e.target.find('/') != std::string::npos) folders.insert(FolderOf(folder + "/" + e.target));
    for (const std::string& f : folders) (void)SyncFolder(f);
    (void)SyncFolder(folder);
}

// Adds or removes the record of a journal in the user's store. The record
// only helps the start find the folder, so a store that refuses is passed over.
void RecordJournal(const std::string& journal, const std::string& folder, bool add) {
    std::string key;
    {
        std::lock_guard<std::mutex> guard(g_recordLock);
        key = g_recordKey;
    }
    if (key.empty()) return;
    // Callers may still need errno, and the registry calls can overwrite it.
    const int savedErrno = errno;
    HKEY handle = nullptr;
    if (add) {
        if (RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), &handle) == ERROR_SUCCESS)
            (void)RegWriteString(handle, journal.c_str(), folder);
    } else if (RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), &handle) == ERROR_SUCCESS) {
        (void)RegDeleteValue(handle, journal.c_str());
    }
    if (handle) RegCloseKey(handle);
    errno = savedErrno;
}

// Writes the journal whole under a hidden name, syncs it and renames it into
// place: the descriptor, which holds the journal's lock, or -1 with *error.
int WriteJournal(const std::string& folder, const std::string& journal,
                 const std::vector<JournalEntry>& entries, int* error) {
    // One entry gives "qlm-journal 1", then ".qlmsave.41.x", a tab and "images/a.gif", then "end",
    // each line closed by a newline. Names are not escaped, so one holding a tab or newline would
    // not read back.
    std::string text = std::string(kJournalHeader) + "\n";
    for (const JournalEntry& e : entries) text += e.temp + "\t" + e.target + "\n";
    text += std::string(kJournalEnd) + "\n";
    if ((*error = FaultCheck(FaultOp::kCreate, journal.c_str())) != 0) return -1;
    std::string name = folder + "/" + std::string(kSaveFilePrefix) + std::to_string(getpid()) + ".XXXXXX";
    // The lock is taken while the file still has its hidden name and stays with the descriptor
    // through the rename, so the journal does not appear under its final name unlocked.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    (void)flock(fd, LOCK_EX | LOCK_NB);
    *error = WriteAll(fd, text.data(), text.size(), name.c_str());
    if (*error == 0) *error = FaultCheck(FaultOp::kSync, name.c_str());
    if (*error == 0 && fsync(fd) != 0) *error = errno;
    if (*error == 0) *error = FaultCheck(FaultOp::kRename, name.c_str());
    if (*error == 0 && std::rename(name.c_str(), journal.c_str()) != 0) *error = errno;
    // The caller will report failure, so the journal must go; left behind, it would let a later
    // recovery roll the set forward.
    if (*error == 0 && (*error = SyncFolder(folder)) != 0) unlink(journal.c_str());
    if (*error == 0) return fd;
    close(fd);
    unlink(name.c_str());
    return -1;
}

// How a target stood before its rename, for putting it back.
struct Former {
    // The undo deletes a kAbsent target, renames the link back for kKept, and leaves kUnkept
    // alone, because something stood there that could not be linked and deleting the target would
    // leave nothing.
    enum { kAbsent, kKept, kUnkept } state = kAbsent;
    std::string path;
};

// Links the target's present version to a hidden name beside it.
Former KeepFormer(const std::string& target, unsigned* next) {
    // A link, unlike a rename, leaves the target in place under its own name until the new version
    // replaces it.
    Former former;
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) return former;
    former.state = Former::kUnkept;
    const std::string stem =
        FolderOf(target) + "/" + std::string(kSaveFilePrefix) + std::to_string(getpid()) + ".former";
    for (int tries = 0; tries < 100; ++tries) {
        // The counter runs on across the whole set, so process 41 tries ".former1" for the first
        // target and ".former2" for the next. A name already taken moves on to the next number;
        // other errors end the search.
        const std::string path = stem + std::to_string(++*next);
        if (link(target.c_str(), path.c_str()) == 0) {
            former = {Former::kKept, path};
            break;
        }
        if (errno != EEXIST) break;
    }
    return former;
}

// The journal's entries when it is whole and names only what its writer may
// rename: its own hidden files in the folder onto paths below it.
bool ReadJournal(const std::string& text, pid_t writer, const std::string& realFolder,
                 std::vector<JournalEntry>* entries) {
    // These views point into text, which must outlive them.
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) return false; // torn
        lines.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    if (lines.size() < 2 || lines.front() != kJournalHeader || lines.back() != kJournalEnd)
        return false;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        // The first tab splits the line. A second one stays in the target, where IsJournalTarget
        // refuses it.
        const size_t tab = lines[i].find('\t');
        if (tab == std::string_view::npos) return false;
        JournalEntry e{std::string(lines[i].substr(0, tab)), std::string(lines[i].substr(tab + 1))};
        // The closing dot keeps writer 4 from claiming ".qlmsave.41.x", and the size test below
        // refuses the bare prefix.
        const std::string own = std::string(kSaveFilePrefix) + std::to_string(writer) + ".";
        if (!IsPlainName(e.temp) || e.temp.rfind(own, 0) != 0 || e.temp.size() == own.size() ||
            !IsJournalTarget(e.target))
            return false;
        if (e.target.find('/') != std::string::npos) {
            // A link among the target's folders may lead out of the folder.
            const std::string real = RealFolder(FolderOf(realFolder + "/" + e.target));
            // The added slash keeps "/home/ab" from passing as a folder inside "/home/a".
            if (real.empty() || (real != realFolder && real.rfind(realFolder + "/", 0) != 0))
                return false;
        }
        entries->push_back(std::move(e));
    }
    return true;
}

// Finishes one journal when its writer is gone; a journal that is torn or
// names what it may not is dropped, leaving the old files.
void FinishJournal(const std::string& realFolder, const std::string& name, pid_t writer) {
    const std::string path = realFolder + "/" + name;
    // O_NOFOLLOW refuses a link in the journal's place, and O_NONBLOCK keeps the open from waiting
    // on a pipe.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // A journal bearing this process's own id may come from an earlier process whose number was
    // reused. A save under way in another thread is still protected, since flock conflicts between
    // separate opens even within one process.
    struct stat st {};
    // The writer holds the lock for as long as its journal is wanted.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes ||
        flock(fd, LOCK_EX | LOCK_NB) != 0 || !(writer == getpid() || ProcessIsGone(writer))) {
        close(fd);
        return;
    }
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    std::vector<JournalEntry> entries;
    if (got == text.size() && ReadJournal(text, writer, realFolder, &entries)) {
        // Replaying is repeatable: if this pass is cut off, the next one skips the hidden files
        // already renamed and does the rest.
        for (const JournalEntry& e : entries) {
            const std::string temp = realFolder + "/" + e.temp;
            struct stat tempSt {};
            // A hidden file already gone was renamed before the writer died.
            if (lstat(temp.c_str(), &tempSt) != 0 || !S_ISREG(tempSt.st_mode)) continue;
            (void)std::rename(temp.c_str(), (realFolder + "/" + e.target).c_str());
        }
        // The journal goes only after this, so a crash in between can still be rolled forward.
        SyncTargetFolders(realFolder, entries);
    }
    unlink(path.c_str());
    (void)SyncFolder(realFolder);
    close(fd);
    RecordJournal(path, realFolder, false);
}

} // namespace

bool IsJournalTarget(std::string_view relative) {
    if (relative.empty() || relative.size() > PATH_MAX || relative.find('\t') != std::string_view::npos ||
        relative.find('\n') != std::string_view::npos)
        return false;
    // The bound includes size() so that a trailing slash yields an empty last part: "images/" ends
    // a part at 6, starts the next at 7 and is refused. A leading slash gives an empty first part,
    // which rules out absolute paths.
    for (size_t start = 0; start <= relative.size();) {
        const size_t end = std::min(relative.find('/', start), relative.size());
        if (!IsPlainName(relative.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

pid_t HiddenFileWriter(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix) return 0;
    name.remove_prefix(prefix.size());
    const size_t end = std::min(name.find('.'), name.size());
    // Ten digits are enough for INT_MAX and cannot overflow the long long; 9999999999 gets through
    // here and fails the range test at the end.
    if (end == 0 || end > 10) return 0;
    long long pid = 0;
    for (char c : name.substr(0, end)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

bool ReplaceFileSet(const std::string& folder, const std::vector<JournalEntry>& entries) {
    const std::string journal = folder + "/" + std::string(kJournalPrefix) + std::to_string(getpid());
    std::vector<std::string> temps;
    for (const JournalEntry& e : entries) temps.push_back(folder + "/" + e.temp);
    // Recorded before the journal exists: a crash in between leaves a record without a journal,
    // which the next start drops, and not a journal that the start cannot find.
    RecordJournal(journal, folder, true);
    int error = 0;
    const int fd = WriteJournal(folder, journal, entries, &error);
    std::vector<Former> formers;
    unsigned next = 0;
    for (size_t i = 0; fd >= 0 && i < entries.size(); ++i) {
        const std::string target = folder + "/" + entries[i].target;
        // Pushed before the rename is tried, so formers also counts the entry that fails.
        formers.push_back(KeepFormer(target, &next));
        if ((error = FaultCheck(FaultOp::kRename, temps[i].c_str())) != 0) break;
        if (std::rename(temps[i].c_str(), target.c_str()) != 0) {
            error = errno;
            break;
        }
    }
    if (fd >= 0) {
        // Without the journal nothing finishes the set: on a failure the
        // renamed files go back after it.
        if (error == 0) SyncTargetFolders(folder, entries);
        unlink(journal.c_str());
        (void)SyncFolder(folder);
        // Closing releases the lock, so it comes after the unlink, when the journal can no longer
        // be opened by name.
        close(fd);
    }
    // If the third rename fails, formers holds 3 and renamed is 2: entries 1 and 0 are undone, and
    // hidden files from index 2 on are deleted.
    const size_t renamed = error == 0 ? entries.size() : formers.empty() ? 0 : formers.size() - 1;
    // Backwards, because a target listed twice has the first new version as its second former;
    // undoing in reverse ends with the oldest.
    for (size_t i = renamed; error != 0 && i-- > 0;) {
        const std::string target = folder + "/" + entries[i].target;
        if (formers[i].state == Former::kKept) (void)std::rename(formers[i].path.c_str(), target.c_str());
        else if (formers[i].state == Former::kAbsent) unlink(target.c_str());
    }
    for (const Former& f : formers)
        if (f.state == Former::kKept) unlink(f.path.c_str());
    for (size_t i = renamed; i < temps.size(); ++i) unlink(temps[i].c_str());
    RecordJournal(journal, folder, false);
    // Set last, as the cleanup calls above may have changed errno.
    errno = error;
    return error == 0;
}

void FinishInterruptedSaves(const std::string& folder) {
    const int savedErrno = errno;
    const std::string real = RealFolder(folder);
    DIR* dir = real.empty() ? nullptr : opendir(real.c_str());
    if (!dir) return;
    // Names are gathered first because finishing a journal renames and deletes entries in the
    // folder being read.
    std::vector<std::pair<std::string, pid_t>> journals;
    while (const dirent* entry = readdir(dir)) {
        const pid_t writer = HiddenFileWriter(entry->d_name, kJournalPrefix);
        // Rebuilding the name rejects ".qlmjournal.41.x" and ".qlmjournal.041", which also parse
        // as 41.
        if (writer != 0 && entry->d_name == std::string(kJournalPrefix) + std::to_string(writer))
            journals.emplace_back(entry->d_name, writer);
    }
    closedir(dir);
    for (const auto& [name, writer] : journals) FinishJournal(real, name, writer);
    errno = savedErrno;
}

void SetInterruptedSavesRecord(const std::string& productKey) {
    std::lock_guard<std::mutex> guard(g_recordLock);
    // An empty product key turns recording off.
    g_recordKey = productKey.empty() ? std::string() : productKey + "\\" + kRecordSubkey;
}

void FinishRecordedSaves() {
    std::string key;
    {
        std::lock_guard<std::mutex> guard(g_recordLock);
        key = g_recordKey;
    }
    HKEY handle = nullptr;
    if (key.empty() || RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), &handle) != ERROR_SUCCESS) return;
    // Read in full before anything is finished: deleting value 0 would move value 1 into its
    // place, and the index would step over it.
    std::vector<std::pair<std::string, std::string>> records; // journal, folder
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD type = 0;
        std::vector<BYTE> data;
        if (RegEnumValue(handle, i, &name, &type, &data) != ERROR_SUCCESS) break;
        std::string folder(data.begin(), data.end());
        // A value of another type is treated as having no folder, so its record is dropped below.
        if (type != REG_SZ) folder.clear();
        while (!folder.empty() && folder.back() == '\0') folder.pop_back();
        records.emplace_back(std::move(name), std::move(folder));
    }
    for (const auto& [journal, folder] : records) {
        if (!folder.empty() && folder[0] == '/') FinishInterruptedSaves(folder);
        struct stat st {};
        // FinishJournal removes records by the resolved path, while the writer may have spelled
        // the folder differently, so leftovers are dropped here. A journal that still exists,
        // perhaps locked by a live writer, keeps its record, as does one whose lstat fails for
        // another reason than ENOENT.
        if (folder.empty() || folder[0] != '/' || (lstat(journal.c_str(), &st) != 0 && errno == ENOENT))
            (void)RegDeleteValue(handle, journal.c_str());
    }
    RegCloseKey(handle);
}

} // namespace qlm
