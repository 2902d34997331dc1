/*
 * Saves generated pictures with JpegSave, reads them back with JpegReadFile and judges the files
 * in two ways: by their raw markers and by their decoded pixels. A test usually builds pixel
 * bytes, wraps them in an image buffer, saves into its own work directory and then calls
 * ParseMarkers, Read or both. Pixels are compared by PSNR where loss is expected and exactly where
 * two files must carry the same coefficients. libjpeg is also called directly, to write CMYK input
 * and to recode coefficients under other scan scripts. The generators use fixed seeds, and the
 * pinned hashes at the end depend on each byte they produce.
 */
#include "codepage.h"
#include "handle_table.h"
#include "q32base.h"
#include "qlmjpgen.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using qlm::HandleKind;
using qlm::HandleTable;
using qlm::ScopedBuf;
using qlm::test::ReadFileBytes;
using qlm::test::ScopedTestEnv;
using qlm::test::WriteFileBytes;

// A photo-like picture: smooth shading, hard edges, fine texture and noise,
// so that quality and subsampling make a measurable difference.
std::vector<BYTE> PhotoPixels(int width, int height, int channels) {
    // Rows are packed without padding. The order of the random draws is part of the result, so an
    // added or removed draw changes the later pixels and with them the pinned hashes.
    std::vector<BYTE> pixels(std::size_t(width) * height * channels);
    std::mt19937 random(42);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double shade = 0.5 + 0.5 * std::sin(x * 0.05) * std::cos(y * 0.07);
            // A disc centred at a third of the width and half the height, with a quarter of the
            // height as radius. It supplies the hard edge.
            const bool disc =
                (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
                (height / 4) * (height / 4);
            // A checkerboard of 3 x 3 pixel squares, with 20 added on every second square.
            const double texture = ((x / 3 + y / 3) % 2) * 20.0;
            for (int c = 0; c < channels; ++c) {
                // Channel 2 can reach 240 + 20 + 15 = 275, hence the clamp before the conversion
                // to a byte.
                double v = shade * (160 + 40 * c) + texture + double(random() % 16);
                // Inside the disc the value is replaced, not added to, and a second random number
                // is drawn.
                if (disc)
                    v = 230 - 60 * c + double(random() % 8);
                pixels[(std::size_t(y) * width + x) * channels + c] =
                    BYTE(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return pixels;
}

// The pixel vector has to hold packed rows of the given depth. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value.
ScopedBuf MakeBuffer(int width, int height, int bits, const std::vector<BYTE>& pixels) {
    ScopedBuf buf;
    EXPECT_TRUE(buf32Alloc(buf.Out(), bits, width, height, kBufKindPlain, nullptr));
    EXPECT_TRUE(buf32MergeMem(buf.Get(), 0, 0, pixels.data(), width, height));
    return buf;
}

std::vector<BYTE> Pixels(HBUF buf) {
    // Sized by the buffer's own row length. The round-trip test compares this size with its packed
    // source, so rows of 61 x 3 = 183 bytes have to come back without padding.
    BUF32INFO info;
    EXPECT_TRUE(buf32GetInfo(buf, &info));
    std::vector<BYTE> out(std::size_t(info.rowBytes) * info.height);
    EXPECT_TRUE(buf32GetMem(buf, 0, 0, int(info.width), int(info.height), out.data()));
    return out;
}

// Expects both vectors to have the same length and gives 99 for equal ones. The limits used below
// correspond to a root mean square error of about 4.5 levels for 35 dB and about 13 for 26 dB.
double Psnr(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * double(a[i] - b[i]);
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// The markers before the scan data: SOF type, sampling factors, tables, comment.
struct JpegMarkers {
    // Stays -1 if no frame header of the three types looked for is found.
    int sofType = -1;
    std::vector<int> sampling;              // 0xHV per component
    std::map<int, std::vector<int>> tables; // DQT id -> 64 values in zig-zag order
    std::string comment;
};

JpegMarkers ParseMarkers(const std::string& f) {
    // Meant for well-formed files that JpegSave has written: the segment contents are read without
    // comparing their positions with the end of the data.
    JpegMarkers m;
    // Goes through unsigned char, because with a signed char 0xFF would read as -1 and no marker
    // would match.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(f[i]); };
    // Skips the two bytes of the start-of-image marker, which has no length field.
    std::size_t pos = 2;
    while (pos + 4 <= f.size() && byte(pos) == 0xFF) {
        const int marker = byte(pos + 1);
        // The length counts its own two bytes but not the marker. A comment of 7 bytes has length
        // 9, and the next marker follows at pos + 11.
        const std::size_t length = (byte(pos + 2) << 8) | byte(pos + 3);
        const std::size_t body = pos + 4;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            m.sofType = marker;
            // The frame body has precision, height and width in five bytes, then the component
            // count. Three bytes per component follow, with the sampling factors in the second,
            // hence the offset 7 + 3 * c.
            for (int c = 0; c < byte(body + 5); ++c)
                m.sampling.push_back(byte(body + 7 + c * 3));
        } else if (marker == 0xDB) {
            // One segment can hold several tables. Each takes 65 bytes, one for precision and id
            // and 64 for the values, which is the layout of 8-bit tables.
            for (std::size_t t = body; t < pos + 2 + length; t += 65) {
                std::vector<int> values;
                for (int i = 0; i < 64; ++i)
                    values.push_back(byte(t + 1 + i));
                m.tables[byte(t) & 15] = values;
            }
        } else if (marker == 0xFE) {
            // Takes the body without the two length bytes. If a file had several comments, the
            // last one would be kept.
            m.comment = f.substr(body, length - 2);
        } else if (marker == 0xDA) {
            // Compressed data without segment lengths follows the scan header, so the walk has to
            // end here. In a progressive file, what stands between later scans is not seen.
            break;
        }
        pos += 2 + length;
    }
    return m;
}

struct ReadResult {
    int result = 0;
    int type = 0;
    std::vector<BYTE> pixels;
    std::string comment;
    int width = 0, height = 0;
};

// Collects what a caller of JpegReadFile sees. If no buffer comes back, pixels stays empty and the
// size 0, which the damage tests check.
ReadResult Read(const std::string& path, int commentSize = 512) {
    ReadResult r;
    HBUF buf = 0;
    // One byte longer than announced and filled with 'z'. An empty comment in the result therefore
    // means that the reader really wrote the terminator.
    std::vector<char> comment(std::size_t(commentSize) + 1, 'z');
    r.result = JpegReadFile(path.c_str(), &buf, &r.type, commentSize, comment.data());
    r.comment = comment.data();
    if (buf) {
        buf32GetWHU(buf, &r.width, &r.height, nullptr);
        r.pixels = Pixels(buf);
        // The pixels have been copied out, so the buffer is released here and the tests that count
        // image buffers see no trace of the read.
        buf32Free(buf);
    }
    return r;
}

// The record keeps the comment pointer, not the text, so the string has to outlive the call to
// JpegSave. Without a comment the present flag is 0.
JpegSaveRecord Record(LONG mode, LONG subsampling, LONG quality, LONG secondQuality,
                      const char* comment = nullptr) {
    JpegSaveRecord r;
    r.mode = mode;
    r.subsampling = subsampling;
    r.quality = quality;
    r.secondQuality = secondQuality;
    r.commentPresent = comment ? 1 : 0;
    r.comment = comment;
    return r;
}

TEST(JpegRoundTrip, ColourAndGreyWithTheirComment) {
    ScopedTestEnv env;
    // The count is taken again after the loop. By then the source buffers have gone out of scope
    // and Read has freed its own, so the numbers have to agree.
    const std::size_t buffers = HandleTable::Instance().Count(HandleKind::ImageBuffer);
    const char* comment = "图片注释 — comment";
    for (int bits : {24, 8}) {
        const std::string path = env.WorkDir() + "/rt.jpg";
        // Neither 61 nor 43 is a multiple of 8, so the right and bottom edges fall into partly
        // filled blocks.
        const std::vector<BYTE> source = PhotoPixels(61, 43, bits / 8);
        ScopedBuf buf = MakeBuffer(61, 43, bits, source);
        const JpegSaveRecord rec =
            Record(kJpegModeStandardOptimised, kJpegSubsampleNone, 95, 95, comment);
        ASSERT_TRUE(JpegSave(path.c_str(), &rec, buf.Get()));
        EXPECT_EQ(ParseMarkers(ReadFileBytes(path)).comment, comment);
        const ReadResult r = Read(path);
        ASSERT_EQ(r.result, kJpegReadOk) << bits;
        EXPECT_EQ(r.type, bits == 24 ? kJpegTypeRgb : kJpegTypeGrey);
        EXPECT_EQ(r.width, 61);
        EXPECT_EQ(r.height, 43);
        EXPECT_EQ(r.comment, comment);
        ASSERT_EQ(r.pixels.size(), source.size());
        EXPECT_GT(Psnr(source, r.pixels), 35.0) << bits;
    }
    EXPECT_EQ(HandleTable::Instance().Count(HandleKind::ImageBuffer), buffers);
}

// One save setting and the two header values it has to produce.
struct ModeCase {
    LONG mode, subsampling;
    int sofType, lumaSampling;
};

class JpegModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(JpegModes, FrameTypeAndSamplingFactorsAreWritten) {
    ScopedTestEnv env;
    const ModeCase c = GetParam();
    const std::string path = env.WorkDir() + "/mode.jpg";
    const std::vector<BYTE> source = PhotoPixels(50, 34, 3);
    ScopedBuf buf = MakeBuffer(50, 34, 24, source);
    const JpegSaveRecord rec = Record(c.mode, c.subsampling, 80, 80);
    ASSERT_TRUE(JpegSave(path.c_str(), &rec, buf.Get()));
    const JpegMarkers m = ParseMarkers(ReadFileBytes(path));
    EXPECT_EQ(m.sofType, c.sofType);
    // Chroma keeps 0x11 in each mode, and luma carries the subsampling: 0x22 halves chroma in both
    // directions, 0x21 only horizontally.
    EXPECT_EQ(m.sampling, (std::vector<int>{c.lumaSampling, 0x11, 0x11}));
    const ReadResult r = Read(path);
    ASSERT_EQ(r.result, kJpegReadOk);
    // Lower than the limit of the round-trip test, because quality is 80 here and some of the
    // cases also drop chroma resolution.
    EXPECT_GT(Psnr(source, r.pixels), 26.0);
}

// The name generator turns mode and subsampling into the test name. gtest requires unique names,
// so a pair may occur only once in this list.
INSTANTIATE_TEST_SUITE_P(
    ModesAndSubsampling, JpegModes,
    ::testing::Values(ModeCase{kJpegModeProgressive, kJpegSubsampleNone, 0xC2, 0x11},
                      ModeCase{kJpegModeProgressive, kJpegSubsample411, 0xC2, 0x22},
                      ModeCase{kJpegModeProgressive, kJpegSubsample422, 0xC2, 0x21},
                      ModeCase{kJpegModeStandard, kJpegSubsampleNone, 0xC0, 0x11},
                      ModeCase{kJpegModeStandard, kJpegSubsample411, 0xC0, 0x22},
                      ModeCase{kJpegModeStandardOptimised, kJpegSubsample422, 0xC0, 0x21}),
    [](const auto& info) {
        return "mode" + std::to_string(info.param.mode) + "_sub" +
               std::to_string(info.param.subsampling);
    });

TEST(JpegSave, OptimisedCodingIsSmallerThanStandardTables) {
    ScopedTestEnv env;
    ScopedBuf buf = MakeBuffer(120, 90, 24, PhotoPixels(120, 90, 3));
    std::vector<std::size_t> sizes;
    // The loop order fixes the indexes: sizes[0] is the standard file and sizes[1] the optimised
    // one. Pixels and quality are equal, so the difference comes from the Huffman tables.
    for (LONG mode : {kJpegModeStandard, kJpegModeStandardOptimised}) {
        const std::string path = env.WorkDir() + "/m" + std::to_string(mode) + ".jpg";
        const JpegSaveRecord rec = Record(mode, kJpegSubsample411, 75, 75);
        ASSERT_TRUE(JpegSave(path.c_str(), &rec, buf.Get()));
        sizes.push_back(ReadFileBytes(path).size());
    }
    EXPECT_LT(sizes[1], sizes[0]);
}

// The progressive file carries the coefficients of the baseline ones under
// another scan order, so it decodes to the same pixels (the progressive
// output before its scan script was chosen per image did too).
TEST(JpegSave, ProgressiveDecodesAsBaseline) {
    ScopedTestEnv env;
    const struct {
        int bits;
        LONG subsampling;
    } cases[] = {{24, kJpegSubsampleNone},
                 {24, kJpegSubsample411},
                 {24, kJpegSubsample422},
                 {8, kJpegSubsampleNone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits * 10 + c.subsampling);
        ScopedBuf buf = MakeBuffer(203, 117, c.bits, PhotoPixels(203, 117, c.bits / 8));
        // Filled in loop order, so decoded[0] is the baseline result and decoded[1] the
        // progressive one.
        std::vector<ReadResult> decoded;
        for (LONG mode : {kJpegModeStandardOptimised, kJpegModeProgressive}) {
            const std::string path = env.WorkDir() + "/p" + std::to_string(mode) + ".jpg";
            JpegSaveRecord rec = Record(mode, c.subsampling, 75, 60);
            rec.commentPresent = 1;
            rec.comment = "kept";
            ASSERT_TRUE(JpegSave(path.c_str(), &rec, buf.Get()));
            decoded.push_back(Read(path));
            EXPECT_EQ(ParseMarkers(ReadFileBytes(path)).comment, "kept");
        }
        ASSERT_EQ(decoded[1].result, kJpegReadOk);
        // The name is built from the number of the mode, so p0.jpg is the progressive file only
        // while kJpegModeProgressive is 0.
        EXPECT_EQ(ParseMarkers(ReadFileBytes(env.WorkDir() + "/p0.jpg")).sofType, 0xC2);
        // Compares inside EXPECT_TRUE, so that a failure does not print two vectors of up to 71253
        // bytes.
        EXPECT_TRUE(decoded[0].pixels == decoded[1].pixels);
    }
}

// The error handler in TranscodedSize is a lambda without captures and reaches its jump buffer
// through this pointer. Each call sets it anew, so two calls must not overlap.
std::jmp_buf* g_transcodeJump = nullptr;

// The bytes of a JPEG file's coefficients coded again under another
// progressive scan script by libjpeg itself; 0 if libjpeg refuses.
std::size_t TranscodedSize(const std::string& file, const std::vector<jpeg_scan_info>& script) {
    // Kept on the heap because local variables changed between setjmp and longjmp have no certain
    // value afterwards. The cleanup can still read bytes from here after an error.
    struct Coder {
        jpeg_decompress_struct in{};
        jpeg_compress_struct out{};
        jpeg_error_mgr error{};
        std::jmp_buf jump;
        unsigned char* bytes = nullptr;
        unsigned long size = 0;
    };
    auto c = std::make_unique<Coder>();
    c->in.err = c->out.err = jpeg_std_error(&c->error);
    // libjpeg does not allow this handler to return, so it jumps back to the setjmp below.
    c->error.error_exit = [](j_common_ptr) { std::longjmp(*g_transcodeJump, 1); };
    g_transcodeJump = &c->jump;
    // Set to the real size only after the last coding step, so a jump out of the block leaves 0 as
    // the sign of failure.
    std::size_t result = 0;
    jpeg_create_decompress(&c->in);
    jpeg_create_compress(&c->out);
    if (!setjmp(c->jump)) {
        jpeg_mem_src(&c->in, reinterpret_cast<const unsigned char*>(file.data()), file.size());
        jpeg_read_header(&c->in, TRUE);
        // Reads the quantised coefficients without turning them into pixels, so recoding adds no
        // loss and the sizes differ only through the coding.
        jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&c->in);
        jpeg_mem_dest(&c->out, &c->bytes, &c->size);
        jpeg_copy_critical_parameters(&c->in, &c->out);
        // Has to come after jpeg_copy_critical_parameters, which resets the compressor to its
        // defaults and would discard the script.
        c->out.scan_info = script.data();
        c->out.num_scans = int(script.size());
        c->out.optimize_coding = TRUE;
        jpeg_write_coefficients(&c->out, coefficients);
        // The coefficient arrays belong to the decompressor, so writing has to be finished before
        // c->in is destroyed.
        jpeg_finish_compress(&c->out);
        result = c->size;
    }
    // Reached on success and after an error alike. The memory from jpeg_mem_dest is not released
    // with the compressor and is freed separately.
    jpeg_destroy_compress(&c->out);
    jpeg_destroy_decompress(&c->in);
    std::free(c->bytes);
    return result;
}

std::vector<BYTE> FlatPixels(int width, int height, int channels) {
    // Horizontal bands eight rows high alternate between 90 and 130, plus the channel number. At
    // 64 pixels and 3 channels a band is 1536 bytes long. The bands line up with the 8 x 8 blocks,
    // so a block contains no edge.
    std::vector<BYTE> pixels(std::size_t(width) * height * channels);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = BYTE(90 + (i / std::size_t(channels * width * 8)) % 2 * 40 + i % channels);
    return pixels;
}

std::vector<BYTE> NoisePixels(int width, int height, int channels) {
    std::vector<BYTE> pixels(std::size_t(width) * height * channels);
    std::mt19937 random(7);
    // Keeps the low eight bits of each draw. Neighbouring pixels are unrelated, which leaves the
    // coder little to save.
    for (BYTE& p : pixels)
        p = BYTE(random());
    return pixels;
}

// The progressive script is chosen per image from bands with and without
// successive approximation: the file decodes as the baseline one and is no
// larger than the same coefficients under fixed scripts of either kind.
TEST(JpegSave, ProgressiveScriptIsTheSmallestOfTheCandidates) {
    ScopedTestEnv env;
    // Describes one AC scan, which progressive JPEG allows for a single component only. Here from
    // and to are zig-zag positions, ah the bits held back so far and al the bits still held back.
    // ac(0, 1, 63, 0, 2) sends luma without its two lowest bits, and the scans with 2, 1 and 1, 0
    // then add one bit each.
    const auto ac = [](int component, int from, int to, int ah, int al) {
        return jpeg_scan_info{1, {component, 0, 0, 0}, from, to, ah, al};
    };
    // Unlike AC scans, DC scans may cover several components. The scripts send the three together
    // here, or luma first and then the two chroma components.
    const jpeg_scan_info dc3 = {3, {0, 1, 2, 0}, 0, 0, 0, 0};
    const jpeg_scan_info dc0 = {1, {0, 0, 0, 0}, 0, 0, 0, 0};
    const jpeg_scan_info dc12 = {2, {1, 2, 0, 0}, 0, 0, 0, 0};
    const std::vector<std::vector<jpeg_scan_info>> colourScripts = {
        {dc3, ac(0, 1, 2, 0, 0), ac(0, 3, 63, 0, 0), ac(1, 1, 63, 0, 0), ac(2, 1, 63, 0, 0)},
        {dc3, ac(0, 1, 63, 0, 1), ac(1, 1, 63, 0, 0), ac(2, 1, 63, 0, 0), ac(0, 1, 63, 1, 0)},
        {dc0, dc12, ac(0, 1, 63, 0, 2), ac(1, 1, 63, 0, 1), ac(2, 1, 63, 0, 1),
         ac(0, 1, 63, 2, 1), ac(0, 1, 63, 1, 0), ac(1, 1, 63, 1, 0), ac(2, 1, 63, 1, 0)},
    };
    const std::vector<std::vector<jpeg_scan_info>> greyScripts = {
        {dc0, ac(0, 1, 5, 0, 0), ac(0, 6, 63, 0, 0)},
        {dc0, ac(0, 1, 2, 0, 1), ac(0, 3, 63, 0, 1), ac(0, 1, 63, 1, 0)},
        {dc0, ac(0, 1, 63, 0, 2), ac(0, 1, 63, 2, 1), ac(0, 1, 63, 1, 0)},
    };
    using Pixels = std::vector<BYTE> (*)(int, int, int);
    // Besides ordinary pictures, the list has inputs at the edges of the format: flat blocks with
    // hardly any AC data, pure noise, and sizes smaller than a block.
    const struct {
        const char* name;
        Pixels pixels;
        int width, height, bits;
        LONG subsampling;
    } cases[] = {
        {"photo", PhotoPixels, 240, 160, 24, kJpegSubsample411},
        {"photo 4:2:2", PhotoPixels, 97, 61, 24, kJpegSubsample422},
        {"grey photo", PhotoPixels, 130, 90, 8, kJpegSubsampleNone},
        {"flat", FlatPixels, 64, 48, 24, kJpegSubsample411},
        {"noise", NoisePixels, 40, 40, 24, kJpegSubsampleNone},
        {"one pixel", PhotoPixels, 1, 1, 24, kJpegSubsample411},
        {"thin", NoisePixels, 9, 1, 8, kJpegSubsampleNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedBuf buf = MakeBuffer(c.width, c.height, c.bits,
                                   c.pixels(c.width, c.height, c.bits / 8));
        const std::string baseline = env.WorkDir() + "/b.jpg";
        const std::string progressive = env.WorkDir() + "/p.jpg";
        const JpegSaveRecord b = Record(kJpegModeStandardOptimised, c.subsampling, 75, 75);
        const JpegSaveRecord p = Record(kJpegModeProgressive, c.subsampling, 75, 75);
        ASSERT_TRUE(JpegSave(baseline.c_str(), &b, buf.Get()));
        ASSERT_TRUE(JpegSave(progressive.c_str(), &p, buf.Get()));
        const ReadResult decodedBaseline = Read(baseline);
        const ReadResult decoded = Read(progressive);
        ASSERT_EQ(decoded.result, kJpegReadOk);
        // Equal pixels show that both files hold the same coefficients, which makes the size
        // comparison below a fair one.
        EXPECT_TRUE(decoded.pixels == decodedBaseline.pixels);
        const std::size_t size = ReadFileBytes(progressive).size();
        // The scripts are applied to the baseline file. Colour scripts name three components and
        // would not fit a grey image, hence the choice by depth.
        for (const auto& script : c.bits == 24 ? colourScripts : greyScripts) {
            const std::size_t fixed = TranscodedSize(ReadFileBytes(baseline), script);
            ASSERT_GT(fixed, 0u);
            // Equality is allowed, since the encoder may settle on one of these scripts itself.
            EXPECT_LE(size, fixed) << script.size();
        }
    }
}

TEST(JpegSave, LumaAndChromaTablesFollowTheirOwnQuality) {
    ScopedTestEnv env;
    const std::string path = env.WorkDir() + "/q.jpg";
    ScopedBuf buf = MakeBuffer(16, 16, 24, PhotoPixels(16, 16, 3));
    const JpegSaveRecord rec = Record(kJpegModeStandard, kJpegSubsampleNone, 90, 30);
    ASSERT_TRUE(JpegSave(path.c_str(), &rec, buf.Get()));
    const JpegMarkers m = ParseMarkers(ReadFileBytes(path));
    ASSERT_EQ(m.tables.size(), 2u);
    // First entries (DC) of the standard tables, 16 and 17, scaled by 20% and 166%.
    EXPECT_EQ(m.tables.at(0)[0], (16 * 20 + 50) / 100);
    // libjpeg scales by 200 - 2 * q from quality 50 upwards and by 5000 / q below. Quality 90
    // gives 20 and a luma entry of 370 / 100 = 3. Quality 30 gives 166 and a chroma entry of 2872
    // / 100 = 28.
    EXPECT_EQ(m.tables.at(1)[0], (17 * 166 + 50) / 100);
    // Quality 0 counts as 1: the coarsest baseline table, not a failure.
    const JpegSaveRecord zero = Record(kJpegModeStandard, kJpegSubsampleNone, 0, 0);
    ASSERT_TRUE(JpegSave(path.c_str(), &zero, buf.Get()));
    // Quality 1 scales by 5000 percent, which takes the last luma entry from 99 to 4950. Baseline
    // tables hold bytes, so the value is cut to 255.
    EXPECT_EQ(ParseMarkers(ReadFileBytes(path)).tables.at(0)[63], 255);
}

TEST(JpegSave, HigherQualityGivesLargerFileAndHigherPsnr) {
    ScopedTestEnv env;
    const std::vector<BYTE> source = PhotoPixels(160, 120, 3);
    ScopedBuf buf = MakeBuffer(160, 120, 24, source);
    // Starting from zero lets the first quality pass both comparisons, and from then on each step
    // has to beat the one before it.
    std::size_t lastSize = 0;
    double lastPsnr = 0;
    for (LONG q : {20, 50, 75, 95}) {
        const std::string path = env.WorkDir() + "/q" + std::to_string(q) + ".jpg";
        const JpegSaveRecord rec = Record(kJpegModeProgressive, kJpegSubsample411, q, q);
        ASSERT_TRUE(JpegSave(path.c_str(), &rec, buf.Get()));
        const std::size_t size = ReadFileBytes(path).size();
        const ReadResult r = Read(path);
        ASSERT_EQ(r.result, kJpegReadOk);
        const double psnr = Psnr(source, r.pixels);
        EXPECT_GT(size, lastSize) << q;
        EXPECT_GT(psnr, lastPsnr) << q;
        lastSize = size;
        lastPsnr = psnr;
    }
}

// Writes a 4-channel JPEG with libjpeg itself, as Adobe applications do:
// inverted ink values, stored as CMYK or YCCK.
struct RawError {
    // Has to stay the first member: the handler receives a pointer to pub and casts it to RawError
    // to reach jump.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Fills the picture with a single colour given as four inverted ink bytes. It returns false if the
// file cannot be opened or closed, or if libjpeg reports an error.
bool WriteCmykJpeg(const std::string& path, J_COLOR_SPACE stored, const BYTE inverted[4], int width,
                   int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct c{};
    RawError error{};
    c.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = [](j_common_ptr ci) {
        std::longjmp(reinterpret_cast<RawError*>(ci->err)->jump, 1);
    };
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&c);
        std::fclose(file);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, file);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // The defaults depend on in_color_space, so that is set first. They also choose a stored
    // colour space, so jpeg_set_colorspace has to come after them.
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<BYTE> row(std::size_t(width) * 4);
    for (int x = 0; x < width; ++x)
        std::memcpy(&row[std::size_t(x) * 4], inverted, 4);
    // The same row is passed for each line. libjpeg advances next_scanline itself, which ends the
    // loop.
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Closing flushes the last bytes, so a failed write can still show here and count as failure.
    return std::fclose(file) == 0;
}

TEST(JpegRead, CmykAndYcckComeOutAsRgb) {
    ScopedTestEnv env;
    // Orange: no cyan, half magenta, full yellow, no black; stored inverted.
    const BYTE inverted[4] = {255, 127, 0, 255};
    for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
        const std::string path = env.WorkDir() + "/cmyk.jpg";
        ASSERT_TRUE(WriteCmykJpeg(path, stored, inverted, 24, 16));
        const ReadResult r = Read(path);
        ASSERT_EQ(r.result, kJpegReadOk) << stored;
        EXPECT_EQ(r.type, kJpegTypeRgb);
        ASSERT_EQ(r.pixels.size(), 24u * 16 * 3);
        // An inverted value of 255 means no ink, and black is 255, so the expected colour equals
        // the first three bytes: 255, 127, 0. The tolerance of 4 covers the JPEG loss and the YCCK
        // conversion.
        EXPECT_NEAR(r.pixels[0], 255, 4) << stored;
        EXPECT_NEAR(r.pixels[1], 127, 4) << stored;
        EXPECT_NEAR(r.pixels[2], 0, 4) << stored;
    }
}

TEST(JpegRead, CommentsInGb18030AreDecodedAndCutOnWholeCharacters) {
    ScopedTestEnv env;
    const std::string path = env.WorkDir() + "/gb.jpg";
    ScopedBuf buf = MakeBuffer(8, 8, 8, std::vector<BYTE>(64, 100));
    // Files of the original platform hold the comment in the system code page.
    const std::string gb = qlm::Utf8ToGb18030("中文注释");
    const JpegSaveRecord rec = Record(kJpegModeStandard, kJpegSubsampleNone, 75, 75, gb.c_str());
    ASSERT_TRUE(JpegSave(path.c_str(), &rec, buf.Get()));
    // The four characters take 8 bytes in GB18030 and 12 in UTF-8. The reader has to recognise the
    // encoding and return UTF-8.
    EXPECT_EQ(Read(path).comment, "中文注释");
    // Seven bytes hold two three-byte characters, not a piece of the third.
    EXPECT_EQ(Read(path, 8).comment, "中文");
    // An absent comment is written as none and read as "".
    const JpegSaveRecord off = Record(kJpegModeStandard, kJpegSubsampleNone, 75, 75);
    ASSERT_TRUE(JpegSave(path.c_str(), &off, buf.Get()));
    EXPECT_EQ(ParseMarkers(ReadFileBytes(path)).comment, "");
    EXPECT_EQ(Read(path).comment, "");
}

// The damaged files of every format, broken and recoverable (their scripts
// and README excluded).
std::vector<std::string> DamagedFixtures() {
    std::vector<std::string> paths;
    for (const char* folder : {"broken", "recoverable"}) {
        const std::filesystem::path dir = std::filesystem::path(QLM_TEST_DATA) / folder;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name != "README" && entry.path().extension() != ".py")
                paths.push_back(entry.path().string());
        }
    }
    // The order of a directory iteration is unspecified. Sorting gives the same sequence on each
    // run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(JpegRead, DamageIsBrokenOtherFilesAreNotJpeg) {
    ScopedTestEnv env;
    const std::size_t buffers = HandleTable::Instance().Count(HandleKind::ImageBuffer);
    int jpegFiles = 0;
    for (const std::string& path : DamagedFixtures()) {
        const ReadResult r = Read(path);
        EXPECT_TRUE(r.pixels.empty()) << path;
        // The file name decides what is expected: fixtures with the jpeg_ prefix have to be
        // broken, the others not JPEG.
        if (path.find("/jpeg_") == std::string::npos) {
            EXPECT_EQ(r.result, kJpegReadNotJpeg) << path;
            continue;
        }
        ++jpegFiles;
        EXPECT_EQ(r.result, kJpegReadBroken) << path;
        // The comment comes before the damage in all but the 3-byte file.
        if (path.find("start_only") == std::string::npos) {
            EXPECT_EQ(r.comment, "fixture") << path;
        }
    }
    // Without this lower bound the test would also pass if no JPEG fixture had been found.
    EXPECT_GE(jpegFiles, 10);
    const std::string empty = env.WorkDir() + "/empty.jpg";
    ASSERT_TRUE(WriteFileBytes(empty, ""));
    // An empty file exists but has no JPEG signature, so its result differs from that of the
    // missing file below.
    EXPECT_EQ(Read(empty).result, kJpegReadNotJpeg);
    EXPECT_EQ(Read(env.WorkDir() + "/missing.jpg").result, kJpegReadNoFile);
    HBUF out = 0;
    int type = 0;
    EXPECT_EQ(JpegReadFile(nullptr, &out, &type, 0, nullptr), kJpegReadBadArgs);
    EXPECT_EQ(HandleTable::Instance().Count(HandleKind::ImageBuffer), buffers);
}

TEST(JpegRead, MarkerRunningPastTheEndIsBrokenWithTheCommentBeforeIt) {
    // The byte strings below get explicit lengths because the first one contains a zero byte, at
    // which a plain C string would end. Its literal is split before "fixture" because the f would
    // otherwise be read as part of the hex escape.
    ScopedTestEnv env;
    // A comment, then a segment announcing 65533 bytes of which three follow.
    const std::string bytes = std::string("\xFF\xD8\xFF\xFE\x00\x09" "fixture", 13) +
                              std::string("\xFF\xE1\xFF\xFF" "abc", 7);
    const std::string path = env.WorkDir() + "/long_skip.jpg";
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    const ReadResult r = Read(path);
    EXPECT_EQ(r.result, kJpegReadBroken);
    EXPECT_TRUE(r.pixels.empty());
    EXPECT_EQ(r.comment, "fixture");
}

TEST(JpegSave, RefusalsLeaveTheTargetAlone) {
    ScopedTestEnv env;
    const std::string path = env.WorkDir() + "/keep.jpg";
    ASSERT_TRUE(WriteFileBytes(path, "old"));
    ScopedBuf colour = MakeBuffer(8, 8, 24, std::vector<BYTE>(192, 7));
    // A buffer of one bit per pixel, a depth that JpegSave has to refuse.
    ScopedBuf bits;
    ASSERT_TRUE(buf32Alloc(bits.Out(), 1, 8, 8, kBufKindPlain, nullptr));
    const JpegSaveRecord good = Record(kJpegModeStandard, kJpegSubsampleNone, 75, 75);
    // The value 3 lies outside the modes, and in the next record outside the subsampling settings,
    // that the encoder accepts.
    const JpegSaveRecord badMode = Record(3, kJpegSubsampleNone, 75, 75);
    const JpegSaveRecord badSampling = Record(kJpegModeStandard, 3, 75, 75);
    EXPECT_FALSE(JpegSave(path.c_str(), &badMode, colour.Get()));
    EXPECT_FALSE(JpegSave(path.c_str(), &badSampling, colour.Get()));
    EXPECT_FALSE(JpegSave(path.c_str(), &good, bits.Get()));
    EXPECT_FALSE(JpegSave(path.c_str(), &good, 0));
    EXPECT_FALSE(JpegSave(path.c_str(), nullptr, colour.Get()));
    const std::string nowhere = env.WorkDir() + "/no/such/folder.jpg";
    EXPECT_FALSE(JpegSave(nowhere.c_str(), &good, colour.Get()));
    // The old content has to survive, so a refused save must not have opened the target for
    // writing.
    EXPECT_EQ(ReadFileBytes(path), "old");
    // The same path and record succeed with a colour buffer, so the refusals above came from the
    // arguments that were varied.
    EXPECT_TRUE(JpegSave(path.c_str(), &good, colour.Get()));
    EXPECT_EQ(Read(path).result, kJpegReadOk);
}

// Takes the xor before the multiplication. The product wraps modulo 2^64, which is well defined
// for unsigned values. Empty input returns the start value.
std::uint64_t Fnv1a(const void* data, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    return hash;
}

// Pinned outputs: the baseline modes' bytes and the progressive file's
// decoded pixels, taken from the encoder before its scan search was made
// cheap. The sizes leave partial MCUs at the right and bottom edges.
TEST(JpegSave, PinnedBaselineBytesAndProgressivePixels) {
    ScopedTestEnv env;
    const struct {
        int width, height, bits;
        LONG subsampling, quality;
        std::uint64_t standard, optimised, progressivePixels;
    } cases[] = {
        {203, 117, 24, kJpegSubsample411, 75,
         0x1d4c288ddc98094ull, 0x1d834cc569fca392ull, 0x4c5550f616ed6d33ull},
        {97, 61, 24, kJpegSubsample422, 40,
         0x98682f7d1ab3cdbcull, 0xfb945e6d2f681e88ull, 0xabe4713140071fdeull},
        {70, 33, 24, kJpegSubsampleNone, 90,
         0x6dc05ced41b34e0full, 0x9d64ba69fd3be06dull, 0x80ba88890aecc5d7ull},
        {130, 90, 8, kJpegSubsampleNone, 75,
         0xc282e1aa0a23218dull, 0x35e83b0a138e1ccull, 0xeed3e4a49acacf1cull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ScopedBuf buf =
            MakeBuffer(c.width, c.height, c.bits, PhotoPixels(c.width, c.height, c.bits / 8));
        // Indexed by the mode constants themselves, so the three have to be distinct and lie in 0
        // to 2.
        std::uint64_t hashes[3] = {};
        for (LONG mode : {kJpegModeProgressive, kJpegModeStandard, kJpegModeStandardOptimised}) {
            const std::string path = env.WorkDir() + "/pin.jpg";
            // Chroma gets a quality ten lower, for example 75 and 65, so the two tables differ and
            // a mix-up would change the hashes.
            const JpegSaveRecord rec = Record(mode, c.subsampling, c.quality, c.quality - 10);
            ASSERT_TRUE(JpegSave(path.c_str(), &rec, buf.Get()));
            // The progressive file is pinned by its pixels because another choice of scans changes
            // its bytes but not the picture. The other two modes are pinned by the whole file, so
            // a change in headers, tables or coding shows.
            if (mode == kJpegModeProgressive) {
                const ReadResult decoded = Read(path);
                ASSERT_EQ(decoded.result, kJpegReadOk);
                hashes[mode] = Fnv1a(decoded.pixels.data(), decoded.pixels.size());
            } else {
                const std::string bytes = ReadFileBytes(path);
                hashes[mode] = Fnv1a(bytes.data(), bytes.size());
            }
        }
        EXPECT_EQ(hashes[kJpegModeStandard], c.standard);
        EXPECT_EQ(hashes[kJpegModeStandardOptimised], c.optimised);
        EXPECT_EQ(hashes[kJpegModeProgressive], c.progressivePixels);
    }
}

} // namespace
