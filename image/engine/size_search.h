// The size search: the JPEG quality or GIF/PNG colour count whose file is the
// largest at or below a target size (the target is a ceiling; only when no
// trial reaches down to it, the smallest file), found with real writes of the
// optimised writer.
// Synchronous; a progress sink pumps events between trials and can stop it.
#pragma once

#include "cell_opti.h"
#include "wintypes.h"
#include "writer_steps.h"

#include <functional>
#include <string>

class CLMEArea;
class CQAikImage;
struct ImageFrame;

namespace qlm::engine {

// What a search shows while it runs; the progress dialog implements it.
class TrialProgress {
public:
    virtual ~TrialProgress() = default;
    virtual void SetRange(int n) = 0;
    virtual void SetStep(int i) = 0;
    // The text format (a string id taking one %d) used by ShowValue.
    virtual void SetValueText(int stringId) = 0;
    virtual void ShowValue(int value) = 0;
    // Dispatches waiting events; true once Stop was pressed.
    virtual bool PumpMessages() = 0;
};

// Progress texts.
inline constexpr int kTryingQualityText = 10152;
inline constexpr int kTryingColoursText = 10153;

// A trial writes value v and gives the file's size, or -1 for a failure or a
// stop.
using SizeTrial = std::function<long long(int value)>;

// Regula falsi with the Illinois rule on the logarithm of size(v) / target
// between the bracket (a, sizeA) and (b, sizeB), whose sizes lie on both
// sides of the target. At most kMaxBracketTrials trials; stops at a size at
// or below the target by at most 3 % of it, or when neither the secant nor
// the midpoint gives a new value. beforeTrial gets the bracket's width. 1, or -1 when a
// trial failed.
inline constexpr int kMaxBracketTrials = 51;
int BracketSearch(int a, long long sizeA, int b, long long sizeB, long long target,
                  const SizeTrial& trial, const std::function<void(int)>& beforeTrial = {});

// The search bounds of a format: lower, start, upper.
void SizeSearchBounds(int format, int* lower, int* start, int* upper);

class CSizeSearch {
public:
    CSizeSearch();
    ~CSizeSearch();
    CSizeSearch(const CSizeSearch&) = delete;
    CSizeSearch& operator=(const CSizeSearch&) = delete;

    // rect may be null (an empty rectangle is kept); area, images and
    // progress are not owned. FALSE when no trial file can be made.
    BOOL Init(CCellOpti* settings, CLMEArea* area, const RECT* rect, CQAikImage* image,
              CQAikImage* source, TrialProgress* progress);
    void SetTarget(long long bytes) { m_target = bytes; }
    // Starts from the file written with the bound settings' value (JPEG only
    // when both qualities agree); nothing when it does not exist.
    void TakeStartFromFile(const char* path);
    // The image, the source image and the best file, which the search then
    // no longer deletes; FALSE when there is no best file.
    BOOL TakeResult(CQAikImage** image, CQAikImage** source, std::string* path);

    long long BestSize() const { return m_bestSize; }
    int BestValue() const { return m_bestValue; }
    int Trials() const { return m_trials; }
    const std::string& BestPath() const { return m_bestPath; }

    // Replaces the writer for tests: the trial gets the value and the path
    // and gives 1 after writing the file there.
    using Writer = std::function<int(const CCellOpti& settings, const char* path)>;
    void SetWriterForTest(Writer writer) { m_writer = std::move(writer); }

private:
    friend BOOL OptimizeToSize(CSizeSearch* search);
    long long Trial(int value);
    bool RewriteBest();
    bool Record(int value, long long size);
    void SetValue(CCellOpti* settings, int value) const;

    CCellOpti* m_settings = nullptr;
    CCellOpti m_work;
    CLMEArea* m_area = nullptr;
    RECT m_rect{0, 0, 0, 0};
    CQAikImage* m_image = nullptr;
    CQAikImage* m_source = nullptr;
    TrialProgress* m_progress = nullptr;
    Writer m_writer;
    std::string m_trialPath;
    std::string m_bestPath;
    long long m_target = 0;
    long long m_bestSize = -1;
    int m_bestValue = -1;
    int m_startValue = -1;
    long long m_startSize = -1;
    int m_trials = 0;
};

// Runs the search: it ends at the first trial at or below the target by at
// most 3 % of it, at a bound the target lies beyond, or when the bracket
// closes; the best trial is the largest at or below the target. GIF trials code
// each frame with one LZW parse, and the best value is then written again at
// full effort: that file and its size are the result. TRUE with the best
// value in the bound settings, FALSE after a stop or a failed trial (the
// settings keep their values).
BOOL OptimizeToSize(CSizeSearch* search);

// Searches the JPEG quality for the frame as OptimizeToSize does; 1 with the
// best quality (the largest file at or below the target) in both quality
// bytes and the file written with it, 0 when a trial failed (the file is
// deleted).
int CompressJpegToSize(const char* path, const ImageFrame* frame, CCellOpti* settings,
                       const Backdrop* backdrop, long long target);

} // namespace qlm::engine
