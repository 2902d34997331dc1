#include "qlmjpgen.h"

#include "atomic_file_writer.h"
#include "buf_for_write.h"
#include "codepage.h"
#include "decode_limits.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include <jerror.h>
#include <jpeglib.h>
// After jpeglib.h: the entropy coder's entry points, through which the
// progressive path takes the quantised blocks of a baseline encode.
#include <jpegint.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// A progressive file may hold any number of scans, each a full pass over the
// coefficients; real encoders use about ten.
constexpr int kMaxScans = 500;
constexpr std::size_t kMaxCommentBytes = 65533; // a marker's payload

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// libjpeg's default error handler ends the program; ours jumps back to the
// setjmp of the running phase. The phases hold plain data only, so the jump
// skips no destructor.
struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool prematureEnd = false; // the source ran out and a fake end marker was inserted
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegError*>(cinfo->err)->prematureEnd = true;
}

void JpegOutputMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        cinfo->err->msg_code = JERR_NOT_COMPILED; // any code: the message is not shown
        cinfo->err->error_exit(cinfo);
    }
}

void InitError(JpegError* error) {
    jpeg_std_error(&error->pub);
    error->pub.error_exit = JpegErrorExit;
    error->pub.emit_message = JpegEmitMessage;
    error->pub.output_message = JpegOutputMessage;
}

// The file source: the library's own, but a file that has ended is not read
// again. The library's source reads once more for every two bytes it gives
// past the end, so a damaged length that skips far beyond the end of the
// file would cost a read for every two bytes skipped.
struct JpegFileSource {
    jpeg_source_mgr pub{};
    std::FILE* file = nullptr;
    bool ended = false;
    JOCTET buffer[4096];
};

struct JpegReadState {
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    jpeg_progress_mgr progress{};
    JpegFileSource source;
    bool created = false;
};
struct JpegReadStateDeleter {
    void operator()(JpegReadState* s) const {
        if (s->created)
            jpeg_destroy_decompress(&s->cinfo);
        delete s;
    }
};
using JpegReadStatePtr = std::unique_ptr<JpegReadState, JpegReadStateDeleter>;

// Streams the compressed bytes into the file being saved.
struct JpegFileDest {
    jpeg_destination_mgr pub;
    qlm::AtomicFileWriter* target = nullptr;
    JOCTET bytes[65536];
};

struct JpegWriteState {
    jpeg_compress_struct cinfo{};
    JpegError error{};
    JpegFileDest dest{};
    bool created = false;
};

void DestInit(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegFileDest*>(c->dest);
    d->pub.next_output_byte = d->bytes;
    d->pub.free_in_buffer = sizeof d->bytes;
}

boolean DestEmpty(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegFileDest*>(c->dest);
    if (!d->target->Write(d->bytes, sizeof d->bytes))
        ERREXIT(c, JERR_FILE_WRITE);
    DestInit(c);
    return TRUE;
}

void DestTerm(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegFileDest*>(c->dest);
    if (!d->target->Write(d->bytes, sizeof d->bytes - d->pub.free_in_buffer))
        ERREXIT(c, JERR_FILE_WRITE);
}
// Takes the headers the coefficient capture writes and drops them.
struct DiscardDest {
    jpeg_destination_mgr pub;
    JOCTET bytes[4096];
};

void DiscardInit(j_compress_ptr c) {
    auto* d = reinterpret_cast<DiscardDest*>(c->dest);
    d->pub.next_output_byte = d->bytes;
    d->pub.free_in_buffer = sizeof d->bytes;
}

boolean DiscardEmpty(j_compress_ptr c) {
    DiscardInit(c);
    return TRUE;
}

void DiscardTerm(j_compress_ptr) {}

struct JpegWriteStateDeleter {
    void operator()(JpegWriteState* s) const {
        if (s->created)
            jpeg_destroy_compress(&s->cinfo);
        delete s;
    }
};
using JpegWriteStatePtr = std::unique_ptr<JpegWriteState, JpegWriteStateDeleter>;

void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}

boolean JpegFillInput(j_decompress_ptr c) {
    auto* src = reinterpret_cast<JpegFileSource*>(c->src);
    std::size_t got = src->ended ? 0 : std::fread(src->buffer, 1, sizeof src->buffer, src->file);
    if (got == 0) {
        if (!src->ended)
            WARNMS(c, JWRN_JPEG_EOF);
        src->ended = true;
        // As the library does: an end marker stands in for the missing data.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    return TRUE;
}

void JpegSkipInput(j_decompress_ptr c, long count) {
    auto* src = reinterpret_cast<JpegFileSource*>(c->src);
    if (count <= 0)
        return;
    while (count > long(src->pub.bytes_in_buffer)) {
        count -= long(src->pub.bytes_in_buffer);
        JpegFillInput(c);
        // Past the end nothing but the end marker follows.
        if (src->ended)
            return;
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= std::size_t(count);
}

void UseJpegFileSource(j_decompress_ptr c, JpegFileSource* src, std::FILE* file) {
    src->file = file;
    src->pub.init_source = JpegInitSource;
    src->pub.fill_input_buffer = JpegFillInput;
    src->pub.skip_input_data = JpegSkipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JpegTermSource;
    c->src = &src->pub;
}

bool ReadHeaderPhase(JpegReadState* s, std::FILE* file) {
    s->cinfo.err = &s->error.pub;
    if (setjmp(s->error.jump))
        return false;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->progress.progress_monitor = JpegProgress;
    s->cinfo.progress = &s->progress;
    UseJpegFileSource(&s->cinfo, &s->source, file);
    jpeg_save_markers(&s->cinfo, JPEG_COM, 0xFFFF);
    return jpeg_read_header(&s->cinfo, TRUE) == JPEG_HEADER_OK;
}

// Where the decoded rows go: straight into the buffer, or through a CMYK row
// that is then converted.
struct JpegDecodeTarget {
    BYTE* pixels = nullptr;
    std::size_t rowBytes = 0;
    BYTE* cmykRow = nullptr;
    bool invertedCmyk = false;
};

inline BYTE MulDiv255(unsigned a, unsigned b) {
    return BYTE((a * b + 127) / 255);
}

void CmykToRgb(const BYTE* cmyk, BYTE* rgb, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        // Adobe files store inverted ink (255 = none); others store ink.
        const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = MulDiv255(inverted ? cmyk[c] : 255u - cmyk[c], k);
    }
}

bool DecodePhase(JpegReadState* s, JpegDecodeTarget* t) {
    if (setjmp(s->error.jump))
        return false;
    jpeg_decompress_struct* c = &s->cinfo;
    jpeg_start_decompress(c);
    if (s->error.prematureEnd)
        return false;
    while (c->output_scanline < c->output_height) {
        BYTE* row = t->pixels + std::size_t(c->output_scanline) * t->rowBytes;
        JSAMPROW target = t->cmykRow ? t->cmykRow : row;
        if (jpeg_read_scanlines(c, &target, 1) != 1)
            return false;
        if (t->cmykRow)
            CmykToRgb(t->cmykRow, row, c->output_width, t->invertedCmyk);
        if (s->error.prematureEnd)
            return false;
    }
    jpeg_finish_decompress(c);
    // A file that ends early, even only before its end marker, is truncated:
    // libjpeg made up the rest.
    return !s->error.prematureEnd;
}

std::string CommentToUtf8(const jpeg_saved_marker_ptr marker) {
    std::string text(reinterpret_cast<const char*>(marker->data), marker->data_length);
    // Some writers count the terminating zero in the marker.
    if (std::size_t zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    return qlm::IsValidUtf8(text) ? text : qlm::Gb18030ToUtf8(text);
}

int ReadJpeg(const char* path, HBUF* buffer, int* type, int commentSize, char* comment) {
    if (buffer)
        *buffer = 0;
    if (type)
        *type = 0;
    if (comment && commentSize > 0)
        comment[0] = '\0';
    if (!path || !buffer || !type || (comment && commentSize < 1))
        return kJpegReadBadArgs;

    FilePtr file(std::fopen(path, "rb"));
    if (!file)
        return kJpegReadNoFile;
    unsigned char start[3] = {};
    if (std::fread(start, 1, 3, file.get()) != 3 || start[0] != 0xFF || start[1] != 0xD8 ||
        start[2] != 0xFF)
        return kJpegReadNotJpeg;
    std::rewind(file.get());

    JpegReadStatePtr state(new JpegReadState);
    InitError(&state->error);
    const bool headerRead = ReadHeaderPhase(state.get(), file.get());
    jpeg_decompress_struct& c = state->cinfo;
    // The markers read before a failure are still there: the comment is given
    // even for a file that turns out broken.
    if (comment && state->created) {
        for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next) {
            if (m->marker != JPEG_COM)
                continue;
            const std::string text = qlm::CutToUtf8Bytes(CommentToUtf8(m), commentSize - 1);
            std::memcpy(comment, text.data(), text.size());
            comment[text.size()] = '\0';
            break;
        }
    }
    if (!headerRead)
        return kJpegReadBroken;

    const bool grey = c.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    const std::int64_t width = c.image_width, height = c.image_height;
    const std::size_t rowBytes = std::size_t(width) * (grey ? 1 : 3);
    if (!qlm::FitsDecodeLimits(width, height, std::int64_t(rowBytes)))
        return kJpegReadBroken;
    // Multi-scan files keep every coefficient beside the rows decoded;
    // libjpeg has no backing store here, so this caps them to what the
    // rows leave of the limit.
    c.mem->max_memory_to_use =
        long(std::max<std::int64_t>(qlm::GetDecodeLimits().maxBytes - height * std::int64_t(rowBytes), 1));
    c.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    c.dct_method = JDCT_ISLOW;

    qlm::ScopedBuf image;
    // Every row is decoded into the buffer, or the read fails: it is not cleared first.
    if (!qlm::Buf32AllocForWrite(image.Out(), grey ? 8 : 24, int(width), int(height)))
        return kJpegReadBroken;
    std::vector<BYTE> cmykRow;
    qlm::BufLock lock(image.Get(), kLockReadWrite);
    if (!lock)
        return kJpegReadBroken;
    try {
        if (cmyk)
            cmykRow.resize(std::size_t(width) * 4);
    } catch (const std::bad_alloc&) {
        return kJpegReadBroken;
    }
    JpegDecodeTarget target;
    target.pixels = lock.Pixels();
    target.rowBytes = rowBytes;
    target.cmykRow = cmyk ? cmykRow.data() : nullptr;
    target.invertedCmyk = c.saw_Adobe_marker;
    if (!DecodePhase(state.get(), &target))
        return kJpegReadBroken;

    *type = grey ? kJpegTypeGrey : kJpegTypeRgb;
    *buffer = image.Release();
    return kJpegReadOk;
}

} // namespace

int JpegReadFile(const char* path, HBUF* buffer, int* type, int commentSize, char* comment) {
    try {
        return ReadJpeg(path, buffer, type, commentSize, comment);
    } catch (...) {
        return kJpegReadBroken;
    }
}

namespace {

// The quantisation tables of the JPEG standard (ITU T.81 Annex K), in
// natural order; each quality scales one of them.
constexpr unsigned kLumaTable[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                     58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                     22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                     77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                     103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr unsigned kChromaTable[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The usual mapping of a 1..100 quality to a percentage of the table.
int QualityScale(LONG quality) {
    const int q = quality < 1 ? 1 : quality > 100 ? 100 : int(quality);
    return q < 50 ? 5000 / q : 200 - q * 2;
}

struct JpegEncodePlan {
    int width = 0, height = 0, components = 0;
    int lumaScale = 0, chromaScale = 0;
    int hSample = 1, vSample = 1;
    bool progressive = false, optimise = false;
    const BYTE* comment = nullptr;
    unsigned commentLength = 0;
    const BYTE* pixels = nullptr;
    std::size_t rowBytes = 0;
};

void SetParameters(jpeg_compress_struct* c, const JpegEncodePlan* p) {
    c->image_width = JDIMENSION(p->width);
    c->image_height = JDIMENSION(p->height);
    c->input_components = p->components;
    c->in_color_space = p->components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(c);
    c->dct_method = JDCT_ISLOW;
    jpeg_add_quant_table(c, 0, kLumaTable, p->lumaScale, TRUE);
    jpeg_add_quant_table(c, 1, kChromaTable, p->chromaScale, TRUE);
    if (p->components == 3) {
        c->comp_info[0].h_samp_factor = p->hSample;
        c->comp_info[0].v_samp_factor = p->vSample;
        for (int i = 1; i < 3; ++i) {
            c->comp_info[i].h_samp_factor = 1;
            c->comp_info[i].v_samp_factor = 1;
        }
    }
}

void UseFileDest(JpegWriteState* s, qlm::AtomicFileWriter* target) {
    s->dest.target = target;
    s->dest.pub.init_destination = DestInit;
    s->dest.pub.empty_output_buffer = DestEmpty;
    s->dest.pub.term_destination = DestTerm;
    s->cinfo.dest = &s->dest.pub;
}

void WriteRows(jpeg_compress_struct* c, const JpegEncodePlan* p) {
    while (c->next_scanline < c->image_height) {
        JSAMPROW row = const_cast<BYTE*>(p->pixels + std::size_t(c->next_scanline) * p->rowBytes);
        jpeg_write_scanlines(c, &row, 1);
    }
}

// Creates the compressor of s, writing into target, with the plan's
// parameters; called inside a phase.
void CreateFileCompressor(JpegWriteState* s, qlm::AtomicFileWriter* target,
                          const JpegEncodePlan* p) {
    jpeg_create_compress(&s->cinfo);
    s->created = true;
    UseFileDest(s, target);
    SetParameters(&s->cinfo, p);
}

// Encodes the plan as a baseline file into target.
bool EncodePhase(JpegWriteState* s, qlm::AtomicFileWriter* target, const JpegEncodePlan* p) {
    s->cinfo.err = &s->error.pub;
    if (setjmp(s->error.jump))
        return false;
    jpeg_compress_struct* c = &s->cinfo;
    CreateFileCompressor(s, target, p);
    c->optimize_coding = p->optimise ? TRUE : FALSE;
    jpeg_start_compress(c, TRUE);
    if (p->commentLength > 0)
        jpeg_write_marker(c, JPEG_COM, p->comment, p->commentLength);
    WriteRows(c, p);
    jpeg_finish_compress(c);
    return true;
}

// The quantised blocks of one component, all rows in memory: whole MCUs of
// blocks, of which width x height hold the image.
struct ComponentBlocks {
    JBLOCKARRAY rows = nullptr;
    int width = 0, height = 0;
    int h = 1, v = 1;  // sampling factors
    int dcTable = 0;
};

struct CoefficientImage {
    jvirt_barray_ptr arrays[3] = {};
    ComponentBlocks components[3];
    int count = 0;
    int mcusAcross = 0, mcusDown = 0; // MCUs of a scan of several components
    JDIMENSION captured = 0;          // MCUs taken so far
};

// Takes the place of the entropy coder of a baseline encode: each MCU's
// blocks, as the DCT and quantiser left them, go into the arrays.
boolean CaptureMcu(j_compress_ptr c, JBLOCKROW* data) {
    auto* image = static_cast<CoefficientImage*>(c->client_data);
    const JDIMENSION row = image->captured / c->MCUs_per_row;
    const JDIMENSION col = image->captured % c->MCUs_per_row;
    ++image->captured;
    int block = 0;
    for (int i = 0; i < c->comps_in_scan; ++i) {
        const jpeg_component_info* comp = c->cur_comp_info[i];
        JBLOCKARRAY rows = image->components[comp->component_index].rows;
        for (int y = 0; y < comp->MCU_height; ++y) {
            JBLOCKROW target = rows[row * JDIMENSION(comp->MCU_height) + JDIMENSION(y)] +
                               col * JDIMENSION(comp->MCU_width);
            for (int x = 0; x < comp->MCU_width; ++x)
                std::memcpy(target[x], data[block++][0], sizeof(JBLOCK));
        }
    }
    return TRUE;
}

void CaptureFinish(j_compress_ptr) {}

// The rows of a block array come in one allocation: its aligned 2 MB
// stretches take huge pages, so that filling it costs far fewer faults.
void AdviseHugePages(JBLOCKARRAY rows, JDIMENSION count) {
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    if (count < 2)
        return;
    const std::ptrdiff_t across = rows[1] - rows[0];
    if (across <= 0 || rows[count - 1] != rows[0] + std::ptrdiff_t(count - 1) * across)
        return; // more than one allocation
    const auto from = reinterpret_cast<std::uintptr_t>(rows[0]);
    const auto to = reinterpret_cast<std::uintptr_t>(rows[count - 1] + across);
    const std::uintptr_t start = (from + kHuge - 1) / kHuge * kHuge, end = to / kHuge * kHuge;
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE); // advice only
}

int DivideUp(int a, int b) {
    return (a + b - 1) / b;
}

// Runs the colour conversion, DCT and quantisation of a baseline encode and
// keeps the blocks in arrays owned by s (valid until it is destroyed; the
// encode is never finished, which would free them).
bool CapturePhase(JpegWriteState* s, DiscardDest* dest, const JpegEncodePlan* p,
                  CoefficientImage* image) {
    s->cinfo.err = &s->error.pub;
    if (setjmp(s->error.jump))
        return false;
    jpeg_compress_struct* c = &s->cinfo;
    jpeg_create_compress(c);
    s->created = true;
    dest->pub.init_destination = DiscardInit;
    dest->pub.empty_output_buffer = DiscardEmpty;
    dest->pub.term_destination = DiscardTerm;
    c->dest = &dest->pub;
    SetParameters(c, p);
    const int hMax = p->components == 3 ? p->hSample : 1;
    const int vMax = p->components == 3 ? p->vSample : 1;
    image->count = p->components;
    image->mcusAcross = DivideUp(p->width, 8 * hMax);
    image->mcusDown = DivideUp(p->height, 8 * vMax);
    JDIMENSION down[3] = {};
    for (int ci = 0; ci < image->count; ++ci) {
        ComponentBlocks& comp = image->components[ci];
        comp.h = ci == 0 ? hMax : 1;
        comp.v = ci == 0 ? vMax : 1;
        comp.dcTable = ci == 0 ? 0 : 1;
        comp.width = DivideUp(p->width * comp.h, 8 * hMax);
        comp.height = DivideUp(p->height * comp.v, 8 * vMax);
        // A grey image is one scan of single blocks: no MCU padding.
        const auto across = JDIMENSION(image->count == 1 ? comp.width : image->mcusAcross * comp.h);
        down[ci] = JDIMENSION(image->count == 1 ? comp.height : image->mcusDown * comp.v);
        image->arrays[ci] = c->mem->request_virt_barray(
            reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, FALSE, across, down[ci], down[ci]);
    }
    jpeg_start_compress(c, TRUE); // realises the arrays
    for (int ci = 0; ci < image->count; ++ci) {
        image->components[ci].rows = c->mem->access_virt_barray(
            reinterpret_cast<j_common_ptr>(c), image->arrays[ci], 0, down[ci], TRUE);
        AdviseHugePages(image->components[ci].rows, down[ci]);
    }
    const JDIMENSION expected = image->count == 1
                   ? JDIMENSION(image->components[0].width) * JDIMENSION(image->components[0].height)
                   : JDIMENSION(image->mcusAcross) * JDIMENSION(image->mcusDown);
    c->client_data = image;
    c->entropy->encode_mcu = CaptureMcu;
    c->entropy->finish_pass = CaptureFinish;
    WriteRows(c, p);
    return image->captured == expected;
}

// Progressive scan scripts are put together per image from scans measured
// on the image's own coefficients. With the Huffman tables optimised per scan
// (libjpeg emits them before each scan), a scan's bytes depend only on its
// components, band and bit positions, not on the scans around it; so each
// candidate scan is coded once, inside a few measuring scripts, and the
// script is assembled from the cheapest parts: the DC scans, then per
// component a partition of coefficients 1..63 into bands first sent from bit
// Al, then the refinement scans that send the lower bits one at a time. Such a
// script sends every bit, so the decoded pixels do not depend on the choice.
struct Band {
    int from, to;
};
// Bands of the first AC scans, per component kind and first bit; a
// partition of 1..63 is chosen from them. The whole range comes first: the
// measuring scripts need it to measure the refinement scans.
constexpr Band kLumaBands[] = {{1, 63}, {1, 2}, {3, 63}, {1, 5}, {6, 63}, {3, 9}, {10, 63}};
constexpr Band kLumaCoarseBands[] = {{1, 63}, {1, 2}, {3, 63}};
constexpr Band kChromaBands[] = {{1, 63}, {1, 2}, {3, 63}};
constexpr int kLumaMaxAl = 2;
constexpr int kChromaMaxAl = 1;

struct BandSet {
    const Band* bands;
    std::size_t count;
};
BandSet BandsFor(int component, int al) {
    if (component > 0)
        return {kChromaBands, std::size(kChromaBands)};
    if (al >= 2)
        return {kLumaCoarseBands, std::size(kLumaCoarseBands)};
    return {kLumaBands, std::size(kLumaBands)};
}
int MaxAlFor(int component) {
    return component == 0 ? kLumaMaxAl : kChromaMaxAl;
}

jpeg_scan_info DcScan(std::initializer_list<int> components) {
    jpeg_scan_info scan{};
    for (int c : components)
        scan.component_index[scan.comps_in_scan++] = c;
    return scan;
}
jpeg_scan_info AcScan(int component, int from, int to, int ah, int al) {
    return {1, {component, 0, 0, 0}, from, to, ah, al};
}
bool SameScan(const jpeg_scan_info& a, const jpeg_scan_info& b) {
    return a.comps_in_scan == b.comps_in_scan &&
           std::equal(a.component_index, a.component_index + a.comps_in_scan,
                      b.component_index) &&
           a.Ss == b.Ss && a.Se == b.Se && a.Ah == b.Ah && a.Al == b.Al;
}

// The scans to measure and, once measured, their bytes (markers, tables and
// data). DC scans come in groups that send the DC of every component once.
struct ScanCandidates {
    std::vector<jpeg_scan_info> scans;
    std::vector<long> bytes;
    std::vector<std::vector<int>> dcGroups; // indices into scans
    int components = 0;

    int Add(const jpeg_scan_info& scan) {
        for (std::size_t i = 0; i < scans.size(); ++i)
            if (SameScan(scans[i], scan))
                return int(i);
        scans.push_back(scan);
        bytes.push_back(-1);
        return int(scans.size() - 1);
    }
    int Find(const jpeg_scan_info& scan) const {
        for (std::size_t i = 0; i < scans.size(); ++i)
            if (SameScan(scans[i], scan))
                return int(i);
        return -1;
    }
    long Bytes(const jpeg_scan_info& scan) const {
        const int i = Find(scan);
        return i < 0 ? -1 : bytes[std::size_t(i)];
    }
};

ScanCandidates MakeCandidates(int components) {
    ScanCandidates c;
    c.components = components;
    if (components == 1) {
        c.dcGroups.push_back({c.Add(DcScan({0}))});
    } else {
        c.dcGroups.push_back({c.Add(DcScan({0, 1, 2}))});
        c.dcGroups.push_back({c.Add(DcScan({0})), c.Add(DcScan({1})), c.Add(DcScan({2}))});
        c.dcGroups.push_back({c.Add(DcScan({0})), c.Add(DcScan({1, 2}))});
    }
    for (int al = kLumaMaxAl; al >= 0; --al)
        for (int component = 0; component < components; ++component) {
            if (al > MaxAlFor(component))
                continue;
            const BandSet set = BandsFor(component, al);
            for (std::size_t i = 0; i < set.count; ++i)
                c.Add(AcScan(component, set.bands[i].from, set.bands[i].to, 0, al));
        }
    for (int ah = kLumaMaxAl; ah >= 1; --ah)
        for (int component = 0; component < components; ++component)
            if (ah <= MaxAlFor(component))
                c.Add(AcScan(component, 1, 63, ah, ah - 1));
    return c;
}

// The cheapest partition of 1..63 into measured bands first sent from bit
// al, as its bands; an empty result when none is measured.
long CheapestPartition(const ScanCandidates& c, int component, int al, std::vector<Band>* bands) {
    const BandSet set = BandsFor(component, al);
    long cost[65];
    int via[65];
    std::fill(std::begin(cost), std::end(cost), -1);
    cost[1] = 0;
    for (int from = 1; from <= 63; ++from) {
        if (cost[from] < 0)
            continue;
        for (std::size_t i = 0; i < set.count; ++i) {
            const Band band = set.bands[i];
            const long bytes = c.Bytes(AcScan(component, band.from, band.to, 0, al));
            if (band.from != from || bytes < 0)
                continue;
            if (cost[band.to + 1] < 0 || cost[from] + bytes < cost[band.to + 1]) {
                cost[band.to + 1] = cost[from] + bytes;
                via[band.to + 1] = int(i);
            }
        }
    }
    bands->clear();
    if (cost[64] < 0)
        return -1;
    for (int at = 64; at > 1; at = set.bands[via[at]].from)
        bands->insert(bands->begin(), set.bands[via[at]]);
    return cost[64];
}

// The script of the cheapest parts: DC group, then per component the first
// scans of its cheapest bit level and partition, then the refinements.
std::vector<jpeg_scan_info> CheapestScript(const ScanCandidates& c) {
    std::vector<jpeg_scan_info> script;
    const std::vector<int>* dc = nullptr;
    long dcBytes = -1;
    for (const auto& group : c.dcGroups) {
        long bytes = 0;
        for (int i : group)
            bytes = bytes < 0 || c.bytes[std::size_t(i)] < 0 ? -1 : bytes + c.bytes[std::size_t(i)];
        if (bytes >= 0 && (dcBytes < 0 || bytes < dcBytes)) {
            dc = &group;
            dcBytes = bytes;
        }
    }
    for (int i : dc ? *dc : c.dcGroups.front())
        script.push_back(c.scans[std::size_t(i)]);
    int levels[3] = {0, 0, 0};
    for (int component = 0; component < c.components; ++component) {
        long best = -1;
        std::vector<Band> bestBands, bands;
        for (int al = 0; al <= MaxAlFor(component); ++al) {
            long bytes = CheapestPartition(c, component, al, &bands);
            for (int ah = al; ah >= 1 && bytes >= 0; --ah) {
                const long refine = c.Bytes(AcScan(component, 1, 63, ah, ah - 1));
                bytes = refine < 0 ? -1 : bytes + refine;
            }
            if (bytes >= 0 && (best < 0 || bytes < best)) {
                best = bytes;
                bestBands = bands;
                levels[component] = al;
            }
        }
        if (bestBands.empty())
            bestBands.push_back({1, 63});
        for (const Band band : bestBands)
            script.push_back(AcScan(component, band.from, band.to, 0, levels[component]));
    }
    for (int ah = kLumaMaxAl; ah >= 1; --ah)
        for (int component = 0; component < c.components; ++component)
            if (ah <= levels[component])
                script.push_back(AcScan(component, 1, 63, ah, ah - 1));
    return script;
}

// Scan costs taken from the coefficients, coded as libjpeg's progressive
// coder codes them (G.1.2): a first pass counts each scan's symbols, which
// give the optimal tables; a second produces each scan's bits under those
// tables and counts its bytes, stuffed zero bytes and padding included. So
// the costs are the bytes libjpeg writes, without its per-scan overhead.
// Coefficients are visited in libjpeg's own zigzag order (jpeg_natural_order).
constexpr long kMaxEobRun = 0x7FFF;
constexpr int kMaxCorrectionBits = 1000; // libjpeg's buffer of correction bits

int BitLength(unsigned v) {
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

// The symbol counts of a scan's (at most two) tables and its other bits.
struct CountSink {
    std::array<long, 256> symbols[2]{};
    long extraBits = 0;

    void Symbol(int table, int symbol) { ++symbols[table][std::size_t(symbol)]; }
    void Bits(unsigned, int count) { extraBits += count; }
    void Finish() {}
};

struct HuffmanCodes {
    std::uint16_t code[256] = {};
    std::uint8_t size[256] = {};
};

// The bytes of a scan's coded data, as libjpeg's bit writer gives them.
struct ByteSink {
    const HuffmanCodes* tables[2] = {};
    std::uint64_t buffer = 0;
    int bits = 0;
    long bytes = 0;

    // Bytes of the word that are 0xFF: each is followed by a stuffed zero.
    static int FullBytes(std::uint32_t word) {
        const std::uint32_t x = ~word;
        const std::uint32_t high = ~(((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x | 0x7F7F7F7Fu);
        return __builtin_popcount(high);
    }
    void Put(unsigned value, int count) {
        buffer = buffer << count | (value & ((1u << count) - 1));
        bits += count;
        if (bits >= 32) {
            bits -= 32;
            bytes += 4 + FullBytes(std::uint32_t(buffer >> bits));
            buffer &= (std::uint64_t(1) << bits) - 1;
        }
    }
    void Symbol(int table, int symbol) {
        const HuffmanCodes& t = *tables[table];
        Put(t.code[symbol], t.size[symbol]);
    }
    void Bits(unsigned value, int count) { Put(value, count); }
    void Finish() {
        Put(0x7F, 7); // pads the last byte with ones; a partial byte is dropped
        for (; bits >= 8; bits -= 8)
            bytes += (buffer >> (bits - 8) & 0xFF) == 0xFF ? 2 : 1;
    }
};

// Moves the bits of a mask over a block in natural order to zig-zag order,
// a byte at a time.
struct ZigzagPermutation {
    std::uint64_t byByte[8][256];

    ZigzagPermutation() : byByte{} {
        int position[64];
        for (int k = 0; k < 64; ++k)
            position[jpeg_natural_order[k]] = k;
        for (int i = 0; i < 8; ++i)
            for (int value = 0; value < 256; ++value)
                for (int bit = 0; bit < 8; ++bit)
                    if (value >> bit & 1)
                        byByte[i][value] |= std::uint64_t(1) << position[8 * i + bit];
    }
    std::uint64_t operator()(std::uint64_t natural) const {
        std::uint64_t out = 0;
        for (int i = 0; i < 8; ++i)
            out |= byByte[i][natural >> (8 * i) & 0xFF];
        return out;
    }
};
const ZigzagPermutation kToZigzag;

// One block's AC coefficients in zig-zag order: signs, and per bit position
// a mask of those nonzero once shifted right by it.
struct BlockMasks {
    const JCOEF* block;
    std::uint64_t negative;
    std::uint64_t nonzero[kLumaMaxAl + 1];

    explicit BlockMasks(const JCOEF* coefficients) : block(coefficients) {
        static_assert(kLumaMaxAl == 2 && kChromaMaxAl <= kLumaMaxAl);
        std::uint64_t m[4] = {}; // natural order: negative, |c| > 0, > 1, > 3
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        const __m128i limits[3] = {_mm_set1_epi16(0), _mm_set1_epi16(1), _mm_set1_epi16(3)};
        for (int i = 0; i < 4; ++i) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
            const __m128i absA = _mm_max_epi16(a, _mm_sub_epi16(zero, a));
            const __m128i absB = _mm_max_epi16(b, _mm_sub_epi16(zero, b));
            const auto bits = [](__m128i x, __m128i y) {
                return std::uint64_t(unsigned(_mm_movemask_epi8(_mm_packs_epi16(x, y))));
            };
            m[0] |= bits(_mm_cmplt_epi16(a, zero), _mm_cmplt_epi16(b, zero)) << (16 * i);
            for (int t = 0; t < 3; ++t)
                m[t + 1] |= bits(_mm_cmpgt_epi16(absA, limits[t]), _mm_cmpgt_epi16(absB, limits[t]))
                            << (16 * i);
        }
#else
        for (int n = 0; n < 64; ++n) {
            const int value = block[n];
            const int a = value < 0 ? -value : value;
            m[0] |= std::uint64_t(value < 0) << n;
            m[1] |= std::uint64_t(a > 0) << n;
            m[2] |= std::uint64_t(a > 1) << n;
            m[3] |= std::uint64_t(a > 3) << n;
        }
#endif
        const std::uint64_t ac = ~std::uint64_t(1);
        negative = kToZigzag(m[0]) & ac;
        for (int t = 0; t < 3; ++t)
            nonzero[t] = kToZigzag(m[t + 1]) & ac;
    }
    // The magnitude of the coefficient at zig-zag position k.
    unsigned Magnitude(int k) const {
        const int value = block[jpeg_natural_order[k]];
        return unsigned(value < 0 ? -value : value);
    }
};

template <class Sink> void CodeEobRun(Sink& sink, long run) {
    const int bits = BitLength(unsigned(run)) - 1;
    sink.Symbol(0, bits << 4);
    sink.Bits(unsigned(run), bits);
}

// A first AC scan of coefficients from..to at bit al (G.1.2.2).
template <class Sink> struct AcFirstCoder {
    int index, from, to, al;
    std::uint64_t band;
    long eobRun = 0;
    Sink sink;

    AcFirstCoder(int index, const jpeg_scan_info& scan)
        : index(index), from(scan.Ss), to(scan.Se), al(scan.Al),
          band((~std::uint64_t(0) >> (63 - scan.Se)) & (~std::uint64_t(0) << scan.Ss)) {}

    void FlushEob() {
        if (eobRun > 0)
            CodeEobRun(sink, eobRun);
        eobRun = 0;
    }
    void CountEob() {
        if (++eobRun == kMaxEobRun)
            FlushEob();
    }
    void Block(const BlockMasks& b) {
        std::uint64_t m = b.nonzero[al] & band;
        if (m == 0) {
            CountEob();
            return;
        }
        FlushEob();
        int last = from - 1;
        while (m) {
            const int k = __builtin_ctzll(m);
            m &= m - 1;
            int run = k - last - 1;
            for (; run > 15; run -= 16)
                sink.Symbol(0, 0xF0);
            const unsigned value = b.Magnitude(k) >> al;
            const int bits = BitLength(value);
            sink.Symbol(0, run << 4 | bits);
            sink.Bits(b.negative >> k & 1 ? ~value : value, bits);
            last = k;
        }
        if (last < to)
            CountEob();
    }
    void Finish() {
        FlushEob();
        sink.Finish();
    }
};

// A refinement scan of coefficients 1..63 from bit al + 1 to al (G.1.2.3):
// newly nonzero coefficients are coded, the others send a correction bit
// that waits for the next symbol.
template <class Sink> struct AcRefineCoder {
    int index, al;
    long eobRun = 0;
    int waiting = 0; // correction bits held for the end-of-band run
    Sink sink;
    unsigned char held[kMaxCorrectionBits];

    AcRefineCoder(int index, const jpeg_scan_info& scan) : index(index), al(scan.Al) {}

    void Send(const unsigned char* bits, int count) {
        for (int i = 0; i < count; ++i)
            sink.Bits(bits[i], 1);
    }
    void FlushEob() {
        if (eobRun == 0)
            return;
        CodeEobRun(sink, eobRun);
        Send(held, waiting);
        eobRun = 0;
        waiting = 0;
    }
    void Block(const BlockMasks& b) {
        const std::uint64_t newly = b.nonzero[al] & ~b.nonzero[al + 1];
        const int lastNew = newly ? 63 - __builtin_clzll(newly) : 1;
        std::uint64_t m = b.nonzero[al];
        unsigned char corrections[64];
        int run = 0, next = 1, count = 0;
        while (m) {
            const int k = __builtin_ctzll(m);
            m &= m - 1;
            run += k - next;
            next = k + 1;
            for (; run > 15 && k <= lastNew; run -= 16) {
                FlushEob();
                sink.Symbol(0, 0xF0);
                Send(corrections, count);
                count = 0;
            }
            if (!(newly >> k & 1)) {
                corrections[count++] = (b.Magnitude(k) >> al) & 1;
                continue;
            }
            FlushEob();
            sink.Symbol(0, run << 4 | 1);
            sink.Bits(b.negative >> k & 1 ? 0 : 1, 1);
            Send(corrections, count);
            count = 0;
            run = 0;
        }
        if (run > 0 || next < 64 || count > 0) {
            ++eobRun;
            std::copy(corrections, corrections + count, held + waiting);
            waiting += count;
            if (eobRun == kMaxEobRun || waiting > kMaxCorrectionBits - 64 + 1)
                FlushEob();
        }
    }
    void Finish() {
        FlushEob();
        sink.Finish();
    }
};

// The AC scans of one component that one pass over its blocks codes.
template <class Sink> struct AcTask {
    const ComponentBlocks* blocks = nullptr;
    std::vector<AcFirstCoder<Sink>> first;
    std::vector<AcRefineCoder<Sink>> refine;

    void Run() {
        for (int y = 0; y < blocks->height; ++y) {
            const JBLOCKROW row = blocks->rows[y];
            for (int x = 0; x < blocks->width; ++x) {
                const BlockMasks masks(row[x]);
                for (auto& scan : first)
                    scan.Block(masks);
                for (auto& scan : refine)
                    scan.Block(masks);
            }
        }
        for (auto& scan : first)
            scan.Finish();
        for (auto& scan : refine)
            scan.Finish();
    }
};

// A first DC scan at bit 0: one component alone in raster order, several in
// MCUs with their padding blocks (which repeat the DC before them, so code a
// zero difference).
template <class Sink>
void CodeDcScan(const CoefficientImage& image, const jpeg_scan_info& scan, Sink& sink) {
    int last[3] = {0, 0, 0};
    const auto code = [&](int ci, int dc) {
        const int difference = dc - last[ci];
        last[ci] = dc;
        const unsigned magnitude = unsigned(difference < 0 ? -difference : difference);
        const int bits = BitLength(magnitude);
        sink.Symbol(image.components[ci].dcTable, bits);
        sink.Bits(difference < 0 ? ~magnitude : magnitude, bits);
    };
    if (scan.comps_in_scan == 1) {
        const int ci = scan.component_index[0];
        const ComponentBlocks& comp = image.components[ci];
        for (int y = 0; y < comp.height; ++y)
            for (int x = 0; x < comp.width; ++x)
                code(ci, comp.rows[y][x][0]);
    } else {
        for (int my = 0; my < image.mcusDown; ++my)
            for (int mx = 0; mx < image.mcusAcross; ++mx)
                for (int i = 0; i < scan.comps_in_scan; ++i) {
                    const int ci = scan.component_index[i];
                    const ComponentBlocks& comp = image.components[ci];
                    for (int y = my * comp.v; y < (my + 1) * comp.v; ++y)
                        for (int x = mx * comp.h; x < (mx + 1) * comp.h; ++x)
                            code(ci, x < comp.width && y < comp.height ? comp.rows[y][x][0]
                                                                       : last[ci]);
                }
    }
    sink.Finish();
}

// Every candidate scan coded into its own sink: the AC scans in a few
// passes over the blocks (luma split by first bit, so that the passes are
// of about equal work), run in parallel on a large image, and the DC scans.
template <class Sink> struct CandidateCoders {
    std::vector<AcTask<Sink>> tasks;
    std::vector<int> dcScans; // candidate indices
    std::vector<Sink> dc;

    CandidateCoders(const CoefficientImage& image, const ScanCandidates& candidates) {
        tasks.resize(std::size_t(image.count == 1 ? 2 : 4));
        for (int ci = 0; ci < image.count; ++ci) {
            Task(ci, 0).blocks = &image.components[ci];
            Task(ci, 1).blocks = &image.components[ci];
        }
        for (std::size_t i = 0; i < candidates.scans.size(); ++i) {
            const jpeg_scan_info& scan = candidates.scans[i];
            if (scan.Ss == 0)
                dcScans.push_back(int(i));
            else if (scan.Ah == 0)
                Task(scan.component_index[0], scan.Al).first.emplace_back(int(i), scan);
            else
                Task(scan.component_index[0], scan.Al).refine.emplace_back(int(i), scan);
        }
        dc.resize(dcScans.size());
    }
    AcTask<Sink>& Task(int component, int al) {
        return tasks[component == 0 ? (al == 0 ? 0 : 1) : std::size_t(component + 1)];
    }
    template <class F> void ForEach(F f) {
        for (auto& task : tasks) {
            for (auto& scan : task.first)
                f(scan.index, scan.sink);
            for (auto& scan : task.refine)
                f(scan.index, scan.sink);
        }
        for (std::size_t i = 0; i < dcScans.size(); ++i)
            f(dcScans[i], dc[i]);
    }
    void Run(const CoefficientImage& image, const ScanCandidates& candidates) {
        const auto codeDc = [&] {
            for (std::size_t i = 0; i < dcScans.size(); ++i)
                CodeDcScan(image, candidates.scans[std::size_t(dcScans[i])], dc[i]);
        };
        long blocks = 0;
        for (int ci = 0; ci < image.count; ++ci)
            blocks += long(image.components[ci].width) * image.components[ci].height;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> threads;
        if (blocks >= 4096 && cores > 1) {
            try {
                for (std::size_t i = 1; i < tasks.size() && threads.size() + 1 < cores; ++i)
                    threads.emplace_back([this, i] { tasks[i].Run(); });
            } catch (...) {
                // No thread to be had: the rest runs here.
            }
        }
        tasks[0].Run();
        codeDc();
        for (std::thread& thread : threads)
            thread.join();
        for (std::size_t i = threads.size() + 1; i < tasks.size(); ++i)
            tasks[i].Run();
    }
};

// The tables a candidate scan uses: 0 alone, or for a DC scan the luma
// table and the chroma one as its components need them.
int TablesOf(const CoefficientImage& image, const jpeg_scan_info& scan, int* tables) {
    if (scan.Ss != 0) {
        tables[0] = 0;
        return 1;
    }
    int count = 0;
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < scan.comps_in_scan; ++k)
            if (image.components[scan.component_index[k]].dcTable == t) {
                tables[count++] = t;
                break;
            }
    return count;
}

} // namespace

// libjpeg's builder of an optimal Huffman table from symbol counts (the one
// its optimised coding uses), exported by the library but not declared in
// its public header.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);

namespace {

// A candidate's tables built from its counts, and its bytes apart from the
// coded data: a table marker per table and the scan header.
struct ScanTables {
    HuffmanCodes codes[2];
    int tables[2] = {};
    int tableCount = 0;
    long headerBytes = 0;
};

bool TablePhase(JpegWriteState* s, const CountSink* counts, ScanTables* out) {
    s->cinfo.err = &s->error.pub;
    if (setjmp(s->error.jump))
        return false;
    for (int t = 0; t < out->tableCount; ++t) {
        long freq[257] = {};
        std::copy(counts->symbols[out->tables[t]].begin(), counts->symbols[out->tables[t]].end(),
                  freq);
        JHUFF_TBL table{};
        jpeg_gen_optimal_table(&s->cinfo, &table, freq);
        // Canonical codes in the order of the table, as libjpeg derives them.
        unsigned code = 0;
        int symbol = 0;
        for (int length = 1; length <= 16; ++length, code <<= 1)
            for (int i = 0; i < table.bits[length]; ++i, ++symbol, ++code) {
                out->codes[out->tables[t]].code[table.huffval[symbol]] = std::uint16_t(code);
                out->codes[out->tables[t]].size[table.huffval[symbol]] = std::uint8_t(length);
            }
        out->headerBytes += 21 + symbol; // DHT marker: length, class and id, 16 counts, values
    }
    return true;
}

// Costs every candidate scan from the coefficients.
bool CostCandidates(JpegWriteState* s, const CoefficientImage& image, ScanCandidates* candidates) {
    CandidateCoders<CountSink> counting(image, *candidates);
    counting.Run(image, *candidates);
    std::vector<ScanTables> tables(candidates->scans.size());
    bool built = true;
    counting.ForEach([&](int index, const CountSink& counts) {
        const jpeg_scan_info& scan = candidates->scans[std::size_t(index)];
        ScanTables& t = tables[std::size_t(index)];
        t.tableCount = TablesOf(image, scan, t.tables);
        t.headerBytes = 8 + 2 * scan.comps_in_scan; // SOS marker
        built = built && TablePhase(s, &counts, &t);
    });
    if (!built)
        return false;
    CandidateCoders<ByteSink> coding(image, *candidates);
    coding.ForEach([&](int index, ByteSink& sink) {
        for (int t = 0; t < 2; ++t)
            sink.tables[t] = &tables[std::size_t(index)].codes[t];
    });
    coding.Run(image, *candidates);
    coding.ForEach([&](int index, const ByteSink& sink) {
        candidates->bytes[std::size_t(index)] = tables[std::size_t(index)].headerBytes + sink.bytes;
    });
    return true;
}

// Codes the captured blocks under the script into target, with tables
// optimised per scan.
bool ProgressivePhase(JpegWriteState* s, qlm::AtomicFileWriter* target, const JpegEncodePlan* p,
                      jvirt_barray_ptr* coefficients, const std::vector<jpeg_scan_info>* script) {
    s->cinfo.err = &s->error.pub;
    if (setjmp(s->error.jump))
        return false;
    jpeg_compress_struct* c = &s->cinfo;
    CreateFileCompressor(s, target, p);
    c->scan_info = script->data();
    c->num_scans = int(script->size());
    c->optimize_coding = TRUE;
    jpeg_write_coefficients(c, coefficients);
    if (p->commentLength > 0)
        jpeg_write_marker(c, JPEG_COM, p->comment, p->commentLength);
    jpeg_finish_compress(c);
    return true;
}

// The progressive file: the image is quantised once, the candidate scans
// are costed from those coefficients and the cheapest script codes them.
bool EncodeProgressive(qlm::AtomicFileWriter* target, const JpegEncodePlan* plan) {
    JpegWriteStatePtr capture(new JpegWriteState);
    InitError(&capture->error);
    auto discard = std::make_unique<DiscardDest>();
    CoefficientImage image;
    if (!CapturePhase(capture.get(), discard.get(), plan, &image))
        return false;
    ScanCandidates candidates = MakeCandidates(plan->components);
    if (!CostCandidates(capture.get(), image, &candidates))
        return false;
    const std::vector<jpeg_scan_info> script = CheapestScript(candidates);
    JpegWriteStatePtr state(new JpegWriteState);
    InitError(&state->error);
    return ProgressivePhase(state.get(), target, plan, image.arrays, &script);
}

BOOL SaveJpeg(const char* path, const JpegSaveRecord* record, HBUF buffer) {
    if (!path || !*path || !record)
        return FALSE;
    if (record->mode < kJpegModeProgressive || record->mode > kJpegModeStandardOptimised ||
        record->subsampling < kJpegSubsampleNone || record->subsampling > kJpegSubsample422)
        return FALSE;
    BUF32INFO info;
    if (!buf32GetInfo(buffer, &info) || (info.bitsPerPixel != 24 && info.bitsPerPixel != 8))
        return FALSE;
    qlm::BufLock lock(buffer, kLockRead);
    if (!lock)
        return FALSE;

    std::string comment;
    if (record->commentPresent && record->comment) {
        comment = record->comment;
        comment = qlm::IsValidUtf8(comment) ? qlm::CutToUtf8Bytes(comment, kMaxCommentBytes)
                                            : comment.substr(0, kMaxCommentBytes);
    }

    JpegEncodePlan plan;
    plan.width = int(info.width);
    plan.height = int(info.height);
    plan.components = info.bitsPerPixel == 24 ? 3 : 1;
    plan.lumaScale = QualityScale(record->quality);
    plan.chromaScale = QualityScale(record->secondQuality);
    plan.hSample = record->subsampling == kJpegSubsampleNone ? 1 : 2;
    plan.vSample = record->subsampling == kJpegSubsample411 ? 2 : 1;
    plan.progressive = record->mode == kJpegModeProgressive;
    plan.optimise = record->mode != kJpegModeStandard;
    plan.comment = reinterpret_cast<const BYTE*>(comment.data());
    plan.commentLength = unsigned(comment.size());
    plan.pixels = lock.Pixels();
    plan.rowBytes = info.rowBytes;

    qlm::AtomicFileWriter target;
    if (!target.Open(path))
        return FALSE;
    if (plan.progressive) {
        if (!EncodeProgressive(&target, &plan))
            return FALSE;
    } else {
        JpegWriteStatePtr state(new JpegWriteState);
        InitError(&state->error);
        if (!EncodePhase(state.get(), &target, &plan))
            return FALSE;
    }
    return target.Commit() ? TRUE : FALSE;
}

} // namespace

BOOL JpegSave(const char* path, const JpegSaveRecord* record, HBUF buffer) {
    try {
        return SaveJpeg(path, record, buffer);
    } catch (...) {
        return FALSE;
    }
}
