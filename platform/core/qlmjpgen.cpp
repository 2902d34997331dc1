#include "qlmjpgen.h"

#include "atomic_file_writer.h"
#include "buf_for_write.h"
#include "codepage.h"
#include "decode_limits.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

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
// Collects the compressed bytes in a growing block that its owner frees
// with std::free (plain data, so a jump out of libjpeg loses nothing).
struct JpegMemoryDest {
    jpeg_destination_mgr pub;
    JOCTET* data = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0;
};

void MemoryDestInit(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegMemoryDest*>(c->dest);
    if (!d->data) {
        d->capacity = 1 << 16;
        d->data = static_cast<JOCTET*>(std::malloc(d->capacity));
        if (!d->data)
            ERREXIT1(c, JERR_OUT_OF_MEMORY, 10);
    }
    d->pub.next_output_byte = d->data;
    d->pub.free_in_buffer = d->capacity;
}

boolean MemoryDestEmpty(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegMemoryDest*>(c->dest);
    const std::size_t used = d->capacity;
    auto* grown = static_cast<JOCTET*>(std::realloc(d->data, used * 2));
    if (!grown)
        ERREXIT1(c, JERR_OUT_OF_MEMORY, 11);
    d->data = grown;
    d->capacity = used * 2;
    d->pub.next_output_byte = d->data + used;
    d->pub.free_in_buffer = d->capacity - used;
    return TRUE;
}

void MemoryDestTerm(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegMemoryDest*>(c->dest);
    d->size = d->capacity - d->pub.free_in_buffer;
}

void UseMemoryDest(j_compress_ptr c, JpegMemoryDest* d) {
    d->pub.init_destination = MemoryDestInit;
    d->pub.empty_output_buffer = MemoryDestEmpty;
    d->pub.term_destination = MemoryDestTerm;
    c->dest = &d->pub;
}

struct MemoryBlock {
    JpegMemoryDest dest{};
    MemoryBlock() = default;
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;
    ~MemoryBlock() { std::free(dest.data); }
    void Swap(MemoryBlock& other) { std::swap(dest, other.dest); }
};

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

// Encodes the plan into target, or into memory when target is null (then
// baseline with the standard tables whatever the plan says: the quantised
// coefficients are all that is wanted of it).
bool EncodePhase(JpegWriteState* s, qlm::AtomicFileWriter* target, const JpegEncodePlan* p,
                 JpegMemoryDest* memory = nullptr) {
    s->cinfo.err = &s->error.pub;
    if (setjmp(s->error.jump))
        return false;
    jpeg_compress_struct* c = &s->cinfo;
    jpeg_create_compress(c);
    s->created = true;
    if (memory) {
        UseMemoryDest(c, memory);
    } else {
        s->dest.target = target;
        s->dest.pub.init_destination = DestInit;
        s->dest.pub.empty_output_buffer = DestEmpty;
        s->dest.pub.term_destination = DestTerm;
        c->dest = &s->dest.pub;
    }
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
    c->optimize_coding = p->optimise && !memory ? TRUE : FALSE;
    if (p->progressive && !memory)
        jpeg_simple_progression(c);
    jpeg_start_compress(c, TRUE);
    if (p->commentLength > 0 && !memory)
        jpeg_write_marker(c, JPEG_COM, p->comment, p->commentLength);
    while (c->next_scanline < c->image_height) {
        JSAMPROW row = const_cast<BYTE*>(p->pixels + std::size_t(c->next_scanline) * p->rowBytes);
        jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
    return true;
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

// Packs the scans not yet measured into valid scripts: the DC of every
// component first, then each coefficient sent at most once from its first
// bit and refined only one bit below the last one sent.
std::vector<std::vector<int>> MeasuringScripts(const ScanCandidates& c) {
    std::vector<std::vector<int>> scripts;
    std::vector<bool> placed(c.scans.size(), false);
    std::size_t group = 0;
    for (;;) {
        std::vector<int> script;
        int last[3][64];
        for (auto& component : last)
            std::fill(std::begin(component), std::end(component), -1);
        bool added = false;
        const auto take = [&](int i) {
            const jpeg_scan_info& scan = c.scans[std::size_t(i)];
            for (int k = 0; k < scan.comps_in_scan; ++k)
                for (int coef = scan.Ss; coef <= scan.Se; ++coef)
                    last[scan.component_index[k]][coef] = scan.Al;
            script.push_back(i);
            added = added || !placed[std::size_t(i)];
            placed[std::size_t(i)] = true;
        };
        for (int i : c.dcGroups[group])
            take(i);
        group = (group + 1) % c.dcGroups.size();
        for (std::size_t i = 0; i < c.scans.size(); ++i) {
            const jpeg_scan_info& scan = c.scans[i];
            if (placed[i] || scan.Ss == 0)
                continue;
            const int* bits = last[scan.component_index[0]];
            bool fits = true;
            for (int coef = scan.Ss; coef <= scan.Se && fits; ++coef)
                fits = scan.Ah == 0 ? bits[coef] < 0 : bits[coef] == scan.Ah;
            if (fits)
                take(int(i));
        }
        if (!added)
            break;
        scripts.push_back(std::move(script));
    }
    return scripts;
}

// The bytes of each scan of a progressive file, in order: its tables, its
// header and its entropy-coded data. False if the file is not as expected.
bool ScanBytes(const JOCTET* data, std::size_t size, std::vector<long>* out) {
    std::size_t at = 2; // SOI
    long tables = 0;
    while (at + 2 <= size) {
        if (data[at] != 0xFF)
            return false;
        const int marker = data[at + 1];
        if (marker == 0xD9)
            return true;
        if (at + 4 > size)
            return false;
        const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
        std::size_t end = at + 2 + length;
        if (marker == 0xC4) {
            tables += long(end - at);
        } else if (marker == 0xDA) {
            while (end + 1 < size &&
                   !(data[end] == 0xFF && data[end + 1] != 0 &&
                     (data[end + 1] < 0xD0 || data[end + 1] > 0xD7)))
                ++end;
            out->push_back(tables + long(end - at));
            tables = 0;
        }
        at = end;
    }
    return false;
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

bool ReadCoefficientsPhase(JpegReadState* s, const JpegMemoryDest* in,
                           jvirt_barray_ptr** coefficients) {
    s->cinfo.err = &s->error.pub;
    if (setjmp(s->error.jump))
        return false;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    jpeg_mem_src(&s->cinfo, in->data, static_cast<unsigned long>(in->size));
    jpeg_read_header(&s->cinfo, TRUE);
    *coefficients = jpeg_read_coefficients(&s->cinfo);
    return *coefficients != nullptr;
}

bool ProgressivePhase(JpegWriteState* s, JpegReadState* source, jvirt_barray_ptr* coefficients,
                      const std::vector<jpeg_scan_info>* script, const JpegEncodePlan* p,
                      JpegMemoryDest* out) {
    s->cinfo.err = &s->error.pub;
    if (setjmp(s->error.jump))
        return false;
    jpeg_compress_struct* c = &s->cinfo;
    jpeg_create_compress(c);
    s->created = true;
    UseMemoryDest(c, out);
    jpeg_copy_critical_parameters(&source->cinfo, c);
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
// are measured on those coefficients and the cheapest script codes them.
bool EncodeProgressive(const JpegEncodePlan* plan, MemoryBlock* best) {
    MemoryBlock baseline;
    {
        JpegWriteStatePtr state(new JpegWriteState);
        InitError(&state->error);
        if (!EncodePhase(state.get(), nullptr, plan, &baseline.dest))
            return false;
    }
    JpegReadStatePtr source(new JpegReadState);
    InitError(&source->error);
    jvirt_barray_ptr* coefficients = nullptr;
    if (!ReadCoefficientsPhase(source.get(), &baseline.dest, &coefficients))
        return false;
    const auto code = [&](const std::vector<jpeg_scan_info>& script, MemoryBlock* out) {
        JpegWriteStatePtr state(new JpegWriteState);
        InitError(&state->error);
        return ProgressivePhase(state.get(), source.get(), coefficients, &script, plan,
                                &out->dest);
    };
    ScanCandidates candidates = MakeCandidates(plan->components);
    for (const auto& indices : MeasuringScripts(candidates)) {
        std::vector<jpeg_scan_info> script;
        for (int i : indices)
            script.push_back(candidates.scans[std::size_t(i)]);
        MemoryBlock trial;
        std::vector<long> bytes;
        if (!code(script, &trial))
            return false;
        if (!ScanBytes(trial.dest.data, trial.dest.size, &bytes) || bytes.size() != indices.size())
            continue;
        for (std::size_t k = 0; k < indices.size(); ++k)
            candidates.bytes[std::size_t(indices[k])] = bytes[k];
    }
    return code(CheapestScript(candidates), best);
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
        MemoryBlock bytes;
        if (!EncodeProgressive(&plan, &bytes) || !target.Write(bytes.dest.data, bytes.dest.size))
            return FALSE;
        return target.Commit() ? TRUE : FALSE;
    }
    {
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
