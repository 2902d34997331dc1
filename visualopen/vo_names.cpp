/*
 * Turns typed file names and quoted name lists into separate names, patterns and full paths.
 * SplitNames is the shared list parser: SplitQuotedNames writes its names back over the caller's
 * text, and FillResultBuffer packs them into a separate buffer, both as NUL-terminated names with
 * one more NUL at the end. ResolveName asks the disk what a single name stands for, while the
 * pattern functions look at the text alone. Nothing is kept between calls, so the same name can
 * resolve differently once the disk changes.
 */
#include "vo_names.h"

#include "codepage.h"
#include "q32comm.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

namespace qlm::vo {

namespace {

namespace fs = std::filesystem;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// The error_code overload makes a path that cannot be examined count as "not a folder" instead of
// throwing.
bool IsFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// Anything that exists and is not a folder counts, so a device or a socket is a file here too.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// A folder typed relative to the current folder, made absolute and without
// "." and ".." steps or a trailing "/" (the root stays "/").
std::string FullFolder(const std::string& folder, const std::string& currentFolder) {
    fs::path path(folder);
    if (path.is_relative()) path = fs::path(currentFolder.empty() ? "/" : currentFolder) / path;
    // lexically_normal works on the text alone and does not follow symbolic links. It can leave a
    // trailing "/", as "/a/b/.." becomes "/a/", which the loop then removes.
    std::string full = path.lexically_normal().string();
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    return full;
}

// The test for a final "/" keeps the root from giving "//name"; an empty folder gives the name
// alone.
std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

// Blanks separate names only outside quotes, so "a b" in quotes followed by c gives the two names
// a b and c. A quote opening in the middle of a word does not end that word.
std::vector<std::string> SplitNames(const std::string& text) {
    std::string whole = text;
    qfdRemoveBlanks(whole);
    std::vector<std::string> names;
    std::string current;
    bool collected = false;
    // Drops empty names, names over kMaxName and repeats; a repeated name keeps its first
    // position.
    auto endName = [&] {
        qfdRemoveBlanks(current);
        if (!current.empty() && Gb18030Length(current) <= kMaxName &&
            std::find(names.begin(), names.end(), current) == names.end())
            names.push_back(current);
        current.clear();
        collected = false;
    };
    bool quoted = false;
    for (char c : whole) {
        if (c == '"') {
            if (quoted) endName();
            quoted = !quoted;
        } else if (IsBlank(c) && !quoted) {
            if (collected) endName();
        } else {
            current += c;
            collected = true;
        }
    }
    // Takes the last unquoted name, and also the tail of a list whose closing quote is absent.
    if (collected) endName();
    return names;
}

// The list can be one byte longer than the text: a b takes 4 bytes with its NUL, but a, NUL, b,
// NUL, NUL takes 5. The caller's buffer needs that extra byte.
int SplitQuotedNames(char* text) {
    if (!text) return 0;
    try {
        // All names are copied out before the text is overwritten, so running out of memory here
        // returns 0 with the text unchanged.
        const std::vector<std::string> names = SplitNames(text);
        char* out = text;
        for (const std::string& name : names) {
            std::memcpy(out, name.c_str(), name.size() + 1);
            out += name.size() + 1;
        }
        *out = '\0';
        // An empty list is written as two NULs, so a reader that steps past the first one still
        // finds an end.
        if (names.empty()) out[1] = '\0';
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int FillResultBuffer(const std::string& resultList, char* file, int maxFile) {
    if (!file || maxFile < 2) return 0;
    // A list without quotes is a single name, and quoting it keeps its blanks from splitting it.
    const std::string quoted =
        resultList.find('"') == std::string::npos ? '"' + resultList + '"' : resultList;
    std::vector<std::string> names = SplitNames(quoted);
    // Whole names only, each with its NUL, and the list's final NUL.
    std::size_t used = 1;
    std::size_t fitting = 0;
    // Stops at the first name that does not fit, even if a later one would. With ab and c, used
    // goes 1, 4, 6: maxFile 6 takes both, 5 takes only ab.
    while (fitting < names.size() && used + names[fitting].size() + 1 <= std::size_t(maxFile))
        used += names[fitting++].size() + 1;
    if (fitting == 0) return 0;
    // Zeroing the whole buffer supplies each name's NUL and the final one, so the loop below
    // copies only the characters.
    std::memset(file, 0, std::size_t(maxFile));
    char* out = file;
    for (std::size_t i = 0; i < fitting; ++i) {
        std::memcpy(out, names[i].data(), names[i].size());
        out += names[i].size() + 1;
    }
    return 1;
}

bool IsAllFilesPattern(const std::string& text) {
    const std::size_t first = text.find_first_not_of('*');
    if (first == std::string::npos) return true;
    const std::string rest = text.substr(first);
    if (rest[0] != '.') return false;
    return rest.find_first_not_of('*', 1) == std::string::npos;
}

// "*.jpg" leaves ".JPG", which is searched as a substring, so ".TIF" also picks a filter holding
// "*.TIFF". Text without a leading '*' gives -1, and index 0 is never chosen.
int FindFilterForPattern(const std::string& text, const std::vector<std::string>& filterPatterns) {
    const std::size_t first = text.find_first_not_of('*');
    if (first == 0 || first == std::string::npos) return -1;
    const std::string rest = Upper(text.substr(first));
    if (rest.size() < 4 || rest.size() > 6 || rest[0] != '.') return -1;
    for (std::size_t i = 1; i < filterPatterns.size(); ++i)
        if (Upper(filterPatterns[i]).find(rest) != std::string::npos) return int(i);
    return -1;
}

bool IsPatternList(const std::string& text) {
    if (text.find(';') == std::string::npos) return false;
    std::size_t start = 0;
    // The "<=" lets a trailing ';' produce one last empty item, so "*.bmp;" is not a pattern list
    // while "*.bmp; *.jpg" is.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        const std::size_t first = item.find_first_not_of(" \t");
        if (first == std::string::npos || item.compare(first, 2, "*.") != 0) return false;
        start = end + 1;
    }
    return true;
}

ResolvedName ResolveName(const std::string& name, const std::string& currentFolder) {
    ResolvedName result;
    // Returns a copy of the result as filled so far, so a missing folder still reports its
    // folderPart.
    auto error = [&](UINT id) {
        result.kind = NameKind::Error;
        result.messageId = id;
        return result;
    };
    if (Gb18030Length(name) > kMaxName) return error(kIdsTooLong);
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        result.folderPart = name.substr(0, slash + 1);
        const std::string folder = FullFolder(result.folderPart, currentFolder);
        if (!IsFolder(folder)) return error(kIdsNotFound);
        const std::string filePart = name.substr(slash + 1);
        if (filePart.empty()) {
            result.kind = NameKind::Folder;
            result.path = folder;
            return result;
        }
        const std::string full = Join(folder, filePart);
        if (IsFolder(full)) {
            result.kind = NameKind::Folder;
            // Resolving again removes dot steps: ".." typed after "/a/b/" gives "/a", not
            // "/a/b/..".
            result.path = FullFolder(filePart, folder);
        } else if (IsFile(full)) {
            result.kind = NameKind::File;
            result.path = full;
        } else {
            result.kind = NameKind::Pattern;
            result.path = full;
            result.pattern = filePart;
        }
        return result;
    }
    const std::string full = Join(currentFolder, name);
    if (IsFolder(full)) {
        result.kind = NameKind::Folder;
        result.path = FullFolder(name, currentFolder);
        return result;
    }
    if (IsFile(full)) {
        if (Gb18030Length(full) > kMaxName) return error(kIdsTooLong);
        result.kind = NameKind::File;
        result.path = full;
        return result;
    }
    // Tested only after the disk lookups, so an existing file whose name holds one of these
    // characters still opens.
    if (name.find_first_of(":?\"<>|") != std::string::npos) return error(kIdsInvalidName);
    if (Gb18030Length(full) > kMaxName) return error(kIdsTooLong);
    result.kind = NameKind::Pattern;
    result.path = full;
    result.pattern = name;
    return result;
}

} // namespace qlm::vo
