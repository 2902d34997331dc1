#include "size_search.h"

#include "aik_image.h"
#include "optimized_writer.h"
#include "temp_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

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

long long Distance(long long size, long long target) {
    return size > target ? size - target : target - size;
}

int Sign(long long v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

} // namespace

int BracketSearch(int a, long long sizeA, int b, long long sizeB, long long target,
                  const SizeTrial& trial, const std::function<void(int)>& beforeTrial) {
    // Doubles: the halved f of the Illinois rule must keep its fraction.
    double fa = double(sizeA - target), fb = double(sizeB - target);
    int lastReplaced = 0; // -1 a, 1 b
    for (int trials = 0; trials < kMaxBracketTrials; ++trials) {
        int next = int(double(a * fb - b * fa) / (fb - fa) + 0.5);
        if (next == a || next == b) {
            next = (a + b) / 2;
            if (next == a || next == b)
                return 1;
        }
        if (beforeTrial)
            beforeTrial(a < b ? b - a : a - b);
        const long long size = trial(next);
        if (size < 0)
            return -1;
        const long long f = size - target;
        if (f == 0)
            return 1;
        if (Sign(f) == Sign(static_cast<long long>(fa))) {
            a = next;
            fa = double(f);
            if (lastReplaced == -1)
                fb /= 2;
            lastReplaced = -1;
        } else {
            b = next;
            fb = double(f);
            if (lastReplaced == 1)
                fa /= 2;
            lastReplaced = 1;
        }
    }
    return 1;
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
    const bool better =
        (m_bestSize < 0 && size > 0) ||
        (m_bestSize >= 0 && Distance(size, m_target) < Distance(m_bestSize, m_target));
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
    long long startSize = search->m_startSize;
    if (search->m_startValue >= 0 && startSize >= 0) {
        start = search->m_startValue;
    } else {
        startSize = search->Trial(start);
        if (startSize < 0)
            return FALSE;
    }
    if (startSize != target) {
        const int bound = target < startSize ? lower : upper;
        TrialProgress* progress = search->m_progress;
        const int range = bound > start ? bound - start : start - bound;
        if (progress)
            progress->SetRange(range);
        const long long boundSize = search->Trial(bound);
        if (boundSize < 0)
            return FALSE;
        const bool beyond = target < startSize ? boundSize >= target : boundSize <= target;
        if (!beyond && boundSize != startSize) {
            const int result = BracketSearch(
                start, startSize, bound, boundSize, target,
                [search](int v) { return search->Trial(v); },
                [progress, range](int width) {
                    if (progress)
                        progress->SetStep(range - width);
                });
            if (result < 0)
                return FALSE;
        }
    }
    if (search->m_bestValue < 0)
        return FALSE;
    search->SetValue(search->m_settings, search->m_bestValue);
    return TRUE;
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
    int chosen = 75;
    const long long size75 = trial(75);
    if (size75 < 0) {
        RemoveFile(path);
        return 0;
    }
    int result = 1;
    if (target < size75) {
        const long long size1 = trial(1);
        if (size1 < 0)
            result = -1;
        else if (size1 >= target)
            chosen = 1;
        else if (size1 != size75)
            result = BracketSearch(1, size1, 75, size75, target, [&](int q) {
                chosen = q;
                return trial(q);
            });
    } else if (target > size75) {
        const long long size100 = trial(100);
        if (size100 < 0)
            result = -1;
        else if (size100 <= target)
            chosen = 100;
        else if (size100 != size75)
            result = BracketSearch(75, size75, 100, size100, target, [&](int q) {
                chosen = q;
                return trial(q);
            });
    }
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
