// Shared pieces of the document tests: a host that records the calls the
// document makes, messages kept instead of shown, fixed preferences, blank
// documents cut into even cells, image-map areas and the lmdev driver.
#pragma once

#include "doc_host.h"
#include "message.h"
#include "prefer_settings.h"
#include "shape_rect.h"
#include "slicer_doc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace qlm::test {

// Keeps messages in LastMessageText (cleared first) instead of showing them,
// for the life of the object.
class ScopedKeptMessages {
public:
    ScopedKeptMessages() {
        MessageBoxesOn = 0;
        LastMessageText.clear();
    }
    ~ScopedKeptMessages() { MessageBoxesOn = 1; }
    ScopedKeptMessages(const ScopedKeptMessages&) = delete;
    ScopedKeptMessages& operator=(const ScopedKeptMessages&) = delete;
};

// The default preferences and preference flags for the life of the object;
// the previous ones come back afterwards. As a fixture's last member it acts
// just before SetUp and just after TearDown.
class ScopedDefaultPreferences {
public:
    ScopedDefaultPreferences() : m_settings(PreferSettings), m_flags(PreferFlags) {
        SetDefaultPreferSettings();
        SetDefaultPreferFlags();
    }
    ~ScopedDefaultPreferences() {
        PreferSettings = m_settings;
        PreferFlags = m_flags;
    }
    ScopedDefaultPreferences(const ScopedDefaultPreferences&) = delete;
    ScopedDefaultPreferences& operator=(const ScopedDefaultPreferences&) = delete;

private:
    PreferSettingsData m_settings;
    DWORD m_flags;
};

// Gives the document a blank 24-bit image of width x height, shown in the
// work mode and cut evenly into rows x columns cells over the whole image.
// On failure the step that failed (and any kept message) is the reason.
inline ::testing::AssertionResult MakeBlankGrid(CQSlicerDoc& doc, int width, int height, int rows,
                                                int columns, int mode = kWorkModeSlicer) {
    if (doc.DocImage().CreateBlank(1, width, height, 24) != 1)
        return ::testing::AssertionFailure() << "CreateBlank " << width << " x " << height;
    if (!doc.MakeFrameImage())
        return ::testing::AssertionFailure() << "MakeFrameImage";
    doc.SetWorkModeValue(mode);
    if (!doc.SelectFrame(0))
        return ::testing::AssertionFailure() << "SelectFrame";
    if (!doc.BuildWorkImage())
        return ::testing::AssertionFailure() << "BuildWorkImage";
    if (!doc.MakeEvenGrid(rows, columns, TRUE))
        return ::testing::AssertionFailure()
               << "MakeEvenGrid " << rows << " x " << columns << ": " << LastMessageText;
    return ::testing::AssertionSuccess();
}

// Adds a rectangle area with that link to the document's image map.
inline void AddArea(CQSlicerDoc& doc, RECT r, const char* url) {
    const SIZE noMin{0, 0};
    const CQRect shape(&r, 0, &noMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, -1);
    CQIMArea area;
    area.GetLink().SetStrings(url, "", "");
    ASSERT_EQ(doc.ImageMap().AddArea(&shape, &area), 1);
}

inline RECT AreaRect(const CQSlicerDoc& doc, int index) {
    const CRect& r = doc.ImageMap().GetArea(index)->GetShape()->GetRect();
    return RECT{r.left, r.top, r.right, r.bottom};
}

#ifdef QLM_LMDEV
// Runs the lmdev driver with those arguments: its standard output, and its
// exit code in status (-1 when it did not exit).
inline std::string RunLmdev(const std::string& args, int* status) {
    const std::string command = std::string(QLM_LMDEV) + " " + args + " 2>/dev/null";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}
#endif

class RecordingDocHost : public IDocHost {
public:
    std::vector<std::string> calls;

    bool HasView() override { return true; }
    void ShowModeTabs(BOOL show) override { calls.push_back("ShowModeTabs " + std::to_string(show)); }
    void SetWorkMode(CQSlicerDoc& doc, int mode) override {
        calls.push_back("SetWorkMode " + std::to_string(mode));
        IDocHost::SetWorkMode(doc, mode);
    }
    void RefreshView(BOOL recalc) override { calls.push_back("RefreshView " + std::to_string(recalc)); }
    void UpdateCellNavigator(int frames, int cells) override {
        calls.push_back("UpdateCellNavigator " + std::to_string(frames) + " " + std::to_string(cells));
    }
    void UpdateRolloverBar(int kind, int event) override {
        calls.push_back("UpdateRolloverBar " + std::to_string(kind) + " " + std::to_string(event));
    }
    void UpdatePropertyBar() override { calls.push_back("UpdatePropertyBar"); }
    void OptimizerRefresh(BOOL optimise) override {
        calls.push_back("OptimizerRefresh " + std::to_string(optimise));
    }
    void Beep() override { calls.push_back("Beep"); }

    bool Called(const std::string& call) const {
        for (const std::string& c : calls)
            if (c == call) return true;
        return false;
    }
};

} // namespace qlm::test
