#include "qlmjpgen.h"

#include "atomic_file_writer.h"
#include "codepage.h"
#include "decode_limits.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct JpegReadState {
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    jpeg_progress_mgr progress{};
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

bool ReadHeaderPhase(JpegReadState* s, std::FILE* file) {
    s->cinfo.err = &s->error.pub;
    if (setjmp(s->error.jump))
        return false;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->progress.progress_monitor = JpegProgress;
    s->cinfo.progress = &s->progress;
    jpeg_stdio_src(&s->cinfo, file);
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
    // Multi-scan files keep every coefficient; libjpeg has no backing store
    // here, so this caps them.
    c.mem->max_memory_to_use = long(qlm::GetDecodeLimits().maxBytes);
    c.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    c.dct_method = JDCT_ISLOW;

    qlm::ScopedBuf image;
    if (!buf32Alloc(image.Out(), grey ? 8 : 24, int(width), int(height), kBufKindPlain, nullptr))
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

// Progressive scan scripts without successive approximation: the DC of the
// components, then spectral bands of luma and chroma. The best
// one depends on the image; each is tried on the same coefficients.
constexpr int kMaxScriptScans = 10;
struct ScanScript {
    int count;
    jpeg_scan_info scans[kMaxScriptScans];
};
constexpr jpeg_scan_info Dc3() {
    return {3, {0, 1, 2, 0}, 0, 0, 0, 0};
}
constexpr jpeg_scan_info Dc(int component) {
    return {1, {component, 0, 0, 0}, 0, 0, 0, 0};
}
constexpr jpeg_scan_info Ac(int component, int from, int to) {
    return {1, {component, 0, 0, 0}, from, to, 0, 0};
}
constexpr ScanScript kColourScripts[] = {
    {8, {Dc(0), Dc(1), Dc(2), Ac(0, 1, 2), Ac(0, 3, 9), Ac(0, 10, 63), Ac(1, 1, 63), Ac(2, 1, 63)}},
    {10,
     {Dc(0), Dc(1), Dc(2), Ac(0, 1, 2), Ac(0, 3, 9), Ac(0, 10, 63), Ac(1, 1, 5), Ac(1, 6, 63),
      Ac(2, 1, 5), Ac(2, 6, 63)}},
    {7, {Dc(0), Dc(1), Dc(2), Ac(0, 1, 9), Ac(0, 10, 63), Ac(1, 1, 63), Ac(2, 1, 63)}},
    {7, {Dc(0), Dc(1), Dc(2), Ac(0, 1, 2), Ac(0, 3, 63), Ac(1, 1, 63), Ac(2, 1, 63)}},
    {8, {Dc(0), Dc(1), Dc(2), Ac(0, 1, 5), Ac(0, 6, 14), Ac(0, 15, 63), Ac(1, 1, 63),
         Ac(2, 1, 63)}},
    {6, {Dc3(), Ac(0, 1, 5), Ac(0, 6, 14), Ac(0, 15, 63), Ac(1, 1, 63), Ac(2, 1, 63)}},
};
constexpr ScanScript kGreyScripts[] = {
    {4, {Dc(0), Ac(0, 1, 5), Ac(0, 6, 14), Ac(0, 15, 63)}},
    {2, {Dc(0), Ac(0, 1, 63)}},
    {3, {Dc(0), Ac(0, 1, 2), Ac(0, 3, 63)}},
    {3, {Dc(0), Ac(0, 1, 5), Ac(0, 6, 63)}},
    {3, {Dc(0), Ac(0, 1, 9), Ac(0, 10, 63)}},
    {5, {Dc(0), Ac(0, 1, 2), Ac(0, 3, 5), Ac(0, 6, 14), Ac(0, 15, 63)}},
};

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
                      const ScanScript* script, const JpegEncodePlan* p, JpegMemoryDest* out) {
    s->cinfo.err = &s->error.pub;
    if (setjmp(s->error.jump))
        return false;
    jpeg_compress_struct* c = &s->cinfo;
    jpeg_create_compress(c);
    s->created = true;
    UseMemoryDest(c, out);
    jpeg_copy_critical_parameters(&source->cinfo, c);
    c->scan_info = script->scans;
    c->num_scans = script->count;
    c->optimize_coding = TRUE;
    jpeg_write_coefficients(c, coefficients);
    if (p->commentLength > 0)
        jpeg_write_marker(c, JPEG_COM, p->comment, p->commentLength);
    jpeg_finish_compress(c);
    return true;
}

// The progressive file: the image is quantised once and each scan script
// codes those coefficients; the shortest file is kept. Every script carries
// the same coefficients, so the decoded pixels do not depend on the choice.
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
    const bool grey = plan->components == 1;
    const ScanScript* scripts = grey ? kGreyScripts : kColourScripts;
    const std::size_t count = grey ? std::size(kGreyScripts) : std::size(kColourScripts);
    for (std::size_t i = 0; i < count; ++i) {
        MemoryBlock trial;
        JpegWriteStatePtr state(new JpegWriteState);
        InitError(&state->error);
        if (!ProgressivePhase(state.get(), source.get(), coefficients, &scripts[i], plan,
                              &trial.dest))
            return false;
        if (!best->dest.data || trial.dest.size < best->dest.size)
            best->Swap(trial);
    }
    return true;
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
