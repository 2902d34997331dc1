#include "size_search.h"

#include "aik_image.h"
#include "optimized_writer.h"
#include "qlmgifsa.h"
#include "temp_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

namespace qlm::engine {

namespace {

long long FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(size);
}

void RemoveFile(const std::string& path) {
    if (!path.empty())
        std::remove(path.c_str());
}

// A target is a ceiling: a trial at or below it beats every trial above it;
// among those below, the larger wins, among those above, the smaller.
bool Better(long long size, long long best, long long target) {
    const bool under = size <= target;
    if (under != (best <= target))
        return under;
    return under ? size > best : size < best;
}

// A trial at or below the target by at most this share of it ends a search;
// the searches aim at the middle of that window.
constexpr double kCloseBelow = 0.03;

bool CloseEnough(long long size, long long target) {
    return size <= target && double(target - size) <= double(target) * kCloseBelow;
}

// The searches run on the logarithm of the size against the value (JPEG
// quality) or its logarithm (colour counts), where the curves are nearly
// straight. Colour counts bend: each doubling adds less than the one before
// (from about 0.4 of the log size per doubling at 8 colours to 0.13 at 256 on
// dithered photos), which curvature gives per squared doubling.
struct SearchScale {
    bool logValue = false;
    double curvature = 0;
    double X(int v) const { return logValue ? std::log2(double(std::max(v, 1))) : double(v); }
    int Value(double x) const {
        const double v = logValue ? std::exp2(std::clamp(x, -1.0, 20.0)) : x;
        return int(std::floor(std::clamp(v, -1e6, 1e6) + 0.5));
    }
};

SearchScale ScaleFor(int format) {
    return format == 0 ? SearchScale{} : SearchScale{true, -0.0325};
}

// The root of c u^2 + b u + a nearest to 0 on the side of 0 that direction
// gives (0: the root between 0 and limit), or NaN when there is none.
double QuadraticRoot(double c, double b, double a, double limit) {
    const double lo = std::min(0.0, limit), hi = std::max(0.0, limit);
    if (c == 0)
        return b != 0 ? -a / b : std::nan("");
    const double d = b * b - 4 * c * a;
    if (d < 0)
        return std::nan("");
    const double r = std::sqrt(d);
    double best = std::nan("");
    for (const double u : {(-b + r) / (2 * c), (-b - r) / (2 * c)})
        if (u >= lo && u <= hi && (std::isnan(best) || std::fabs(u) < std::fabs(best)))
            best = u;
    return best;
}

// Where the curve through (xa, fa) and (xb, fb) with the scale's curvature
// crosses 0; the straight secant where the bent one does not cross between
// them.
double Crossing(SearchScale scale, double xa, double fa, double xb, double fb) {
    const double d = xb - xa;
    const double secant = xa - fa * d / (fb - fa);
    if (scale.curvature == 0 || d == 0)
        return secant;
    const double s = (fb - fa) / d;
    const double u = QuadraticRoot(scale.curvature, s - scale.curvature * d, fa, d);
    return std::isnan(u) ? secant : xa + u;
}

// The log of the size against the aim, the middle of the closing window:
// above 0 for every size above the target.
double LogRatio(long long size, long long target) {
    return std::log(double(std::max(size, 1LL))) -
           std::log(double(std::max(target, 1LL)) * (1 - kCloseBelow / 2));
}

int Sign(double v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// One trial of a search: -1 when it failed, 1 when its size ends the search,
// else 0 with the log ratio of its size to the target in f.
int TryValue(const SizeTrial& trial, int value, long long target, long long* size, double* f) {
    *size = trial(value);
    if (*size < 0)
        return -1;
    if (CloseEnough(*size, target))
        return 1;
    *f = LogRatio(*size, target);
    return 0;
}

// Regula falsi with the Illinois rule between two values whose sizes lie on
// both sides of the target. closed, when given, gets the last bracket (lower
// value first) unless a trial ended the search.
int Bracket(int a, long long sizeA, int b, long long sizeB, long long target, SearchScale scale,
            const SizeTrial& trial, const std::function<void(int)>& beforeTrial,
            std::pair<int, int>* closed = nullptr) {
    double fa = LogRatio(sizeA, target), fb = LogRatio(sizeB, target);
    int lastReplaced = 0; // -1 a, 1 b
    const auto close = [&] {
        if (closed)
            *closed = {std::min(a, b), std::max(a, b)};
        return 1;
    };
    bool nudged = false; // the last trial was an end's neighbour
    for (int trials = 0; trials < kMaxBracketTrials; ++trials) {
        const double xa = scale.X(a), xb = scale.X(b);
        int next = fb == fa ? a : scale.Value(Crossing(scale, xa, fa, xb, fb));
        if ((next == a || next == b) && !nudged) {
            // The secant lies within half a step of an end: the target is
            // between that end and its neighbour, the next value to try.
            next += (next == a) == (a < b) ? 1 : -1;
            nudged = true;
        } else if (next == a || next == b || (next < a) == (next < b)) {
            next = (a + b) / 2;
            nudged = false;
        } else {
            nudged = false;
        }
        if (next == a || next == b)
            return close();
        if (beforeTrial)
            beforeTrial(a < b ? b - a : a - b);
        long long size = 0;
        double f = 0;
        if (const int end = TryValue(trial, next, target, &size, &f); end != 0)
            return end;
        // The halved f keeps its sign however small it gets.
        if (Sign(f) == Sign(fa)) {
            a = next;
            fa = f;
            if (lastReplaced == -1)
                fb /= 2;
            lastReplaced = -1;
        } else {
            b = next;
            fb = f;
            if (lastReplaced == 1)
                fa /= 2;
            lastReplaced = 1;
        }
    }
    return close();
}

// How fast the log of the size moves per unit of the scale at x before a
// second point is known: JPEG per quality step (steeper above the default
// quality), colours per doubling (steeper at fewer colours).
double PriorSlope(SearchScale scale, double x, bool up) {
    if (scale.logValue)
        return std::clamp(0.6 + 2 * scale.curvature * x, 0.1, 0.45);
    return up && x >= 75 ? 0.04 : 0.016;
}

// From a start with a known size towards the bound on the target's side:
// the second value is aimed by the prior slope, later ones by the secant of
// the last two, until a trial comes close enough, the target is bracketed
// (then Bracket) or the bound is reached. closed is as for Bracket.
int SearchFromStart(int lower, int start, long long startSize, int upper, long long target,
                    SearchScale scale, const SizeTrial& trial,
                    const std::function<void(int)>& beforeTrial,
                    std::pair<int, int>* closed = nullptr) {
    if (CloseEnough(startSize, target))
        return 1;
    const bool up = LogRatio(startSize, target) < 0;
    const int bound = up ? upper : lower;
    int a = start;
    long long sizeA = startSize;
    double fa = LogRatio(startSize, target);
    double slope = PriorSlope(scale, scale.X(start), up);
    bool measured = false;
    for (int trials = 0; trials < kMaxBracketTrials && a != bound; ++trials) {
        double want = scale.X(a) - fa / slope;
        if (!measured && scale.curvature != 0) {
            // The prior slope bends along the way.
            const double u = QuadraticRoot(scale.curvature, slope, fa, up ? 64.0 : -64.0);
            if (!std::isnan(u))
                want = scale.X(a) + u;
        }
        int next = scale.Value(want);
        next = up ? std::clamp(next, a + 1, bound) : std::clamp(next, bound, a - 1);
        if (beforeTrial)
            beforeTrial(next < bound ? bound - next : next - bound);
        long long size = 0;
        double f = 0;
        if (const int end = TryValue(trial, next, target, &size, &f); end != 0)
            return end;
        if (Sign(f) != Sign(fa))
            return Bracket(a, sizeA, next, size, target, scale, trial, beforeTrial, closed);
        // Same side: the secant of the two points, overshooting a little so
        // the next trial tends to bracket; a flat or backward step goes to
        // the bound.
        const double step = (f - fa) / (scale.X(next) - scale.X(a));
        slope = step > 0 && std::isfinite(step) ? step / 1.25 : 1e-9;
        measured = true;
        a = next;
        sizeA = size;
        fa = f;
    }
    return 1;
}

// Sizes need not grow with the colour count (a grey image may code smaller
// at 16 colours than at 15): when the bracket closed off the target, the
// untried values just past it get a few trials, on each side only as long as
// the sizes met there stay within kProbeReach of the target (farther off, a
// neighbour landing in the window is rare). The best size is kept by the
// trial. JPEG sizes grow with the quality, so its searches end at the bracket.
constexpr int kMaxProbes = 4;
constexpr double kProbeReach = 0.12;

int ProbePastBracket(std::pair<int, int> closed, int lower, int upper, long long target,
                     const std::map<int, long long>& tried, const SizeTrial& trial,
                     const std::function<long long()>& bestSize) {
    const auto near = [target](long long size) {
        return size >= 0 && std::fabs(double(size - target)) <= double(target) * kProbeReach;
    };
    const auto sizeOf = [&tried](int v) {
        const auto it = tried.find(v);
        return it == tried.end() ? -1LL : it->second;
    };
    // Per side: the last size met going outwards.
    long long last[2] = {sizeOf(closed.first), sizeOf(closed.second)};
    int probes = 0;
    for (int step = 1; probes < kMaxProbes && step <= kMaxProbes; ++step) {
        for (int side = 0; side < 2; ++side) {
            const int v = side == 0 ? closed.first - step : closed.second + step;
            const long long best = bestSize();
            if (CloseEnough(best, target))
                return 1;
            if (v < lower || v > upper || probes == kMaxProbes || !near(last[side]))
                continue;
            long long size = sizeOf(v);
            if (size < 0) {
                ++probes;
                size = trial(v);
                if (size < 0)
                    return -1;
            }
            last[side] = size;
        }
    }
    return 1;
}

} // namespace

int BracketSearch(int a, long long sizeA, int b, long long sizeB, long long target,
                  const SizeTrial& trial, const std::function<void(int)>& beforeTrial) {
    return Bracket(a, sizeA, b, sizeB, target, SearchScale{}, trial, beforeTrial);
}

void SizeSearchBounds(int format, int* lower, int* start, int* upper) {
    if (format == 0) {
        *lower = 1, *start = 75, *upper = 100;
    } else {
        *lower = 2, *start = 128, *upper = 256;
    }
}

CSizeSearch::CSizeSearch() = default;

CSizeSearch::~CSizeSearch() {
    RemoveFile(m_trialPath);
    if (m_bestPath != m_trialPath)
        RemoveFile(m_bestPath);
}

BOOL CSizeSearch::Init(CCellOpti* settings, CLMEArea* area, const RECT* rect, CQAikImage* image,
                       CQAikImage* source, TrialProgress* progress) {
    m_settings = settings;
    m_work.CopyFrom(settings);
    m_area = area;
    m_rect = rect ? *rect : RECT{0, 0, 0, 0};
    m_image = image;
    m_source = source;
    m_progress = progress;
    if (m_progress)
        m_progress->SetValueText(settings->format == 0 ? kTryingQualityText : kTryingColoursText);
    RemoveFile(m_trialPath);
    m_trialPath = CreateTempFileExclusive(ProcessTempDir(), settings->GetExtension());
    return m_trialPath.empty() ? FALSE : TRUE;
}

void CSizeSearch::SetValue(CCellOpti* settings, int value) const {
    if (settings->format == 0) {
        settings->jpegOptions.quality = BYTE(value);
        settings->jpegOptions.secondQuality = BYTE(value);
    } else if (settings->format == 1) {
        settings->gifOptions.SetColours(value);
    } else {
        settings->pngOptions.SetColours(value);
    }
}

void CSizeSearch::TakeStartFromFile(const char* path) {
    if (!m_settings || m_trialPath.empty() || !path || FileSize(path) < 0)
        return;
    int value = 0;
    if (m_settings->format == 0) {
        if (m_settings->jpegOptions.quality != m_settings->jpegOptions.secondQuality)
            return;
        value = m_settings->jpegOptions.quality;
    } else {
        value = m_settings->format == 1 ? m_settings->gifOptions.Colours()
                                        : m_settings->pngOptions.Colours();
    }
    std::error_code ec;
    std::filesystem::copy_file(path, m_trialPath, std::filesystem::copy_options::overwrite_existing,
                               ec);
    const long long size = ec ? -1 : FileSize(m_trialPath);
    if (size < 0)
        return;
    m_startValue = value;
    ++m_trials;
    if (!Record(value, size))
        return;
    m_startSize = size;
}

bool CSizeSearch::Record(int value, long long size) {
    const bool better = (m_bestSize < 0 && size > 0) ||
                        (m_bestSize >= 0 && Better(size, m_bestSize, m_target));
    if (!better)
        return true;
    if (m_bestPath.empty()) {
        m_bestPath = CreateTempFileExclusive(ProcessTempDir(), m_work.GetExtension());
        if (m_bestPath.empty())
            return false;
    }
    std::error_code ec;
    std::filesystem::copy_file(m_trialPath, m_bestPath,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || FileSize(m_bestPath) != size)
        return false;
    m_bestSize = size;
    m_bestValue = value;
    return true;
}

long long CSizeSearch::Trial(int value) {
    if (m_progress && m_progress->PumpMessages())
        return -1;
    if (m_progress)
        m_progress->ShowValue(value);
    SetValue(&m_work, value);
    ++m_trials;
    int written = 0;
    if (m_writer) {
        written = m_writer(m_work, m_trialPath.c_str());
    } else {
        const bool hasRect = m_rect.right > m_rect.left && m_rect.bottom > m_rect.top;
        written = SaveOptimizedImage(&m_work, m_area, hasRect ? &m_rect : nullptr, m_image,
                                     m_source, m_trialPath.c_str(), 1);
    }
    if (written != 1)
        return -1;
    const long long size = FileSize(m_trialPath);
    if (size < 0 || !Record(value, size))
        return -1;
    return size;
}

BOOL OptimizeToSize(CSizeSearch* search) {
    if (!search || !search->m_settings || search->m_trialPath.empty())
        return FALSE;
    const long long target = search->m_target;
    int lower = 0, start = 0, upper = 0;
    SizeSearchBounds(search->m_work.format, &lower, &start, &upper);
    // GIF trials code each frame once; the result is written again in full.
    const bool quickGif = search->m_work.format == 1 && !search->m_writer;
    std::optional<GifQuickLzwScope> quick;
    if (quickGif)
        quick.emplace();
    long long startSize = search->m_startSize;
    if (search->m_startValue >= 0 && startSize >= 0) {
        start = search->m_startValue;
    } else {
        startSize = search->Trial(start);
        if (startSize < 0)
            return FALSE;
    }
    TrialProgress* progress = search->m_progress;
    const int bound = target < startSize ? lower : upper;
    const int range = bound > start ? bound - start : start - bound;
    if (progress && startSize != target)
        progress->SetRange(range);
    std::map<int, long long> tried{{start, startSize}};
    const SizeTrial trial = [search, &tried](int v) {
        const long long size = search->Trial(v);
        tried[v] = size;
        return size;
    };
    std::pair<int, int> closed{-1, -1};
    int result = SearchFromStart(
        lower, start, startSize, upper, target, ScaleFor(search->m_work.format), trial,
        [progress, range](int width) {
            if (progress)
                progress->SetStep(range - std::min(width, range));
        },
        &closed);
    if (result == 1 && closed.first >= 0 && search->m_work.format != 0)
        result = ProbePastBracket(closed, lower, upper, target, tried, trial,
                                  [search] { return search->m_bestSize; });
    if (result < 0 || search->m_bestValue < 0)
        return FALSE;
    quick.reset();
    if (quickGif && !search->RewriteBest())
        return FALSE;
    search->SetValue(search->m_settings, search->m_bestValue);
    return TRUE;
}

bool CSizeSearch::RewriteBest() {
    // The best file of a quick search was copied from a trial; its value is
    // written once more at full effort, and that file and size are the result.
    SetValue(&m_work, m_bestValue);
    const bool hasRect = m_rect.right > m_rect.left && m_rect.bottom > m_rect.top;
    if (SaveOptimizedImage(&m_work, m_area, hasRect ? &m_rect : nullptr, m_image, m_source,
                           m_bestPath.c_str(), 1) != 1) {
        return false;
    }
    const long long size = FileSize(m_bestPath);
    if (size < 0)
        return false;
    m_bestSize = size;
    return true;
}

BOOL CSizeSearch::TakeResult(CQAikImage** image, CQAikImage** source, std::string* path) {
    if (m_bestPath.empty() || m_bestValue < 0)
        return FALSE;
    if (image)
        *image = m_image;
    if (source)
        *source = m_source;
    if (path)
        *path = m_bestPath;
    m_bestPath.clear();
    return TRUE;
}

int CompressJpegToSize(const char* path, const ImageFrame* frame, CCellOpti* settings,
                       const Backdrop* backdrop, long long target) {
    JpegOptions& options = settings->jpegOptions;
    const JpegOptions saved = options;
    int written = -1;
    const auto trial = [&](int q) -> long long {
        options.quality = BYTE(q);
        options.secondQuality = BYTE(q);
        const int ok = WriteJpegFile(path, frame, settings, backdrop);
        options = saved;
        written = q;
        return ok == 1 ? FileSize(path) : -1;
    };
    // The largest size at or below the target, else the smallest; the
    // earlier on ties.
    int chosen = 75;
    long long chosenSize = -1;
    const auto closest = [&](int q) {
        const long long size = trial(q);
        if (size >= 0 && (chosenSize < 0 || Better(size, chosenSize, target))) {
            chosen = q;
            chosenSize = size;
        }
        return size;
    };
    const long long size75 = closest(75);
    if (size75 < 0) {
        RemoveFile(path);
        return 0;
    }
    int result = SearchFromStart(1, 75, size75, 100, target, SearchScale{}, closest, {});
    // The file on disk is always the one of the reported quality.
    if (result == 1 && written != chosen && trial(chosen) < 0)
        result = -1;
    if (result != 1) {
        RemoveFile(path);
        return 0;
    }
    options.quality = BYTE(chosen);
    options.secondQuality = BYTE(chosen);
    return 1;
}

} // namespace qlm::engine
