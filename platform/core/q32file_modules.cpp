// q32File's plug-in side: the modules, the format catalogue, the filter
// list, frame reading and the write entry.
#include "q32file_modules.h"

#include "atomic_file_writer.h"
#include "codepage.h"
#include "gdi_palette.h"
#include "global_memory.h"
#include "handle_table.h"
#include "module.h"
#include "psdfile.h"
#include "q32comm.h"
#include "qlmgifsa.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QScreen>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace qlm::fiomod {

// The scan stops at size bytes, so a field filled to its end without a NUL gives all its bytes and
// nothing beyond the field is read.
std::string ReadText(const BYTE* p, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(p),
                       strnlen(reinterpret_cast<const char*>(p), size));
}

namespace {

// One plug-in library that attached successfully. Its position in Catalogue::m_modules is what
// Format::moduleIndex holds.
struct Module {
    std::string name;
    void* library = nullptr;
    FioGetProcByOrdinalProc proc = nullptr;
    FioDetachProc detach = nullptr;
};

std::string Upper(std::string text) {
    // toupper takes an int in the range of unsigned char; without the cast a byte above 0x7F could
    // arrive as a negative value.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Qt's names of one format, the first being the one its reader reports.
const std::map<std::string, std::string>& QtAliases() {
    static const std::map<std::string, std::string> aliases = {
        {"jpg", "jpeg"}, {"jfif", "jpeg"}, {"tif", "tiff"}};
    return aliases;
}

// Lower-cases first, then maps aliases: "JPG" becomes "jpg" and then "jpeg", while "BMP" is not in
// the table and comes back as "bmp".
std::string CanonicalQtName(const std::string& name) {
    const std::string lower = Lower(name);
    const auto it = QtAliases().find(lower);
    return it == QtAliases().end() ? lower : it->second;
}

std::string DescriptionOf(const std::string& qtName) {
    static const std::map<std::string, std::string> names = {
        {"bmp", "Windows Bitmap"},      {"cur", "Windows Cursor"},
        {"gif", "CompuServe GIF"},      {"icns", "Apple Icon Image"},
        {"ico", "Windows Icon"},        {"jpeg", "JPEG JFIF"},
        {"mng", "Multiple-image Network Graphics"},
        {"pbm", "Portable Bitmap"},     {"pgm", "Portable Graymap"},
        {"png", "Portable Network Graphics"},
        {"ppm", "Portable Pixmap"},     {"svg", "Scalable Vector Graphics"},
        {"svgz", "Scalable Vector Graphics (compressed)"},
        {"psd", "Photoshop Document"}, {"tga", "Truevision Targa"},    {"tiff", "Tagged Image File Format"},
        {"wbmp", "Wireless Bitmap"},    {"webp", "WebP"},
        {"xbm", "X11 Bitmap"},          {"xpm", "X11 Pixmap"}};
    const auto it = names.find(qtName);
    // A format without an entry is shown by its own name in capitals, so a new Qt image plug-in
    // needs no change here.
    return it == names.end() ? Upper(qtName) : it->second;
}

// The catalogued extension: "JPG" for JPEG, otherwise the first three letters.
std::string CatalogueExtension(const std::string& qtName) {
    // The three-letter cut would give "JPE" here; for "tiff" it gives the wanted "TIF".
    if (qtName == "jpeg") return "JPG";
    return Upper(qtName.substr(0, 3));
}

// Empty means the program's own folder. LoadModules reads it once while the catalogue is built, so
// a later change has no effect.
std::string g_moduleFolder;

// The process-wide list of formats and the plug-in modules behind some of them. A format's public
// number is its position in m_formats plus 1, so the order in which Build appends entries is the
// numbering that descriptions and callers rely on.
class Catalogue {
public:
    static Catalogue& Instance() {
        // The handle table outlives the catalogue, whose detach may free blocks.
        HandleTable::Instance();
        static Catalogue catalogue;
        return catalogue;
    }

    ~Catalogue() {
        // Modules go in the reverse of their load order. Detach has to run before dlclose, because
        // its code lives in the library being closed.
        for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it) {
            if (it->detach) it->detach();
            dlclose(it->library);
        }
    }

    const std::vector<Format>& Formats() {
        // Threads that arrive during the first build wait for it; afterwards the vector no longer
        // changes, so references to it stay good. Build must not come back through Formats or
        // Proc, as that would enter the same call_once again; AddPluginFormat therefore uses the
        // module's proc directly.
        std::call_once(m_once, [this] { Build(); });
        return m_formats;
    }

    // Turns a catalogue number and an ordinal into a function address of the plug-in. Null stands
    // for a number out of range, one of q32File's own formats or a function the module does not
    // offer, so callers test the result before casting and calling it.
    void* Proc(int format, int ordinal) {
        const auto& formats = Formats();
        if (format < 1 || std::size_t(format) > formats.size()) return nullptr;
        const Format& f = formats[std::size_t(format - 1)];
        if (f.moduleIndex < 0) return nullptr;
        // The module knows its formats by its own index from 0, not by the catalogue number, so
        // the ordinal is combined with f.local.
        return m_modules[std::size_t(f.moduleIndex)].proc(FioOrdinal(ordinal, f.local));
    }

private:
    Catalogue() = default;

    // GIF, JPEG and PNG must come first, in this order, to get the numbers 1, 2 and 3 of QfFormat.
    // The other Qt formats follow from 4 in the name order of the map, then PSD, then the
    // plug-ins.
    void Build() {
        AddOwn("gif", {"GIF"}, kQfCapRead | kQfCapDescribe | kQfCapFrames);
        AddOwn("jpeg", {"JPG", "JPEG"}, kQfCapRead | kQfCapDescribe);
        AddOwn("png", {"PNG"}, kQfCapRead | kQfCapDescribe);
        std::map<std::string, std::vector<std::string>> qt; // canonical name -> its names
        for (const QByteArray& f : QImageReader::supportedImageFormats()) {
            const std::string name = Lower(f.toStdString());
            // Qt lists the spellings of a format separately. Grouping them by canonical name gives
            // "tif" and "tiff" one entry, and so one number, with two patterns.
            auto& names = qt[CanonicalQtName(name)];
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        for (auto& [name, names] : qt) {
            // These four have their own AddOwn calls; without the skip they would get a second
            // number.
            if (name == "gif" || name == "jpeg" || name == "png" || name == "psd") continue;
            std::vector<std::string> patterns;
            // The catalogued extension first, then the longer forms.
            std::sort(names.begin(), names.end(),
                      [](const std::string& a, const std::string& b) {
                          // Shorter names first, equal lengths by alphabet: "tiff" and "tif" end
                          // up as TIF, TIFF.
                          return a.size() != b.size() ? a.size() < b.size() : a < b;
                      });
            for (const std::string& n : names) patterns.push_back(Upper(n));
            AddOwn(name, patterns, kQfCapRead | kQfCapDescribe);
        }
        // Layered files: our own reader, each layer a frame.
        AddOwn("psd", {"PSD"}, kQfCapRead | kQfCapDescribe | kQfCapFrames);
        LoadModules();
    }

    // Appends one of q32File's own formats. moduleIndex is left at its default, and the lookups
    // take a negative value there as the sign of an own format.
    void AddOwn(const std::string& qtName, std::vector<std::string> patterns, WORD type) {
        Format f;
        f.extension = CatalogueExtension(qtName);
        // The catalogued extension must be among the patterns. For "icns" it is ICN, which Qt's
        // names lack, so the patterns become ICN, ICNS.
        if (std::find(patterns.begin(), patterns.end(), f.extension) == patterns.end())
            patterns.insert(patterns.begin(), f.extension);
        f.patterns = std::move(patterns);
        f.description = DescriptionOf(qtName);
        f.typeWord = type;
        f.module = "q32File";
        f.qtName = qtName;
        m_formats.push_back(std::move(f));
    }

    void LoadModules() {
        std::string folder = g_moduleFolder;
        if (folder.empty()) {
            folder = std::filesystem::path(GetModuleFileName(nullptr)).parent_path().string();
        }
        // With an error code the iterator of a missing or unreadable folder is simply empty
        // instead of throwing, and the catalogue then has just the own formats.
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        // Only the folder's own files: a link there may lead anywhere.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            if (entry.path().extension() == ".fio" &&
                std::filesystem::is_regular_file(entry.symlink_status(ec)))
                files.push_back(entry.path());
        }
        // The folder's order is unspecified. Sorting makes the plug-ins' format numbers the same
        // on every run with the same files.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            // RTLD_NOW makes a module with unresolved symbols fail here rather than at its first
            // call. RTLD_LOCAL keeps its symbols out of later lookups by other modules.
            void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!library) continue;
            const auto attach = reinterpret_cast<FioAttachProc>(dlsym(library, "qfAttach"));
            Module m;
            m.name = file.stem().string();
            m.library = library;
            m.proc = reinterpret_cast<FioGetProcByOrdinalProc>(dlsym(library, "qfGetProcByOrdinal"));
            m.detach = reinterpret_cast<FioDetachProc>(dlsym(library, "qfDetach"));
            // attach runs only when both required exports exist. A module that answers 0 is closed
            // without a call to its detach, which is optional in any case.
            if (!attach || !m.proc || attach() == 0) {
                dlclose(library);
                continue;
            }
            const auto count = reinterpret_cast<FioFormatCountProc>(m.proc(kFioOrdFormatCount));
            const int n = count ? count() : 0;
            const int index = int(m_modules.size());
            // The module is kept before its formats are read, so it is detached and closed at exit
            // even if none of them makes it into the catalogue.
            m_modules.push_back(m);
            for (int local = 0; local < n; ++local) AddPluginFormat(m, index, local);
        }
    }

    // Adds one format of a module. A format without usable information is left out and the next
    // one takes its number, so the catalogue number cannot be computed from local; both are stored
    // instead.
    void AddPluginFormat(const Module& m, int index, int local) {
        const auto info = reinterpret_cast<FioGetFormatInfoProc>(
            m.proc(FioOrdinal(kFioOrdGetFormatInfo, local)));
        if (!info) return;
        ScopedGlobal block(info());
        // Declared after the block's owner, so that on return the lock is released before the
        // block is.
        GlobalLockGuard lock(block.Get());
        if (!lock || GlobalSize(block.Get()) < fioinfo::kSize) return;
        const BYTE* b = lock.Data();
        Format f;
        // Reads at most the 4 bytes of the field and keeps three letters, even if the plug-in
        // filled the field without a NUL.
        f.extension = Upper(ReadText(b + fioinfo::kExtension, 4)).substr(0, 3);
        if (f.extension.empty()) return;
        f.patterns = {f.extension};
        // The block carries GB18030 text, while the catalogue holds UTF-8; qfFileGetFormatInfo
        // converts the other way for own formats.
        f.description =
            Gb18030ToUtf8(ReadText(b + fioinfo::kDescription, fioinfo::kDescriptionBytes));
        // Put together byte by byte, low byte first: 0x34, 0x12 gives 0x1234.
        f.typeWord = WORD(b[0] | (b[1] << 8));
        f.module = m.name;
        f.moduleIndex = index;
        f.local = local;
        m_formats.push_back(std::move(f));
    }

    std::once_flag m_once;
    std::vector<Format> m_formats;
    std::vector<Module> m_modules;
};

} // namespace

const std::vector<Format>& Formats() { return Catalogue::Instance().Formats(); }

// Returns the number of an own format for any spelling Qt uses: "JPG" finds the "jpeg" entry and
// gives 2. Plug-in formats are passed over; 0 means not found.
int OwnFormatOfQtName(const std::string& name) {
    const std::string canonical = CanonicalQtName(name);
    const auto& formats = Formats();
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (formats[i].moduleIndex < 0 && formats[i].qtName == canonical) return int(i + 1);
    return 0;
}

// The number of PSD depends on how many formats Qt reads: with ten further Qt formats it is 3 + 10
// + 1 = 14. It can be cached because the catalogue does not change once built.
int PsdFormat() {
    static const int format = OwnFormatOfQtName("psd");
    return format;
}

void* Proc(int format, int ordinal) { return Catalogue::Instance().Proc(format, ordinal); }

// Tells whether a description belongs to a plug-in: its format number if so, else 0. The own tag
// is tested first and the number is then checked against the catalogue, so 0 also covers a block
// that is too small or cannot be locked.
int PluginFormatOf(HGLOBAL fileData) {
    GlobalLockGuard lock(fileData);
    if (!lock || GlobalSize(fileData) < fio::kCommonSize) return 0;
    if (std::memcmp(lock.Data() + fio::kTag, fio::kOwnTag, 4) == 0) return 0;
    const LONG format = FioGetLong(lock.Data(), fio::kFormatNumber);
    const auto& formats = Formats();
    if (format < 1 || std::size_t(format) > formats.size()) return 0;
    return formats[std::size_t(format - 1)].moduleIndex >= 0 ? format : 0;
}

// Offers the file to the plug-in formats in catalogue order and takes the first answer. A null
// block means "not mine" and the search goes on; kFioFileDataFailed ends it with 0, so no later
// plug-in is asked.
HGLOBAL PluginGetFileData(const std::string& path, const std::string& gbPath,
                          std::uint64_t fileSize) {
    const auto& formats = Formats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (formats[i].moduleIndex < 0) continue;
        const auto describe =
            reinterpret_cast<FioGetFileDataProc>(Proc(int(i + 1), kFioOrdGetFileData));
        if (!describe) continue;
        // Opened afresh for each format, so every describer starts at the beginning of the file
        // whatever the one before it has read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        const HGLOBAL block = describe(fd, path.c_str(), 0, 0);
        ::close(fd);
        if (block == kFioFileDataFailed) return 0;
        if (!block) continue;
        {
            GlobalLockGuard lock(block);
            if (lock && GlobalSize(block) >= fio::kCommonSize) {
                BYTE* b = lock.Data();
                // Whatever number the plug-in wrote is replaced by the catalogue's, which
                // PluginFormatOf later reads to find the module again.
                FioSetLong(b, fio::kFormatNumber, LONG(i + 1));
                std::memset(b + fio::kPath, 0, fio::kPathBytes);
                // At most 259 bytes are copied into the cleared field, so its last byte stays NUL.
                std::memcpy(b + fio::kPath, gbPath.data(), std::min(gbPath.size(), fio::kPathBytes - 1));
                // Capped before narrowing: a file of 5 GiB is stored as 0xFFFFFFFF instead of its
                // size modulo 4 GiB.
                FioSetLong(b, fio::kFileSize, LONG(DWORD(std::min<std::uint64_t>(fileSize, 0xFFFFFFFFu))));
                return block;
            }
        }
        // The block is too small or cannot be locked. The inner scope has already dropped the lock
        // when the block is freed, and the search ends here.
        q32FileFreeFileData(block);
        return 0;
    }
    return 0;
}

} // namespace qlm::fiomod

using qlm::fiomod::Formats;
using qlm::fiomod::ReadText;

int qfFileGetFileFmtNum() { return int(Formats().size()); }

HGLOBAL qfFileGetFormatInfo(int format) {
    const auto& formats = Formats();
    if (format < 1 || std::size_t(format) > formats.size()) return 0;
    const auto& f = formats[std::size_t(format - 1)];
    if (f.moduleIndex >= 0) {
        // A plug-in builds its own block and it is passed on unchanged; the caller owns the result
        // in both cases.
        const auto info = reinterpret_cast<FioGetFormatInfoProc>(
            qlm::fiomod::Proc(format, kFioOrdGetFormatInfo));
        return info ? info() : 0;
    }
    // GHND clears the block, so copying at most 3 and 47 bytes below leaves both texts
    // NUL-terminated.
    const HGLOBAL block = GlobalAlloc(GHND, fioinfo::kSize);
    qlm::GlobalLockGuard lock(block);
    if (!lock) return 0;
    BYTE* b = lock.Data();
    b[fioinfo::kTypeWord] = BYTE(f.typeWord);
    b[fioinfo::kTypeWord + 1] = BYTE(f.typeWord >> 8);
    std::memcpy(b + fioinfo::kExtension, f.extension.data(), std::min<std::size_t>(f.extension.size(), 3));
    const std::string desc = qlm::Utf8ToGb18030(f.description);
    std::memcpy(b + fioinfo::kDescription, desc.data(),
                std::min(desc.size(), fioinfo::kDescriptionBytes - 1));
    return block;
}

// The filter list ---------------------------------------------------------------

namespace {

struct FilterList {
    std::vector<std::pair<std::string, std::string>> filters; // display, pattern
};

// Guards g_filterLists. A list is not changed between its creation and its release, so the text
// pointers FilterAction hands out stay good after the lock is gone.
std::mutex g_filterMutex;
std::map<HGLOBAL, FilterList> g_filterLists;

// Builds one filter per format in catalogue order, then puts the filter of all images in front, so
// that filter index n belongs to format number n.
FilterList MakeFilters() {
    FilterList list;
    std::string all;
    std::vector<std::string> seen;
    for (const auto& f : Formats()) {
        std::string patterns;
        for (const std::string& p : f.patterns) {
            patterns += (patterns.empty() ? "*." : ";*.") + p;
            // An extension offered by two formats stays in both of their filters but appears once
            // in the filter of all images.
            if (std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
            seen.push_back(p);
            all += (all.empty() ? "*." : ";*.") + p;
        }
        list.filters.emplace_back(f.description + " (" + patterns + ")", patterns);
    }
    // Inserted last because the joined pattern is complete only after the loop.
    list.filters.insert(list.filters.begin(), {"所有图像文件 (" + all + ")", all});
    return list;
}

} // namespace

std::intptr_t FilterAction(std::intptr_t list, int operation, std::intptr_t argument) {
    if (operation == kFilterCreate) {
        if (list != 0) return 0;
        // Made before the mutex is taken, since the first use may build the whole catalogue and
        // load the plug-ins.
        FilterList filters = MakeFilters();
        // The one-byte block holds no data. It is allocated for its handle, which is unique while
        // the list lives and serves as the key of the map.
        const HGLOBAL id = GlobalAlloc(GHND, 1);
        if (!id) return 0;
        std::lock_guard lock(g_filterMutex);
        g_filterLists[id] = std::move(filters);
        return std::intptr_t(id);
    }
    std::lock_guard lock(g_filterMutex);
    const auto it = g_filterLists.find(HGLOBAL(list));
    if (list == 0 || it == g_filterLists.end()) return 0;
    const auto& filters = it->second.filters;
    switch (operation) {
    case kFilterFree:
        // The erase ends the life of it and filters, so only list is used from here on.
        g_filterLists.erase(it);
        GlobalFree(HGLOBAL(list));
        return 1;
    case kFilterCount: return std::intptr_t(filters.size());
    case kFilterPattern:
    case kFilterDisplay:
        if (argument < 0 || std::size_t(argument) >= filters.size()) return 0;
        return reinterpret_cast<std::intptr_t>(operation == kFilterPattern
                                                   ? filters[std::size_t(argument)].second.c_str()
                                                   : filters[std::size_t(argument)].first.c_str());
    default: return 0;
    }
}

int qfDisplayPixelsPerInch() {
    // Without a GUI application (none at all, or a plain QCoreApplication) there is no screen to
    // ask, and 96 is used.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 96;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Rounded to the nearest whole number, 95.6 becoming 96, and kept at 1 or more.
    return screen ? std::max(1, int(screen->logicalDotsPerInch() + 0.5)) : 96;
}

std::string qfFileGetFormatModule(int format) {
    const auto& formats = Formats();
    if (format < 1 || std::size_t(format) > formats.size()) return "";
    return formats[std::size_t(format - 1)].module;
}

void qfFileSetModuleFolder(const std::string& folder) { qlm::fiomod::g_moduleFolder = folder; }

// Frames -------------------------------------------------------------------------

namespace {

// Hands one frame's rows to the callback: event 1, the rows, the mask rows
// (width bytes each) when there is a mask, event 3.
int DeliverFrame(FioFrameInfo& info, const BYTE* pixels, std::size_t stride, int rowBytes,
                 FioFrameCallback callback, void* user, const BYTE* mask = nullptr) {
    // Any answer but 1 ends the frame at once and goes back to the caller; event 3 is not sent
    // after such a stop.
    int answer = callback(kFioEventFrame, &info, user, 0);
    if (answer != 1) return answer;
    // All image rows go first, then all mask rows; a null mask skips the second pass.
    for (const LONG kind : {kFioRowImage, kFioRowMask}) {
        const BYTE* plane = kind == kFioRowImage ? pixels : mask;
        for (int y = 0; plane && y < info.height; ++y) {
            // Image rows lie stride bytes apart, which may be more than rowBytes, while mask rows
            // follow each other at width bytes. The record points at this local pointer, so it
            // holds only during the call.
            BYTE* row = const_cast<BYTE*>(
                plane + std::size_t(y) * (kind == kFioRowImage ? stride : std::size_t(info.width)));
            FioRowRecord record;
            record.y = y;
            record.width = info.width;
            record.rowBytes = kind == kFioRowImage ? rowBytes : info.width;
            record.bits = &row;
            record.kind = kind;
            answer = callback(kFioEventRow, &record, user, 0);
            if (answer != 1) return answer;
        }
    }
    answer = callback(kFioEventEnd, nullptr, user, 0);
    // At the end of a frame both 1 and 3 count as success and are reported as 1.
    return answer == 1 || answer == 3 ? 1 : answer;
}

// The layers of a layered file, bottom first: 24-bit rows at the layer's
// clipped place, then its mask rows. 0 when the layers cannot be read.
int ReadPsdLayers(const std::string& path, FioFrameCallback callback, void* user, int frame) {
    qlm::PsdDocument doc;
    // A document whose layers are damaged delivers nothing, rather than the part that could be
    // read.
    if (qlm::PsdReadFile(path.c_str(), qlm::kPsdLayers, doc) != qlm::PsdResult::Ok ||
        doc.layersDamaged)
        return 0;
    if (frame != -1 && (frame < 1 || std::size_t(frame) > doc.layers.size())) return 0;
    for (const qlm::PsdLayer& layer : doc.layers) {
        if (frame != -1 && layer.number != frame) continue;
        FioLayerRecord record;
        record.number = layer.number;
        record.left = layer.left;
        record.top = layer.top;
        record.right = layer.right;
        record.bottom = layer.bottom;
        record.name = layer.name.c_str();
        FioFrameInfo info;
        info.number = layer.number;
        info.type = kFioTypeTrueColour;
        info.left = layer.left;
        info.top = layer.top;
        info.width = layer.Width();
        info.height = layer.Height();
        // Points at the record on this stack frame, which lives through all events of this layer
        // but not beyond them.
        info.layer = &record;
        info.hasMask = layer.hasMask ? 1 : 0;
        const int answer =
            DeliverFrame(info, layer.rgb.data(), std::size_t(info.width) * 3, info.width * 3,
                         callback, user, layer.mask.empty() ? nullptr : layer.mask.data());
        if (answer != 1) return answer;
    }
    return 1;
}

int ReadGifFrames(const std::string& path, FioFrameCallback callback, void* user, int frame) {
    GifFileRequest request;
    if (AniGifAction(&request, 1, path.c_str(), nullptr) <= 0) return 0;
    // Created only after a successful open, so every later return closes the request. The chunk
    // pointers gathered below are used only while it is open.
    struct Release {
        GifFileRequest& r;
        ~Release() { AniGifAction(&r, 2, nullptr, nullptr); }
    } release{request};
    std::vector<const GifImageChunk*> images;
    const GifScreenChunk* screen = nullptr;
    const auto count = ChunkAction(request.chunks, 4, 0, nullptr);
    for (std::intptr_t i = 0; i < count; ++i) {
        const auto* record = reinterpret_cast<const int*>(ChunkAction(request.chunks, 5, int(i), nullptr));
        if (!record) continue;
        // The first int of a record is its kind and decides which chunk type it is cast to.
        if (*record == kGifChunkScreen) screen = reinterpret_cast<const GifScreenChunk*>(record);
        if (*record == kGifChunkImage) images.push_back(reinterpret_cast<const GifImageChunk*>(record));
    }
    if (frame != -1 && (frame < 1 || std::size_t(frame) > images.size())) return 0;
    for (std::size_t n = 0; n < images.size(); ++n) {
        if (frame != -1 && std::size_t(frame) != n + 1) continue;
        const GifImageChunk& image = *images[n];
        FioFrameInfo info;
        info.number = LONG(n + 1);
        info.type = kFioTypePalette256;
        info.left = image.left;
        info.top = image.top;
        info.width = image.width;
        info.height = image.height;
        // The image's own colour table wins over the screen's. With neither, paletteCount stays 0
        // and the palette all zero.
        const BYTE* entries = image.localTable ? image.entries
                              : screen && screen->globalTable ? screen->entries : nullptr;
        const int entryCount = image.localTable ? image.tableEntries
                               : screen && screen->globalTable ? screen->tableEntries : 0;
        // The palette field has room for 256 entries of 4 bytes, so the count is limited before
        // the copy.
        info.paletteCount = std::clamp(entryCount, 0, 256);
        if (entries) std::memcpy(info.palette, entries, std::size_t(info.paletteCount) * 4);
        // GIF counts in 1/100 s and the frame in 1/6000 s: a delay of 10 becomes 600, which is 0.1
        // s.
        info.delay = image.delay * 60;
        info.transparentIndex = image.transparent ? image.transparentIndex : -1;
        info.disposal = image.disposal;
        const int answer = DeliverFrame(info, image.pixels, std::size_t(image.bytesPerRow),
                                        image.width, callback, user);
        if (answer != 1) return answer;
    }
    return 1;
}

// One frame of an own description, through qfFileRead.
struct SingleFrame {
    FioFrameCallback callback;
    void* user;
    // Event 1 waits for the first block of rows, because the read supplies request->frameInfo only
    // while it runs.
    bool started = false;
    // The callback's last answer as given, kept because the receiver's result cannot carry a
    // positive stop value.
    int answer = 1;
};

int SingleFrameRows(QfReadRequest* request, int, int y, int width, int rowCount, BYTE** rows,
                    DWORD, int, int) {
    auto* s = static_cast<SingleFrame*>(request->userData);
    // The closing call without rows is not passed on; qfFileReadFrame sends event 3 itself once
    // the read has succeeded.
    if (rowCount <= 0) return 1;
    if (!s->started) {
        s->started = true;
        s->answer = s->callback(kFioEventFrame, request->frameInfo, s->user, 0);
        // A receiver stops the read with 0 or less, so a positive stop value such as 3 is turned
        // into -1 here, and qfFileReadFrame returns the 3 from s->answer.
        if (s->answer != 1) return s->answer > 0 ? -1 : s->answer;
    }
    // The depth sits in the upper 16 bits: at 24 a row of 10 pixels has 30 bytes, otherwise 10.
    const int bytes = (request->bitsWord >> 16) == 24 ? width * 3 : width;
    for (int i = 0; i < rowCount; ++i) {
        FioRowRecord record;
        record.y = y + i;
        record.width = width;
        record.rowBytes = bytes;
        record.bits = &rows[i];
        s->answer = s->callback(kFioEventRow, &record, s->user, 0);
        if (s->answer != 1) return s->answer > 0 ? -1 : s->answer;
    }
    return 1;
}

} // namespace

// Sends the request to whoever can read the frames: the plug-in's action, the GIF chunks, the PSD
// layers, or for the other own formats a plain colour read presented as frame 1.
int qfFileReadFrame(HGLOBAL fileData, FioFrameCallback callback, void* user, int frame) {
    if (!callback) return 0;
    if (const int format = qlm::fiomod::PluginFormatOf(fileData)) {
        const auto action =
            reinterpret_cast<FioActionProc>(qlm::fiomod::Proc(format, kFioOrdAction));
        return action ? action(fileData, kFioActionFrames, callback, user, frame) : 0;
    }
    LONG format = 0, bits = 0;
    std::string path;
    {
        qlm::GlobalLockGuard lock(fileData);
        // The size must include the own tail, since the source path is read from there. All that
        // is needed is copied out, so the lock is gone before decoding starts.
        if (!lock || GlobalSize(fileData) < fio::kCommonSize + fio::kOwnTailSize ||
            std::memcmp(lock.Data() + fio::kTag, fio::kOwnTag, 4) != 0)
            return 0;
        format = FioGetLong(lock.Data(), fio::kFormatNumber);
        bits = FioGetLong(lock.Data(), fio::kBits);
        path = ReadText(lock.Data() + fio::kSourcePath, fio::kSourcePathBytes);
    }
    if (format == kQfFormatGif) return ReadGifFrames(path, callback, user, frame);
    if (format == qlm::fiomod::PsdFormat()) return ReadPsdLayers(path, callback, user, frame);
    if (frame != -1 && frame != 1) return 0;
    SingleFrame single{callback, user};
    QfReadRequest request;
    request.channels = kQfReadColour;
    request.colourRequest = 7;
    // Asks for the depth the description gives: 8 becomes 0x00080000.
    request.bitsWord = DWORD(bits) << 16;
    request.userData = &single;
    const int result = qfFileRead(fileData, &request, SingleFrameRows);
    // A stop by the callback is reported with its own value, any other failure with the reader's
    // result.
    if (result <= 0) return single.answer != 1 ? single.answer : result;
    const int answer = callback(kFioEventEnd, nullptr, user, 0);
    return answer == 1 || answer == 3 ? 1 : answer;
}

std::string q32FileGetImageTypeString(LONG type) {
    switch (type) {
    case kFioTypeTrueColour: return c32GetString(15108);
    case kFioTypePalette256: return c32GetString(15107);
    case kFioTypePalette16: return c32GetString(15106);
    case kFioTypeTwoColours: return c32GetString(15104);
    default: return c32GetString(15117);
    }
}

// Writing ------------------------------------------------------------------------

namespace {

// What HostRow needs to answer a writer; it reaches it through request->userData.
struct WriteHost {
    const std::vector<QfWriteFrame>* frames;
    int width;
    int height;
    // HostRow returns the address of this field, so the next call replaces the row; a writer may
    // hold one row at a time.
    BYTE* row = nullptr;
    FioFrameInfo info;
};

// The format's writer pulls its rows through this function. It names the frame, from 0, in
// request->preview and the row in y, and gets null for a frame or row that does not exist.
BYTE** HostRow(QfReadRequest* request, int, int y, int, int, DWORD, int, int) {
    auto* host = static_cast<WriteHost*>(request->userData);
    const std::size_t index = request->preview;
    if (index >= host->frames->size() || y < 0 || y >= host->height) return nullptr;
    const QfWriteFrame& frame = (*host->frames)[index];
    // A frame must hold width x height bytes: at 4 x 3 that is 12, and row 2 starts at byte 8.
    if (frame.pixels.size() < std::size_t(host->width) * std::size_t(host->height)) return nullptr;
    // The writer gets a copy, so its changes do not reach the caller's frames.
    host->info = frame.info;
    request->frameInfo = &host->info;
    host->row = const_cast<BYTE*>(frame.pixels.data()) + std::size_t(y) * std::size_t(host->width);
    return &host->row;
}

} // namespace

int qfFileWriteFrames(const char* path, int format, LONG type, int width, int height,
                      const std::vector<QfWriteFrame>& frames) {
    // Proc gives null for q32File's own formats, so only plug-in formats can be written.
    const auto write = reinterpret_cast<FioFileWriteProc>(qlm::fiomod::Proc(format, kFioOrdFileWrite));
    // The frame count goes into a 2-byte field of the description, hence the limit of 65535.
    if (!path || !write || frames.empty() || frames.size() > 0xFFFF || width <= 0 || height <= 0)
        return 0;
    qlm::ScopedGlobal block(GlobalAlloc(GHND, fio::kCommonSize));
    HPALETTE palette = 0;
    {
        qlm::GlobalLockGuard lock(block.Get());
        if (!lock) return 0;
        BYTE* b = lock.Data();
        const FioFrameInfo& first = frames.front().info;
        // The description's palette comes from the first frame; palettes of later frames reach the
        // writer through their FioFrameInfo.
        if (first.paletteCount > 0) {
            LOGPALETTE lp;
            lp.palNumEntries = WORD(std::min(first.paletteCount, 256));
            lp.palPalEntry.resize(lp.palNumEntries);
            for (std::size_t i = 0; i < lp.palPalEntry.size(); ++i)
                lp.palPalEntry[i] = {first.palette[i * 4], first.palette[i * 4 + 1],
                                     first.palette[i * 4 + 2], 0};
            palette = CreatePalette(&lp);
        }
        FioSetLong(b, fio::kFormatNumber, format);
        FioSetLong(b, fio::kValid, 1);
        // Describes the image's depth, not the rows: a two-colour image is given as 1 bit and a
        // 16-colour one as 8, yet HostRow supplies one byte a pixel for both.
        FioSetLong(b, fio::kBits, type == kFioTypeTwoColours ? 1 : type == kFioTypeTrueColour ? 24 : 8);
        FioSetLong(b, fio::kWidth, width);
        FioSetLong(b, fio::kHeight, height);
        FioSetLong(b, fio::kImageType, type);
        // From here the block owns the palette, and freeing the description frees it too.
        FioSetLong(b, fio::kPalette, LONG(palette));
        const WORD count = WORD(frames.size());
        std::memcpy(b + fio::kFrameCount, &count, 2);
        b[fio::kAnimated] = frames.size() > 1 ? 1 : 0;
    }
    // Frees the block together with its palette on every return below. Release takes the block
    // from its first owner, so it is not freed twice.
    struct Free {
        qlm::ScopedGlobal& b;
        ~Free() { q32FileFreeFileData(b.Release()); }
    } release{block};
    qlm::AtomicFileWriter out;
    if (!out.Open(path)) {
        c32SetDLLErrInfo(nullptr, 4021, 0, 0, 0, 1);
        return 0;
    }
    WriteHost host{&frames, width, height, nullptr, {}};
    QfReadRequest request;
    request.userData = &host;
    const int result = write(out.Descriptor(), block.Get(), &request, HostRow);
    // Leaving without Commit means the new file does not take the place of path.
    if (result != 1) return result;
    if (!out.Commit()) {
        c32SetDLLErrInfo(nullptr, 4021, 0, 0, 0, 2);
        return 0;
    }
    return 1;
}
