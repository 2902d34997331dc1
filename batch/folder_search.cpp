/*
 * Makes extension patterns from the library's format list and collects the matching paths below a
 * folder. SearchImageFiles cuts a pattern into three-letter entries and drives one Search, which
 * takes a folder's own files before going down into its sub-folders. The paths of a folder come
 * grouped by entry and, within an entry, by name. A stop or a drive that is not ready ends the
 * whole search, while other listing errors only skip that folder. Matches are appended to the
 * caller's vector, which is not cleared first.
 */
#include "folder_search.h"

#include "codepage.h"
#include "global_memory.h"
#include "q32file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <new>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace qlm {

namespace {

// When set, this is asked before each listing, and a non-zero errno from it stands in for the real
// one. It is shared by all searches in the process.
FolderListingFault g_fault;

struct Name {
    std::string name;
    bool folder = false;
};

// Folds ASCII letters only, whatever the locale, so bytes of multi-byte characters stay as they
// are.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The folder's names in name order; an errno on failure.
int ListFolder(const std::string& folder, std::vector<Name>* names) {
    names->clear();
    if (g_fault) {
        if (const int error = g_fault(folder)) return error;
    }
    DIR* dir = ::opendir(folder.c_str());
    // Falls back to EIO so that a failed open can never return 0, which means success.
    if (!dir) return errno ? errno : EIO;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        Name name{entry->d_name};
        struct stat info{};
        // The folder must end in "/", as the name is appended directly. stat follows links, so a
        // link to a directory counts as a folder.
        name.folder = ::stat((folder + name.name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        names->push_back(std::move(name));
    }
    const int error = errno;
    ::closedir(dir);
    if (error) return error;
    std::sort(names->begin(), names->end(),
              [](const Name& a, const Name& b) { return a.name < b.name; });
    return 0;
}

// The listing errors that mean the drive or medium is not there.
bool IsNotReady(int error) { return error == EIO || error == ENOMEDIUM || error == ENXIO; }

// The entry must be in lower case already. Longer extensions match by their first three letters:
// "a.TIFF" matches "tif", and "a.jpeg" matches "jpe" but not "jpg". With three-letter entries, two
// different ones cannot match the same name.
bool MatchesEntry(const std::string& name, const std::string& entry) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string extension = Lower(name.substr(dot + 1));
    if (extension == entry) return true;
    return entry.size() == 3 && extension.size() > 3 && extension.compare(0, 3, entry) == 0;
}

class Search {
public:
    Search(std::vector<std::string> entries, IFolderSearchProgress* progress,
           std::vector<std::string>* found)
        : m_entries(std::move(entries)), m_progress(progress), m_found(found) {}

    // Marks the folder as searched; false when it was already.
    bool Visit(const std::string& folder) {
        struct stat info{};
        if (::stat(folder.c_str(), &info) != 0) return true;
        // Device and inode identify the directory itself, so a second path to it through a link is
        // recognised.
        return m_visited.insert({info.st_dev, info.st_ino}).second;
    }

    int Folder(const std::string& folder) {
        if (m_progress) m_progress->BeginFolder(folder);
        const int result = FolderFiles(folder);
        if (m_progress) m_progress->EndFolder();
        return result;
    }

    int SubFolders(const std::string& folder) {
        std::vector<Name> names;
        const int error = ListFolder(folder, &names);
        // A sub-folder that cannot be listed counts as empty, so the search goes on with its
        // neighbours.
        if (error) return IsNotReady(error) ? kSearchNotReady : kSearchNothing;
        int result = kSearchNothing;
        for (const Name& name : names) {
            if (!name.folder || name.name == "." || name.name == "..") continue;
            const std::string sub = folder + name.name + "/";
            // Without this check a link to a parent folder would send the recursion round in
            // circles.
            if (!Visit(sub)) continue;
            // A find is remembered while the loop goes on; a stop or a drive not ready returns at
            // once through all levels.
            int own = Folder(sub);
            if (own == kSearchFound) result = kSearchFound;
            else if (own != kSearchNothing) return own;
            own = SubFolders(sub);
            if (own == kSearchFound) result = kSearchFound;
            else if (own != kSearchNothing) return own;
        }
        return result;
    }

private:
    int FolderFiles(const std::string& folder) {
        int result = kSearchNothing;
        for (const std::string& entry : m_entries) {
            std::vector<Name> names;
            const int error = ListFolder(folder, &names);
            if (error) {
                if (IsNotReady(error)) return kSearchNotReady;
                continue;
            }
            for (const Name& name : names) {
                if (!MatchesEntry(name.name, entry)) continue;
                // The step comes before the folder test, so a folder named like an image also
                // counts as one and gives a chance to stop.
                if (m_progress && m_progress->Step()) return kSearchStopped;
                if (name.folder) continue;
                const std::string path = folder + name.name;
                // "|" separates the entries of the hand-over list.
                if (path.find('|') != std::string::npos) continue;
                m_found->push_back(path);
                result = kSearchFound;
            }
        }
        return result;
    }

    std::vector<std::string> m_entries;
    IFolderSearchProgress* m_progress;
    std::vector<std::string>* m_found;
    std::set<std::pair<dev_t, ino_t>> m_visited;
};

} // namespace

std::vector<ImageFormatEntry> ImageFormatList() {
    std::vector<ImageFormatEntry> formats;
    const int count = qfFileGetFileFmtNum();
    // Formats are numbered from 1. One without an info block is left out, so the list can be
    // shorter than the count.
    for (int i = 1; i <= count; ++i) {
        const HGLOBAL block = qfFileGetFormatInfo(i);
        if (!block) continue;
        if (const auto* info = static_cast<const char*>(GlobalLock(block))) {
            ImageFormatEntry entry;
            // The bound of three holds even if the field has no ending zero within those bytes.
            entry.extension.assign(info + fioinfo::kExtension,
                                   strnlen(info + fioinfo::kExtension, 3));
            entry.description = Gb18030ToUtf8(std::string_view(
                info + fioinfo::kDescription,
                strnlen(info + fioinfo::kDescription, fioinfo::kDescriptionBytes)));
            formats.push_back(std::move(entry));
            GlobalUnlock(block);
        }
        GlobalFree(block);
    }
    return formats;
}

std::string AllSupportedPattern() {
    std::string pattern;
    for (const ImageFormatEntry& format : ImageFormatList()) {
        if (format.extension.empty()) continue;
        pattern += format.extension + "|";
        // The second spelling is also three letters and a "|", which keeps the four-character
        // rhythm the search relies on: "JPG|JPE|".
        if (format.extension == "JPG") pattern += "JPE|";
        else if (format.extension == "BMP") pattern += "RLE|";
    }
    return pattern;
}

// Falling back to all formats also clears kBatchPatternOnly in the caller's values, so an empty
// own pattern does not stay marked as in use.
std::string BatchSearchPattern(BatchValues& values) {
    if ((values.flag & kBatchPatternOnly) && !values.searchPattern.empty())
        return Lower(values.searchPattern);
    values.flag &= ~kBatchPatternOnly;
    return Lower(AllSupportedPattern());
}

int SearchImageFiles(const std::string& folder, const std::string& pattern, bool subFolders,
                     IFolderSearchProgress* progress, std::vector<std::string>* found) {
    try {
        // "jpg|bmp" gives "jpg" at 0 and "bmp" at 4, so the last "|" may be absent. An entry of
        // another length would shift all those after it.
        std::vector<std::string> entries;
        // The pattern is read four characters at a time: three and a "|".
        for (std::size_t i = 0; i + 3 <= pattern.size(); i += 4)
            entries.push_back(Lower(pattern.substr(i, 3)));
        if (entries.empty()) return kSearchNothing;
        const std::string start = folder.empty() || folder.back() == '/' ? folder : folder + "/";
        Search search(std::move(entries), progress, found);
        // Marks the start folder so that a link further down cannot lead to searching it twice.
        search.Visit(start);
        int result = search.Folder(start);
        if (subFolders && (result == kSearchFound || result == kSearchNothing)) {
            // Nothing found below must not overwrite a find in the start folder itself.
            const int below = search.SubFolders(start);
            if (below != kSearchNothing) result = below;
        }
        return result;
    } catch (const std::bad_alloc&) {
        // Paths added before memory ran out stay in the caller's vector.
        return kSearchNoMemory;
    }
}

void SetFolderListingFault(FolderListingFault fault) { g_fault = std::move(fault); }

} // namespace qlm
