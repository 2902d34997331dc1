/*
 * Checks how image files are described and read, and how the file dialogs turn their records into
 * prompt requests. A test writes a file, gets a description handle for it, copies the fields out
 * with Describe and pulls the pixels with ReadPlane, which has Receive collect the delivered rows
 * in a Capture. The handle must be freed afterwards, and several tests compare block and palette
 * counts to prove it. Dialog tests queue answers in a scripted prompt service and then inspect the
 * requests it recorded.
 */
#include "gdi_palette.h"
#include "global_memory.h"
#include "handle_table.h"
#include "q32file.h"

#include "scripted_prompts.h"
#include "test_env.h"

#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qlm::HandleKind;
using qlm::HandleTable;

// A description is a global memory block that refers to a palette, so leak checks need both
// counts.
std::size_t LiveBlocks() { return HandleTable::Instance().Count(HandleKind::GlobalMemory); }
std::size_t LivePalettes() { return HandleTable::Instance().Count(HandleKind::Palette); }

// What the receiver saw of one read.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<BYTE> pixels; // tight rows as delivered
    // Must be set before the read starts, because Receive derives the row length from it.
    std::size_t bytesPerPixel = 1;
    std::size_t rowBytes = 0;
    // Holds only the calls that brought rows; the closing call is tracked by the next field,
    // though it does count in calls.
    std::vector<DWORD> flags;
    bool endedWithEmptyCall = false;
    bool contiguous = true;
    bool sawFrameInfo = false;
    int stopAfter = -1; // answer 0 or stopValue after this many calls
    int stopValue = 0;
    int calls = 0;
};

// Appends each block of rows to the Capture behind userData and checks the arguments on the way.
// Returning 1 continues the read; another value can be scripted to stop it.
int Receive(QfReadRequest* request, int x, int y, int width, int rowCount, BYTE** rows,
            DWORD flags, int reserved1, int reserved2) {
    auto* c = static_cast<Capture*>(request->userData);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(reserved1, -1);
    EXPECT_EQ(reserved2, 7);
    ++c->calls;
    // The closing call carries no rows, so it has to be answered before rows is touched.
    if (!(flags & kQfRowsData)) {
        EXPECT_EQ(rowCount, 0);
        c->endedWithEmptyCall = true;
        return 1;
    }
    c->flags.push_back(flags);
    // The frame information is looked at only during the call; ReadPlane checks that the pointer
    // is null again once the read has returned.
    if (request->frameInfo) c->sawFrameInfo = request->frameInfo->size == 1080;
    c->width = width;
    c->rowBytes = std::size_t(width) * c->bytesPerPixel;
    // Rows must arrive from the top without gaps: y has to equal the number of rows gathered so
    // far.
    EXPECT_EQ(std::size_t(y), c->pixels.size() / c->rowBytes);
    for (int i = 0; i < rowCount; ++i)
        if (rows[i] != rows[0] + std::size_t(i) * c->rowBytes) c->contiguous = false;
    // Copies the block in one piece from rows[0], which depends on the rows lying end to end; the
    // loop above records whether they do.
    c->pixels.insert(c->pixels.end(), rows[0], rows[0] + std::size_t(rowCount) * c->rowBytes);
    c->height = y + rowCount;
    // The counter has already been raised, so a stopAfter of 0 stops on the first block, while a
    // negative one lets the read run through.
    if (c->stopAfter >= 0 && c->calls > c->stopAfter) return c->stopValue;
    return 1;
}

// Reads one plane, colour or mask, and returns the reader's result: positive for success, or 0 or
// the receiver's stop value otherwise.
int ReadPlane(HGLOBAL description, bool mask, int bits, Capture& capture) {
    QfReadRequest request;
    request.channels = mask ? kQfReadMask : kQfReadColour;
    if (!mask) {
        request.colourRequest = 7;
        // The requested depth travels in the upper 16 bits, so 24 becomes 0x180000.
        request.bitsWord = DWORD(bits) << 16;
    }
    // Zero stands for the file's own depth, needed here to size the rows. The guard's scope ends
    // before the read, so the description is not still locked by this function then.
    if (bits == 0) {
        qlm::GlobalLockGuard lock(description);
        bits = lock ? FioGetLong(lock.Data(), fio::kBits) : 8;
    }
    // Masks and indexed or grey pixels take one byte each; only 24-bit colour takes three.
    capture.bytesPerPixel = !mask && bits == 24 ? 3 : 1;
    request.userData = &capture;
    const int result = qfFileRead(description, &request, Receive);
    EXPECT_EQ(request.frameInfo, nullptr);
    return result;
}

struct Described {
    LONG format = 0, valid = 0, layout = 0, bits = 0, width = 0, height = 0, type = 0;
    // The default of -1 means no transparent index, since 0 is a valid one.
    LONG maskPlanes = 0, transparent = -1;
    WORD frames = 0;
    BYTE animated = 0;
    std::string path, name;
    std::vector<PALETTEENTRY> palette;
};

// Copies the fields while the block is locked, so the result stays usable after the description
// has been freed. If the lock fails, the defaults are returned.
Described Describe(HGLOBAL h) {
    Described d;
    qlm::GlobalLockGuard lock(h);
    const BYTE* b = lock.Data();
    if (!b) return d;
    d.format = FioGetLong(b, fio::kFormatNumber);
    d.valid = FioGetLong(b, fio::kValid);
    d.layout = FioGetLong(b, fio::kLayout);
    d.bits = FioGetLong(b, fio::kBits);
    d.width = FioGetLong(b, fio::kWidth);
    d.height = FioGetLong(b, fio::kHeight);
    d.type = FioGetLong(b, fio::kImageType);
    d.maskPlanes = FioGetLong(b, fio::kMaskPlanes);
    d.transparent = FioGetLong(b, fio::kTransparentIndex);
    // The frame count is a 16-bit field, so it is copied by its own size instead of through the
    // 32-bit reader.
    std::memcpy(&d.frames, b + fio::kFrameCount, 2);
    d.animated = b[fio::kAnimated];
    d.path = reinterpret_cast<const char*>(b + fio::kPath);
    d.name = qlm::QfFormatName(h);
    const HPALETTE palette = HPALETTE(FioGetLong(b, fio::kPalette));
    // Called without a buffer, GetPaletteEntries returns the number of entries, which sizes the
    // vector for the second call.
    d.palette.resize(GetPaletteEntries(palette, 0, 0, nullptr));
    GetPaletteEntries(palette, 0, UINT(d.palette.size()), d.palette.data());
    return d;
}

class Q32FileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_env.WorkDir() + "/" + name; }

    // A negative quality leaves the encoder's default in place. The writer is destroyed on return,
    // so the file is closed before the caller opens it.
    std::string Write(const std::string& name, const QImage& image, const char* format,
                      int quality = -1) {
        const std::string path = Path(name);
        QImageWriter writer(QString::fromStdString(path), format);
        if (quality >= 0) writer.setQuality(quality);
        EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
        return path;
    }

    std::string WriteBytes(const std::string& name, const std::string& bytes) {
        const std::string path = Path(name);
        EXPECT_TRUE(qlm::test::WriteFileBytes(path, bytes));
        return path;
    }

    qlm::test::ScopedTestEnv m_env;
};

// A 7 x 5 image with colours and alpha 0, 128 and 255.
QImage AlphaImage() {
    // Column 0 is fully transparent, the rest of row 1 has alpha 128 and all other pixels are
    // opaque. The colour terms stay within a byte: at most 6 * 36 = 216 for red and 4 * 60 = 240
    // for green.
    QImage image(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.setPixel(x, y,
                           qRgba(x * 36, y * 60, 200 - x * 20,
                                 x == 0   ? 0
                                 : y == 1 ? 128
                                          : 255));
    return image;
}

TEST_F(Q32FileTest, OtherFormatsWithAlphaGiveColourAndMaskPlanes) {
    const std::size_t blocks = LiveBlocks(), palettes = LivePalettes();
    const QImage source = AlphaImage();
    struct Case {
        const char* format;
        const char* file;
        int quality;
        const char* name;
    };
    // Opaque colours are compared exactly below, so WebP is written at quality 100 to keep lossy
    // encoding from changing them.
    for (const Case c : {Case{"tiff", "a.tif", -1, "TIFF"}, Case{"webp", "a.webp", 100, "WEBP"}}) {
        SCOPED_TRACE(c.format);
        const std::string path = Write(c.file, source, c.format, c.quality);
        const HGLOBAL h = qfFileGetFileData(path.c_str(), 0);
        ASSERT_NE(h, 0u);
        const Described d = Describe(h);
        EXPECT_GE(d.format, kQfFormatOther); // its own number in the catalogue
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.valid, 1);
        EXPECT_EQ(d.layout, 3);
        EXPECT_EQ(d.bits, 24);
        EXPECT_EQ(d.type, kFioTypeTrueColour);
        EXPECT_EQ(d.width, 7);
        EXPECT_EQ(d.height, 5);
        EXPECT_EQ(d.maskPlanes, 1);
        EXPECT_EQ(d.frames, 1);
        EXPECT_EQ(d.path, path);

        Capture colour;
        ASSERT_GT(ReadPlane(h, false, 24, colour), 0);
        Capture mask;
        ASSERT_GT(ReadPlane(h, true, 8, mask), 0);
        ASSERT_EQ(colour.pixels.size(), 7u * 5 * 3);
        ASSERT_EQ(mask.pixels.size(), 7u * 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const QRgb want = source.pixel(x, y);
                const std::size_t i = std::size_t(y) * 7 + x;
                // Alpha is compared for every pixel, before the colour check skips those that are
                // not opaque.
                EXPECT_EQ(mask.pixels[i], qAlpha(want)) << x << "," << y;
                if (qAlpha(want) != 255) continue; // colour under alpha may be stored premultiplied
                EXPECT_EQ(colour.pixels[i * 3], qRed(want)) << x << "," << y;
                EXPECT_EQ(colour.pixels[i * 3 + 1], qGreen(want));
                EXPECT_EQ(colour.pixels[i * 3 + 2], qBlue(want));
            }
        EXPECT_TRUE(q32FileFreeFileData(h));
    }
    EXPECT_EQ(LiveBlocks(), blocks);
    EXPECT_EQ(LivePalettes(), palettes);
}

TEST_F(Q32FileTest, IndexedBmpDeliversPaletteIndexesAndTheReceiverContract) {
    QImage source(40, 37, QImage::Format_Indexed8);
    source.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)});
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 40; ++x) source.setPixel(x, y, uint((x + 2 * y) % 4));
    const std::string path = Write("p.bmp", source, "bmp");
    const HGLOBAL h = qfFileGetFileData(path.c_str(), 0);
    ASSERT_NE(h, 0u);
    const Described d = Describe(h);
    EXPECT_EQ(d.name, "BMP");
    EXPECT_EQ(d.bits, 8);
    EXPECT_EQ(d.type, kFioTypePalette256);
    EXPECT_EQ(d.maskPlanes, 0);
    // The file may hold a longer table than the four colours set, so only a minimum is required.
    ASSERT_GE(d.palette.size(), 4u);
    EXPECT_EQ(d.palette[2].peBlue, 255);
    EXPECT_EQ(d.palette[3].peRed, 9);

    Capture c;
    ASSERT_GT(ReadPlane(h, false, 8, c), 0);
    ASSERT_EQ(c.pixels.size(), 40u * 37);
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(c.pixels[std::size_t(y) * 40 + x], (x + 2 * y) % 4);
    // Blocks of rows, flagged first and last, with a closing call without rows.
    EXPECT_GT(c.flags.size(), 1u);
    // The first and last flags must sit on different blocks, which is why the image has 37 rows
    // and more than one block is required above.
    EXPECT_EQ(c.flags.front(), kQfRowsData | kQfRowsFirst);
    EXPECT_EQ(c.flags.back(), kQfRowsData | kQfRowsLast);
    EXPECT_TRUE(c.contiguous);
    EXPECT_TRUE(c.endedWithEmptyCall);
    EXPECT_TRUE(c.sawFrameInfo);

    // 24-bit request of the same file: the palette's colours.
    Capture rgb;
    ASSERT_GT(ReadPlane(h, false, 24, rgb), 0);
    // Row 0 begins with indexes 0 and 1, which the table maps to red and green.
    EXPECT_EQ(std::vector<BYTE>(rgb.pixels.begin(), rgb.pixels.begin() + 6),
              (std::vector<BYTE>{255, 0, 0, 0, 255, 0}));

    // A receiver's stop value ends the read and becomes its result.
    for (int stop : {0, -1}) {
        Capture stopped;
        // Stops on the very first block. A call count of 1 then shows that no closing call follows
        // a stop.
        stopped.stopAfter = 0;
        stopped.stopValue = stop;
        EXPECT_EQ(ReadPlane(h, false, 8, stopped), stop);
        EXPECT_EQ(stopped.calls, 1);
    }
    Capture bad;
    // A depth of 16 is not offered, and the read fails without converting.
    EXPECT_EQ(ReadPlane(h, false, 16, bad), 0);
    q32FileFreeFileData(h);
}

// A GIF of width x 1 pixel frames, index 0, with a two-colour global table.
// The first frame's graphic control block names a transparent index.
std::string Gif(int frames, int transparent, bool trailer = true, int codeSize = 2) {
    std::string g = "GIF89a";
    // Lengths are passed along with the literals because the data contains zero bytes, at which a
    // plain C string would end.
    g += std::string("\x01\x00\x01\x00\x80\x00\x00", 7); // 1 x 1, table of 2
    g += std::string("\x10\x20\x30\xF0\xE0\xD0", 6);
    for (int f = 0; f < frames; ++f) {
        // Only the first frame gets the control block. The index and the closing zero are appended
        // as characters, so any index can be tested.
        if (f == 0 && transparent >= 0)
            g += std::string("\x21\xF9\x04\x01\x0A\x00", 6) + char(transparent) + '\0';
        g += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        // A parameter so that a test can write a code size that does not suit the data behind it,
        // as the broken-file test does with 12.
        g += char(codeSize);
        g += std::string("\x02\x44\x01\x00", 4);
    }
    if (trailer) g += ';';
    return g;
}

TEST_F(Q32FileTest, GifPngAndJpegAreDescribedFromTheirHeaders) {
    const std::size_t blocks = LiveBlocks(), palettes = LivePalettes();
    {
        const HGLOBAL h = qfFileGetFileData(WriteBytes("a.gif", Gif(3, 1)).c_str(), 0);
        ASSERT_NE(h, 0u);
        const Described d = Describe(h);
        EXPECT_EQ(d.format, kQfFormatGif);
        EXPECT_EQ(d.bits, 8);
        EXPECT_EQ(d.width, 1);
        EXPECT_EQ(d.frames, 3);
        EXPECT_EQ(d.animated, 1);
        EXPECT_EQ(d.maskPlanes, 1);
        EXPECT_EQ(d.transparent, 1);
        ASSERT_EQ(d.palette.size(), 2u);
        EXPECT_EQ(d.palette[1].peRed, 0xF0);
        Capture c;
        ASSERT_GT(ReadPlane(h, false, 8, c), 0);
        // The pixel has index 0 while index 1 is the transparent one, so the mask below reports it
        // as opaque, 255.
        EXPECT_EQ(c.pixels, std::vector<BYTE>{0});
        Capture m;
        ASSERT_GT(ReadPlane(h, true, 8, m), 0);
        EXPECT_EQ(m.pixels, std::vector<BYTE>{255});
        q32FileFreeFileData(h);
    }
    {
        // Complete frames without the trailer are kept.
        const HGLOBAL h = qfFileGetFileData(WriteBytes("b.gif", Gif(2, -1, false)).c_str(), 0);
        ASSERT_NE(h, 0u);
        // With no transparent index named, there is no mask plane either.
        EXPECT_EQ(Describe(h).frames, 2);
        EXPECT_EQ(Describe(h).maskPlanes, 0);
        q32FileFreeFileData(h);
    }
    {
        QImage indexed(3, 2, QImage::Format_Indexed8);
        indexed.setColorTable({qRgba(0, 0, 0, 0), qRgb(200, 100, 50)});
        indexed.fill(1);
        // Entry 0 has alpha 0 and only this pixel uses it, so the mask starts with 0 and is 255
        // for the other five.
        indexed.setPixel(0, 0, 0);
        const HGLOBAL h = qfFileGetFileData(Write("i.png", indexed, "png").c_str(), 0);
        ASSERT_NE(h, 0u);
        const Described d = Describe(h);
        EXPECT_EQ(d.format, kQfFormatPng);
        EXPECT_EQ(d.bits, 8);
        EXPECT_EQ(d.maskPlanes, 1);
        EXPECT_EQ(d.transparent, 0);
        ASSERT_GE(d.palette.size(), 2u);
        EXPECT_EQ(d.palette[1].peGreen, 100);
        Capture m;
        ASSERT_GT(ReadPlane(h, true, 8, m), 0);
        EXPECT_EQ(m.pixels, (std::vector<BYTE>{0, 255, 255, 255, 255, 255}));
        q32FileFreeFileData(h);
    }
    struct JpegCase {
        QImage::Format format;
        int bits;
    };
    // A grey JPEG is described with 8 bits and a colour one with 24. The format has no alpha, so
    // neither gets a mask plane.
    for (const JpegCase c :
         {JpegCase{QImage::Format_Grayscale8, 8}, JpegCase{QImage::Format_RGB32, 24}}) {
        QImage image(9, 4, c.format);
        image.fill(Qt::gray);
        const HGLOBAL h = qfFileGetFileData(Write("j.jpg", image, "jpeg").c_str(), 0);
        ASSERT_NE(h, 0u);
        const Described d = Describe(h);
        EXPECT_EQ(d.format, kQfFormatJpeg);
        EXPECT_EQ(d.bits, c.bits);
        EXPECT_EQ(d.width, 9);
        EXPECT_EQ(d.maskPlanes, 0);
        q32FileFreeFileData(h);
    }
    EXPECT_EQ(LiveBlocks(), blocks);
    EXPECT_EQ(LivePalettes(), palettes);
}

// PNG stores its numbers high byte first: 13 becomes 0, 0, 0, 13.
std::string Be32(DWORD v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

TEST_F(Q32FileTest, BrokenFilesAreRefusedWithoutLeaks) {
    const std::size_t blocks = LiveBlocks(), palettes = LivePalettes();
    const std::string png = "\x89PNG\r\n\x1a\n";
    // The header data is 4 + 4 + 5 = 13 bytes, which matches the announced length, so the file in
    // the list fails only at the checksum placed behind it.
    const std::string ihdr =
        Be32(13) + "IHDR" + Be32(4) + Be32(4) + std::string("\x08\x02\0\0\0", 5);
    // A BMP header announcing 100000 x 100000 pixels of 24 bits.
    std::string bmp = "BM" + std::string(52, '\0');
    // Writes each value low byte first at its offset: 100000 is 0x186A0 and becomes A0 86 01 00.
    // At 3 bytes per pixel the image would need 30 billion bytes, while the file ends after its 54
    // header bytes.
    for (const auto& [at, value] : {std::pair{10, 54}, {14, 40}, {18, 100000}, {22, 100000}})
        for (int i = 0; i < 4; ++i) bmp[std::size_t(at + i)] = char(value >> (8 * i));
    bmp[26] = 1, bmp[28] = 24;
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c :
         {Case{"empty.bmp", ""}, Case{"short.gif", "GIF89a\x01\x00"},
          Case{"lzw.gif", Gif(1, -1, true, 12)}, Case{"no-frames.gif", Gif(0, -1)},
          Case{"crc.png", png + ihdr + "XXXX"},
          Case{"zero.png", png + Be32(13) + "IHDR" + std::string(13, '\0') + "0000"},
          Case{"huge.bmp", bmp}, Case{"eoi.jpg", std::string("\xFF\xD8\xFF\xD9", 4)},
          Case{"two.jpg", std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x02", 12)},
          Case{"noise.bin", std::string("\x13\x37\x00\xFFnoise", 10)}}) {
        // The name in the message tells the cases apart, as the check does not stop the loop.
        EXPECT_EQ(qfFileGetFileData(WriteBytes(c.name, c.bytes).c_str(), 0), 0u) << c.name;
    }
    EXPECT_EQ(qfFileGetFileData(Path("missing.png").c_str(), 0), 0u);
    EXPECT_EQ(qfFileGetFileData(nullptr, 0), 0u);
    // A path longer than the description's field is refused, not cut.
    const std::string deep = m_env.WorkDir() + "/" + std::string(200, 'd');
    fs::create_directories(deep);
    QImage small(2, 2, QImage::Format_RGB32);
    small.fill(Qt::red);
    const std::string longPath = deep + "/" + std::string(80, 'n') + ".bmp";
    // Saving must work first; otherwise the refusal below could come from a missing file instead
    // of the length of its path.
    ASSERT_TRUE(small.save(QString::fromStdString(longPath), "bmp"));
    EXPECT_EQ(qfFileGetFileData(longPath.c_str(), 0), 0u);
    // A description block of someone else is not read.
    const HGLOBAL foreign = GlobalAlloc(GHND, fio::kCommonSize + fio::kOwnTailSize);
    Capture c;
    // The block is zeroed and has the full size of a description, so it must be its contents that
    // give it away. A refused read leaves it to the caller, who frees it.
    EXPECT_EQ(ReadPlane(foreign, false, 24, c), 0);
    GlobalFree(foreign);
    EXPECT_EQ(LiveBlocks(), blocks);
    EXPECT_EQ(LivePalettes(), palettes);
}

TEST_F(Q32FileTest, EveryDamagedFixtureIsRefusedOrReadWithoutCrash) {
    const std::size_t blocks = LiveBlocks(), palettes = LivePalettes();
    for (const char* folder : {"broken", "recoverable"}) {
        const fs::path dir = fs::path(QLM_TEST_DATA) / folder;
        ASSERT_TRUE(fs::is_directory(dir));
        int files = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            // The README and the Python scripts lying beside the fixtures are not test images.
            if (!entry.is_regular_file() || entry.path().filename() == "README" ||
                entry.path().extension() == ".py")
                continue;
            ++files;
            const HGLOBAL h = qfFileGetFileData(entry.path().c_str(), 0);
            // Refusal is a valid outcome. Files that do get a description are read in both planes,
            // and the results are ignored because only a clean finish and the final counts matter.
            if (!h) continue;
            Capture colour, mask;
            ReadPlane(h, false, 0, colour);
            ReadPlane(h, true, 8, mask);
            q32FileFreeFileData(h);
        }
        // Without this, an empty folder would let the test pass without having tried anything.
        EXPECT_GT(files, 0) << folder;
    }
    EXPECT_EQ(LiveBlocks(), blocks);
    EXPECT_EQ(LivePalettes(), palettes);
}

// Plays the dialog's check box owner. The static state survives between calls: the init event
// hands it out and the click event stores the new value.
int SnapHook(HWND, UINT event, BOOL* checked) {
    static BOOL state = TRUE;
    if (event == kQfHookInit) *checked = state;
    if (event == kQfHookClicked) state = *checked;
    return 1;
}

TEST_F(Q32FileTest, ImageDialogsGoThroughThePromptService) {
    qlm::test::ScriptedPrompts prompts;
    char file[260] = "";
    QfImageDialogRecord record;
    // The filter is a list of name and pattern pairs, each ended by a zero. The literal's own
    // terminator adds the second zero that closes the list.
    record.filter = "Images\0*.png;*.gif\0All\0*.*\0";
    record.file = file;
    record.fileSize = sizeof(file);
    record.initialFolder = "/start";
    record.title = "Open";
    record.flags = 0x00221824;
    record.templateId = kQfSnapTemplateId;
    record.hook = SnapHook;
    prompts.fileAnswers = {"/img/a.png"};
    // The scripted user picks a file and clears the snap option, which started as set.
    prompts.snapAnswer = 0;
    ASSERT_TRUE(q32FileGetOpenFileName(&record));
    EXPECT_STREQ(file, "/img/a.png");
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    const qlm::FileDialogRequest& r = prompts.fileRequests[0];
    EXPECT_FALSE(r.save);
    EXPECT_TRUE(r.imageDialog);
    EXPECT_TRUE(r.fileMustExist);
    EXPECT_TRUE(r.pathMustExist);
    EXPECT_FALSE(r.overwritePrompt);
    EXPECT_TRUE(r.showSnapOption);
    EXPECT_TRUE(r.snapToImage); // the hook's first state
    EXPECT_EQ(r.initialFolder, "/start");
    EXPECT_EQ(r.title, "Open");
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].patterns, (std::vector<std::string>{"*.png", "*.gif"}));
    // Starts as TRUE so that a FALSE afterwards can only come from the state the hook stored.
    BOOL now = TRUE;
    SnapHook(nullptr, kQfHookInit, &now);
    EXPECT_FALSE(now); // the click reached the hook

    // Saving without the options; a cancel and a path too long for the buffer fail.
    QfImageDialogRecord save;
    char small[8] = "";
    save.file = small;
    save.fileSize = sizeof(small);
    save.flags = 0x00220826;
    // One answer for each of the next two prompts: the first is 16 characters and cannot fit into
    // 8 bytes, the second is a cancel. The buffer must stay empty rather than receive a cut path.
    prompts.fileAnswers = {"/a/long/name.png", ""};
    prompts.snapAnswer = -1;
    EXPECT_FALSE(q32FileGetSaveFileName(&save));
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(prompts.fileRequests.back().save);
    EXPECT_TRUE(prompts.fileRequests.back().overwritePrompt);
    EXPECT_FALSE(prompts.fileRequests.back().showSnapOption);
    EXPECT_FALSE(q32FileGetSaveFileName(&save));
    // A record that states the wrong size is refused.
    save.recordSize = 12;
    EXPECT_FALSE(q32FileGetSaveFileName(&save));
}

TEST_F(Q32FileTest, OpenDialogWithoutFilterOffersTheReadableTypesThenAllFiles) {
    qlm::test::ScriptedPrompts prompts;
    char file[260] = "";
    QfImageDialogRecord record;
    record.file = file;
    record.fileSize = sizeof(file);
    record.flags = 0x00221824;
    // Two cancels, one for the open prompt and one for the save prompt further down; only the
    // recorded requests are of interest.
    prompts.fileAnswers = {"", ""};
    EXPECT_FALSE(q32FileGetOpenFileName(&record));
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    const std::vector<qlm::FileFilter>& filters = prompts.fileRequests[0].filters;
    ASSERT_EQ(filters.size(), 2u);
    const std::vector<std::string>& images = filters[0].patterns;
    for (const char* type : {"*.gif", "*.jpg", "*.jpeg", "*.png", "*.bmp"})
        EXPECT_NE(std::find(images.begin(), images.end(), type), images.end()) << type;
    // A set drops duplicates, so equal sizes mean that no pattern is listed twice.
    EXPECT_EQ(std::set<std::string>(images.begin(), images.end()).size(), images.size());
    EXPECT_EQ(filters[1].patterns, std::vector<std::string>{"*"});
    // A save prompt keeps the filter it is given (none here).
    EXPECT_FALSE(q32FileGetSaveFileName(&record));
    // The list of readable types is added for opening only, although the same record is used for
    // both prompts.
    EXPECT_TRUE(prompts.fileRequests.back().filters.empty());
}

} // namespace
