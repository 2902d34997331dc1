/*
 * Reads a folder into a vector of items, orders them and formats their details. ScanFolder takes
 * names from SearchFolder, narrows them by length and extension, and adds size and time from
 * ReadFileStamp. Sorting never moves the items: SortIndexes rearranges a list of indexes into
 * them, using CompareItems. There is no shared state, so the functions depend only on their
 * arguments and the file system.
 */
#include "image_folder.h"

#include "codepage.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace qlm::vo {

namespace {

// Changes ASCII letters only, whatever the locale; the bytes of multi-byte UTF-8 characters stay
// as they are.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// Goes through QString so that letters beyond ASCII are compared without case too, which Upper
// would not do.
int CompareNoCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
}

std::string WithoutExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string AfterLastDot(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Compares instead of subtracting, which could overflow or, with unsigned sizes, wrap around.
template <typename T> int Compare(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// An empty folder stays empty, so the names joined to it remain relative to the current directory.
std::string FolderWithSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

} // namespace

std::string ImageExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // "a.jpg" has 5 - 1 = 4 characters from the dot and gives ".JPG"; "a.ai" has 3 and gives "".
    if (name.size() <= 3 || dot == std::string::npos || name.size() - dot <= 3) return "";
    return Upper(name.substr(dot));
}

bool ExtensionInPattern(const std::string& name, const std::string& patternText) {
    const std::string extension = ImageExtension(name);
    // The extension may stand anywhere in the text, so ".TIF" is also found in "*.TIFF". The empty
    // extension is refused first, because find would report it in every pattern.
    return !extension.empty() && Upper(patternText).find(extension) != std::string::npos;
}

// With "*.JPG;*.TXT" and "*.JPG", "a.txt" is admitted with the flag false. A name that is not
// admitted always clears the flag, and a null imageFlag is allowed.
bool MatchFilter(const std::string& name, const std::string& allImagesPattern,
                 const std::string& dialogPattern, bool* imageFlag) {
    const bool admitted = ExtensionInPattern(name, allImagesPattern);
    if (imageFlag) *imageFlag = admitted && ExtensionInPattern(name, dialogPattern);
    return admitted;
}

// A folder that cannot be opened gives an empty list, the same as one without files.
std::vector<std::string> SearchFolder(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> found;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return found;
    const std::string prefix = FolderWithSlash(folder);
    // "*.*" finds names without a dot too, as the platform's search did.
    const bool all = pattern == "*.*" || pattern == "*";
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // stat follows links, so a link to a folder is skipped like a folder, and a broken link is
        // skipped because stat fails.
        if (stat((prefix + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (all || fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
            found.push_back(name);
    }
    closedir(dir);
    return found;
}

bool ReadFileStamp(const std::string& path, CImageInfo* item) {
    struct stat st {};
    // On failure the item is left unchanged.
    if (stat(path.c_str(), &st) != 0) return false;
    item->size = std::uint64_t(st.st_size);
    item->lastWritten = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

std::string ListedPattern(const std::string& allImagesPattern) {
    // The empty case avoids a leading ';'.
    return allImagesPattern.empty() ? std::string(kTextFilesPattern)
                                    : allImagesPattern + ";" + kTextFilesPattern;
}

std::vector<CImageInfo> ScanFolder(const std::string& folder, const std::string& listedPattern,
                                   const std::string& imagesPattern) {
    std::vector<CImageInfo> items;
    std::string plain = folder;
    while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
    const std::string prefix = FolderWithSlash(plain);
    const std::size_t folderLength = Gb18030Length(plain);
    for (const std::string& name : SearchFolder(plain, "*.*")) {
        // The '/' between the two is not counted: a folder of 200 bytes keeps names up to 61.
        // Trailing slashes were removed above so that they do not use up the limit.
        if (folderLength + Gb18030Length(name) > kMaxFolderAndName) continue;
        bool imageFlag = false;
        if (!MatchFilter(name, listedPattern, imagesPattern, &imageFlag)) continue;
        CImageInfo item;
        item.name = name;
        item.imageFlag = imageFlag;
        // Drops a file that vanished after the folder was read. Pixel size and typeText keep their
        // defaults here, so keys 1515 and 1516 tell items apart only once those are filled in.
        if (!ReadFileStamp(prefix + name, &item)) continue;
        items.push_back(std::move(item));
    }
    return items;
}

int CompareItems(const CImageInfo& a, const CImageInfo& b, UINT sortKey) {
    switch (sortKey) {
    case 1512: {
        // Groups by extension first: "b.bmp" comes before "a.jpg".
        const int byExtension = CompareNoCase(AfterLastDot(a.name), AfterLastDot(b.name));
        return byExtension ? byExtension : CompareNoCase(WithoutExtension(a.name), WithoutExtension(b.name));
    }
    case 1513: return Compare(a.size, b.size);
    case 1514: return Compare(a.lastWritten, b.lastWritten);
    case 1515:
        // Compares areas in 64 bits, since 100000 x 50000 would overflow an int. 640x480 and
        // 480x640 tie.
        return Compare(std::int64_t(a.width) * a.height, std::int64_t(b.width) * b.height);
    case 1516: {
        const int byType = CompareNoCase(a.typeText, b.typeText);
        return byType ? byType : CompareNoCase(a.name, b.name);
    }
    default: return CompareNoCase(a.name, b.name);
    }
}

void SortIndexes(std::vector<int>* indexes, const std::vector<CImageInfo>& items, UINT sortKey,
                 UINT order) {
    const bool descending = order == 1522;
    std::stable_sort(indexes->begin(), indexes->end(), [&](int a, int b) {
        const int result = CompareItems(items[std::size_t(a)], items[std::size_t(b)], sortKey);
        // Descending flips the test rather than reversing the result, which would also reverse
        // equal items. Every order other than 1522 sorts ascending.
        return descending ? result > 0 : result < 0;
    });
}

std::string SizeText(std::uint64_t size) {
    // 0 bytes give "0KB", 1 and 1024 give "1KB", 1025 gives "2KB".
    return std::to_string((size + 1023) / 1024) + "KB";
}

std::string ModifiedText(std::int64_t lastWrittenNs) {
    const std::time_t seconds = std::time_t(lastWrittenNs / 1000000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Hour 0 becomes 12a, 12 stays 12p and 13 becomes 1p.
    const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%d/%02d (%d:%02d%c)", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, hour, local.tm_min,
                  local.tm_hour < 12 ? 'a' : 'p');
    return text;
}

// Unlike ImageExtension it takes an extension of any length and leaves out the dot: "a.c" gives
// "C".
std::string TypeText(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : Upper(name.substr(dot + 1));
}

std::string DimensionText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace qlm::vo
