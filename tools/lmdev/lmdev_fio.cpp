// lmdev fio: the format catalogue, file descriptions, frame reading and
// writing through the format plug-ins.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "codepage.h"
#include "global_memory.h"
#include "q32comm.h"
#include "q32file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The recorded failure: its message id, its text and the system's cause.
void PrintError() {
    // The text comes from FailureText first and from the string table by message id when that is
    // empty; with neither, the number stands alone without a trailing space.
    const DllErrInfo info = c32GetDLLErrInfo();
    std::string text = lmdev::FailureText();
    if (text.empty()) text = c32GetString(info.id);
    std::printf("error=%u%s%s\n", info.id, text.empty() ? "" : " ", text.c_str());
}

// Reads a fixed-size text field: strnlen stops at the first NUL or after size bytes, so a field
// filled to its last byte without a terminator is not overrun. A 4-byte field holding "ANI" and a
// NUL gives "ANI".
std::string Text(const BYTE* p, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(p),
                       strnlen(reinterpret_cast<const char*>(p), size));
}

int List() {
    const int n = qfFileGetFileFmtNum();
    // Format numbers start at 1 and include n. A description's kFormatNumber is looked up with the
    // same numbers in FormatExtension, and WriteAni hands one to qfFileWriteFrames.
    for (int f = 1; f <= n; ++f) {
        // Declared before the lock, because locals are destroyed in reverse order: the lock guard
        // must end before the block it refers to.
        qlm::ScopedGlobal block(qfFileGetFormatInfo(f));
        qlm::GlobalLockGuard lock(block.Get());
        // A format whose block cannot be locked is left out; the others keep their own numbers, as
        // f is what gets printed.
        if (!lock) continue;
        const BYTE* b = lock.Data();
        // The type is 16 bits stored low byte first: the bytes 0x34 0x12 print as 0x1234.
        std::printf("format %d ext=%s type=0x%04X module=%s desc=%s\n", f,
                    Text(b + fioinfo::kExtension, 4).c_str(), unsigned(b[0] | (b[1] << 8)),
                    qfFileGetFormatModule(f).c_str(),
                    qlm::Gb18030ToUtf8(Text(b + fioinfo::kDescription, fioinfo::kDescriptionBytes))
                        .c_str());
    }
    return 0;
}

int Info(const char* path) {
    const HGLOBAL data = qfFileGetFileData(path, 0);
    if (!data) {
        std::printf("refused\n");
        return 1;
    }
    {
        // The surrounding braces end this lock before q32FileFreeFileData receives the handle.
        qlm::GlobalLockGuard lock(data);
        const BYTE* b = lock.Data();
        // The frame count is two bytes, low byte first: 0x2C 0x01 is 44 + 256 = 300 frames.
        std::printf("format=%d width=%d height=%d bits=%d type=%d frames=%d animated=%d\n",
                    FioGetLong(b, fio::kFormatNumber), FioGetLong(b, fio::kWidth),
                    FioGetLong(b, fio::kHeight), FioGetLong(b, fio::kBits),
                    FioGetLong(b, fio::kImageType), b[fio::kFrameCount] | (b[fio::kFrameCount + 1] << 8),
                    b[fio::kAnimated]);
        // An animated cursor's title and author (its description's tail).
        if (std::memcmp(b + fio::kTag, "ANIF", 4) == 0 && GlobalSize(data) >= 1304) {
            // The two text fields adjoin: title in bytes 736 to 995, author in 996 to 1255, both
            // within the 1304 bytes tested above.
            std::printf("title=%s\n", qlm::Gb18030ToUtf8(Text(b + 736, 260)).c_str());
            std::printf("author=%s\n", qlm::Gb18030ToUtf8(Text(b + 996, 260)).c_str());
        }
    }
    q32FileFreeFileData(data);
    return 0;
}

// State that OnFrame keeps between events. With print set it lists the frames; with print off it
// collects them in frames, and then width, height and bytesPerPixel must be filled in before the
// read starts.
struct FrameReader {
    bool print = true;
    // Copied at the frame event, since the row and end events that follow need its position and
    // size.
    FioFrameInfo info;
    int rows = 0;
    std::vector<QfWriteFrame> frames;
    // The size of the whole canvas, not of a single frame, which may be smaller and lie at an
    // offset.
    int width = 0, height = 0;
    int bytesPerPixel = 1;
};

// Callback for qfFileReadFrame; user is the FrameReader. It expects a frame event before that
// frame's rows and end event, because those use the stored info and the last entry of frames. It
// returns 1 for every event, also for those it ignores.
int OnFrame(int event, void* data, void* user, int) {
    auto* r = static_cast<FrameReader*>(user);
    if (event == kFioEventFrame) {
        r->info = *static_cast<FioFrameInfo*>(data);
        r->rows = 0;
        if (!r->print) {
            QfWriteFrame frame;
            frame.info = r->info;
            // A collected frame gets a full canvas of zero bytes, one per pixel, so places its
            // rows do not cover stay 0.
            frame.pixels.assign(std::size_t(r->width) * std::size_t(r->height), 0);
            r->frames.push_back(std::move(frame));
        }
    } else if (event == kFioEventRow) {
        const auto* row = static_cast<FioRowRecord*>(data);
        ++r->rows;
        // bits points to a pointer, so both levels are tested before pixels are read.
        if (!r->print && row->bits && *row->bits) {
            // Onto the canvas at the frame's place.
            auto& pixels = r->frames.back().pixels;
            // Row 5 of a frame whose top is 10 lands on canvas row 15. A row above or below the
            // canvas ends the loop at once, as y does not change in it.
            const int y = r->info.top + row->y;
            for (int x = 0; x < row->width && y >= 0 && y < r->height; ++x) {
                const int cx = r->info.left + x;
                // Clips at the canvas sides and at the end of the row's data: with 3 bytes per
                // pixel, pixel 10 starts at byte 30, which must lie below rowBytes.
                if (cx >= 0 && cx < r->width && x * r->bytesPerPixel < row->rowBytes)
                    pixels[std::size_t(y) * std::size_t(r->width) + std::size_t(cx)] =
                        (*row->bits)[x * r->bytesPerPixel];
            }
        }
    } else if (event == kFioEventEnd && r->print) {
        // Printed at the end event because the row count is complete only then.
        std::printf("frame %d %dx%d palette=%d delay=%d left=%d top=%d transparent=%d disposal=%d "
                    "rows=%d\n",
                    r->info.number, r->info.width, r->info.height, r->info.paletteCount,
                    r->info.delay, r->info.left, r->info.top, r->info.transparentIndex,
                    r->info.disposal, r->rows);
    }
    return 1;
}

int Frames(const char* path) {
    const HGLOBAL data = qfFileGetFileData(path, 0);
    if (!data) {
        std::printf("refused\n");
        return 1;
    }
    FrameReader reader;
    const int result = qfFileReadFrame(data, OnFrame, &reader);
    // Freed before the result is tested, so success and failure both release the description.
    q32FileFreeFileData(data);
    if (result <= 0) {
        PrintError();
        return 1;
    }
    return 0;
}

// The extension the catalogue gives the description's format.
std::string FormatExtension(HGLOBAL data) {
    LONG format = 0;
    {
        qlm::GlobalLockGuard lock(data);
        // An empty extension equals no format's name, so RunLayers then refuses the file.
        if (!lock) return "";
        format = FioGetLong(lock.Data(), fio::kFormatNumber);
    }
    qlm::ScopedGlobal block(qfFileGetFormatInfo(int(format)));
    qlm::GlobalLockGuard info(block.Get());
    return info ? Text(info.Data() + fioinfo::kExtension, 4) : "";
}

// Collects a text line per layer instead of printing it: RunLayers has to print the size first,
// and nothing but "refused" when the read fails partway.
int OnLayer(int event, void* data, void* user, int) {
    auto* lines = static_cast<std::vector<std::string>*>(user);
    if (event != kFioEventFrame) return 1;
    const auto* info = static_cast<FioFrameInfo*>(data);
    const auto* layer = static_cast<const FioLayerRecord*>(info->layer);
    char line[64];
    // Prints edges, not sizes: a 30x40 layer at 10,20 gives 10,20,40,60. Four numbers of up to 11
    // characters with the rest of the text take 55 characters, so the buffer of 64 holds the
    // longest line.
    std::snprintf(line, sizeof line, " %d,%d,%d,%d mask=%d", int(info->left), int(info->top),
                  int(info->left + info->width), int(info->top + info->height),
                  info->hasMask ? 1 : 0);
    lines->push_back(std::to_string(info->number) + " " + (layer ? layer->name : "") + line);
    return 1;
}

} // namespace

// lmdev layers FILE: a layered file's size and its layers, read through the
// file description and the frame reader.
int lmdev::RunLayers(int argc, char** argv) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: lmdev layers FILE\n");
        return 2;
    }
    const HGLOBAL data = qfFileGetFileData(argv[0], 0);
    std::vector<std::string> lines;
    int width = 0, height = 0, count = 0;
    bool read = false;
    if (data) {
        {
            qlm::GlobalLockGuard lock(data);
            const BYTE* b = lock.Data();
            width = FioGetLong(b, fio::kWidth);
            height = FioGetLong(b, fio::kHeight);
            count = b[fio::kFrameCount] | (b[fio::kFrameCount + 1] << 8);
        }
        // The extension is tested first, so OnLayer, which casts the layer pointer to
        // FioLayerRecord, is run for PSD files only.
        read = FormatExtension(data) == "PSD" && qfFileReadFrame(data, OnLayer, &lines) > 0;
        q32FileFreeFileData(data);
    }
    if (!read) {
        std::printf("refused\n");
        return 1;
    }
    std::printf("size=%dx%d layers=%d\n", width, height, count);
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return 0;
}

namespace {

// Takes IN, OUT and the delays. A result of 2 makes RunFio print the usage; 0 and 1 are passed on
// as they are.
int WriteAni(int argc, char** argv) {
    if (argc < 2) return 2;
    std::vector<LONG> delays;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--delay") != 0) return 2;
        delays.push_back(LONG(std::atol(argv[i + 1])));
    }
    int format = 0;
    // Finds the number by extension, as the position in the catalogue is not fixed here; the first
    // match ends the loop.
    for (int f = 1; f <= qfFileGetFileFmtNum() && !format; ++f) {
        qlm::ScopedGlobal block(qfFileGetFormatInfo(f));
        qlm::GlobalLockGuard lock(block.Get());
        if (lock && Text(lock.Data() + fioinfo::kExtension, 4) == "ANI") format = f;
    }
    if (!format) {
        std::printf("error=no ANI format\n");
        return 1;
    }
    const HGLOBAL data = qfFileGetFileData(argv[0], 0);
    if (!data) {
        std::printf("refused\n");
        return 1;
    }
    FrameReader reader;
    reader.print = false;
    LONG type = 0;
    {
        // These fields must be set before qfFileReadFrame runs, since OnFrame sizes its canvases
        // and steps through the rows by them.
        qlm::GlobalLockGuard lock(data);
        reader.width = FioGetLong(lock.Data(), fio::kWidth);
        reader.height = FioGetLong(lock.Data(), fio::kHeight);
        type = FioGetLong(lock.Data(), fio::kImageType);
        if (FioGetLong(lock.Data(), fio::kBits) == 24) type = kFioTypeTrueColour;
        reader.bytesPerPixel = type == kFioTypeTrueColour ? 3 : 1;
    }
    // Clears an earlier failure, so that PrintError reports what this read recorded; the same is
    // done before the write.
    c32ResetDLLErrInfo();
    const int read = qfFileReadFrame(data, OnFrame, &reader);
    q32FileFreeFileData(data);
    if (read <= 0) {
        PrintError();
        return 1;
    }
    // Delays go to the frames in order. Two delays for five frames change the first two, the
    // others keep the delay read from the file, and surplus delays are ignored.
    for (std::size_t i = 0; i < reader.frames.size() && i < delays.size(); ++i)
        reader.frames[i].info.delay = delays[i];
    c32ResetDLLErrInfo();
    const int written =
        qfFileWriteFrames(argv[1], format, type, reader.width, reader.height, reader.frames);
    if (written != 1) {
        PrintError();
        return 1;
    }
    // Zeroed first, so the size prints as 0 if stat fails.
    struct stat st {};
    stat(argv[1], &st);
    std::printf("frames=%zu size=%lld\n", reader.frames.size(), static_cast<long long>(st.st_size));
    return 0;
}

} // namespace

namespace lmdev {

int RunFio(int argc, char** argv) {
    if (argc >= 1 && std::strcmp(argv[0], "list") == 0) return List();
    if (argc == 2 && std::strcmp(argv[0], "info") == 0) return Info(argv[1]);
    if (argc == 2 && std::strcmp(argv[0], "frames") == 0) return Frames(argv[1]);
    if (argc >= 3 && std::strcmp(argv[0], "write-ani") == 0) {
        const int result = WriteAni(argc - 1, argv + 1);
        if (result != 2) return result;
    }
    std::fprintf(stderr,
                 "usage: lmdev fio list | fio info FILE | fio frames FILE | fio write-ani IN OUT "
                 "[--delay D]...\n");
    return 2;
}

} // namespace lmdev
