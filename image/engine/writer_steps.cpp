/*
 * Turns a frame into the buffers a format writer reduces: 24-bit rows, the backdrop under them and
 * a cut-out of the emphasis area. PrepareFrame runs the other steps in a fixed order: it reads the
 * frame, builds the backdrop, copies the emphasis pixels and only then softens the rows in place.
 * A frame that none of these steps would change can skip all that and lend its own locked rows
 * instead. Errors are recorded by PrepareFrame alone; the steps just return their outcome.
 */
#include "writer_steps.h"

#include "aik_image.h"
#include "cell_opti.h"
#include "message.h"

#include <algorithm>
#include <cstring>

namespace qlm::engine {
namespace {

// The divisor equals 4 * edge + 4 * side + centre, e.g. 4 * 3 + 4 * 3 + 8 = 32, so an area of one
// colour keeps its value.
struct Kernel {
    int edge;
    int side;
    int centre;
    int divisor;
};

// Index 0 is soften 1: the corner, side and centre weights and their sum.
constexpr Kernel kKernels[10] = {
    {0, 1, 4, 8},  {1, 1, 4, 12}, {3, 3, 8, 32}, {1, 1, 2, 10}, {5, 5, 8, 48},
    {3, 3, 4, 28}, {7, 7, 8, 64}, {1, 1, 1, 9},  {9, 9, 8, 80}, {5, 5, 4, 44},
};

} // namespace

int SoftenBuffer(BYTE* rgb, int width, int height, int soften) {
    if (soften == 0 || width <= 3 || height <= 3)
        return 1;
    const Kernel& k = kKernels[std::clamp(soften, 1, 10) - 1];
    // The rows are overwritten in place, so the neighbours must come from an untouched copy.
    std::vector<BYTE> copy;
    try {
        copy.assign(rgb, rgb + std::size_t(width) * std::size_t(height) * 3);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const int weights[3][3] = {
        {k.edge, k.side, k.edge}, {k.side, k.centre, k.side}, {k.edge, k.side, k.edge}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // Edge pixels repeat the nearest row or column.
                        const int sy = std::clamp(y + dy, 0, height - 1);
                        const int sx = std::clamp(x + dx, 0, width - 1);
                        sum += weights[dy + 1][dx + 1] *
                               copy[(std::size_t(sy) * std::size_t(width) + std::size_t(sx)) * 3 +
                                    std::size_t(c)];
                    }
                // Rounds up: with divisor 32 a sum of 33 gives 2, while a flat area, an exact
                // multiple, stays as it is.
                const int v = (sum + k.divisor - 1) / k.divisor;
                rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 + std::size_t(c)] =
                    BYTE(std::clamp(v, 0, 255));
            }
    return 1;
}

std::vector<BYTE> FrameBackdrop(const ImageFrame& frame, const Backdrop* backdrop) {
    // Starts white, so positions the source does not cover can simply be skipped.
    std::vector<BYTE> out(std::size_t(frame.width) * std::size_t(frame.height) * 3, 255);
    if (!backdrop || !backdrop->pixels)
        return out;
    for (int y = 0; y < frame.height; ++y) {
        const int sy = frame.top + y;
        if (sy < 0 || sy >= backdrop->height)
            continue;
        for (int x = 0; x < frame.width; ++x) {
            const int sx = frame.left + x;
            if (sx < 0 || sx >= backdrop->width)
                continue;
            std::memcpy(out.data() +
                            (std::size_t(y) * std::size_t(frame.width) + std::size_t(x)) * 3,
                        backdrop->pixels +
                            (std::size_t(sy) * std::size_t(backdrop->width) + std::size_t(sx)) * 3,
                        3);
        }
    }
    return out;
}

int MakeEmphasis(const CCellOpti& settings, const Pixels& full, int width, int height,
                 const BYTE* frameMask, EmphasisData* out) {
    if (!settings.IsMaskValid())
        return 0;
    const int* b = settings.GetMaskBounds();
    const std::vector<BYTE>& mask = settings.GetMask();
    if (b[2] <= 0 || b[3] <= 0 || mask.size() < std::size_t(b[2]) * std::size_t(b[3]))
        return 0;
    // Only the part over the image counts.
    const int left = std::max(b[0], 0), top = std::max(b[1], 0);
    // The bounds are left, top, width, height. Left -10 and width 50 give columns 0 to 39 on a
    // wide enough image, and column 0 then reads mask column 10.
    const int right = std::min(b[0] + b[2], width), bottom = std::min(b[1] + b[3], height);
    if (right <= left || bottom <= top)
        return 0;
    out->left = left;
    out->top = top;
    out->width = right - left;
    out->height = bottom - top;
    out->share = settings.GetLevel2();
    out->pixels.resize(std::size_t(out->width) * std::size_t(out->height) * 3);
    out->mask.resize(std::size_t(out->width) * std::size_t(out->height));
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x) {
            const std::size_t at =
                std::size_t(top + y) * std::size_t(width) + std::size_t(left + x);
            const std::size_t e = std::size_t(y) * std::size_t(out->width) + std::size_t(x);
            BYTE m = mask[std::size_t(top + y - b[1]) * std::size_t(b[2]) +
                          std::size_t(left + x - b[0])];
            // Transparent pixels leave the area; partly transparent ones keep their weight.
            if (m && frameMask)
                m = frameMask[at];
            out->mask[e] = m;
            std::memcpy(out->pixels.data() + e * 3, full.data() + at * 3, 3);
        }
    return 1;
}

int PrepareFrame(const char* path, const ImageFrame* frame, const CCellOpti* settings,
                 const Backdrop* backdrop, int soften, int sub, PreparedFrame* out,
                 bool shareFrameRows) {
    if (!path || !*path || !frame || !frame->buffer || !settings) {
        ReportError(3200, 41005, sub, 1);
        return 0;
    }
    // A masked frame has to be blended over something, so it is refused without source pixels.
    if (frame->mask && (!backdrop || !backdrop->pixels)) {
        ReportError(3200, 41005, sub, 2);
        return 0;
    }
    // Sharing needs rows without padding, since the pixels are addressed by width * 3: a row of
    // 101 pixels must take exactly 303 bytes.
    BUF32INFO info;
    if (shareFrameRows && !frame->mask && soften == 0 && !settings->IsMaskValid() &&
        buf32GetInfo(frame->buffer, &info) && info.bitsPerPixel == 24 &&
        int(info.width) == frame->width && int(info.height) == frame->height &&
        info.rowBytes == DWORD(frame->width) * 3) {
        out->shared = std::make_shared<qlm::BufLock>(frame->buffer, kLockRead);
        if (*out->shared) {
            // The backdrop and emphasis fields are not touched on this path, so out has to arrive
            // freshly made.
            out->width = frame->width;
            out->height = frame->height;
            return 1;
        }
        // Rgb() tests only whether the pointer is set, so a failed lock must be dropped before
        // falling back to the copy.
        out->shared.reset();
    }
    if (!ReadFrame24(*frame, &out->full)) {
        ReportError(1001, 41005, sub, 3);
        return 0;
    }
    out->width = frame->width;
    out->height = frame->height;
    if (frame->mask)
        out->backdrop = FrameBackdrop(*frame, backdrop);
    // Taken before softening, so the emphasis area keeps the unsoftened pixels.
    out->hasEmphasis = MakeEmphasis(*settings, out->full, frame->width, frame->height, frame->mask,
                                    &out->emphasis) != 0;
    if (!SoftenBuffer(out->full.data(), frame->width, frame->height, soften)) {
        ReportError(1001, 41005, sub, 11);
        return 0;
    }
    return 1;
}

} // namespace qlm::engine
