// A prompt service and a window service for tests: every prompt is recorded
// and answered from a script (or with the box's default button), and windows
// are plain tokens. Both register themselves for their lifetime.
#pragma once

#include "prompt_service.h"
#include "window_service.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace qlm::test {

class ScriptedPrompts final : public IPromptService {
public:
    ScriptedPrompts();
    ~ScriptedPrompts() override;

    int MessageBox(const MessageBoxCall& call) override;
    std::string FileDialog(FileDialogRequest& request) override;
    std::string FolderDialog(FolderDialogRequest& request) override;
    bool PresetName(PresetNameRequest& request) override;
    bool RenameDialog(RenameRequest& request) override;
    bool ColorDialog(ColorDialogRequest& request) override;
    bool GradientDialog(GradientDialogRequest& request) override;
    bool SeriesDialog(SeriesDialogRequest& request) override;
    bool CompressBySizeDialog(CompressBySizeRequest& request) override;
    void BeginArrowCursor() override { ++m_cursorDepth, ++m_cursorShown; }
    void EndArrowCursor() override { --m_cursorDepth; }

    // Answers used in order; when none is left a box gives its default button
    // and a file prompt is cancelled.
    std::deque<int> boxAnswers;
    std::deque<std::string> fileAnswers;
    // Folders offered in order to a folder browser until one is accepted;
    // none left cancels.
    std::deque<std::string> folderAnswers;
    std::vector<FolderDialogRequest> folderRequests;
    // When set, the snap option is returned in this state.
    int snapAnswer = -1;
    // When set, a file prompt's own check box comes back in this state.
    int checkBoxAnswer = -1;
    // Preset-name answers used in order; none left (or nullopt) cancels.
    struct PresetNameAnswer {
        std::string name;
        bool setDefault = false;
    };
    std::deque<std::optional<PresetNameAnswer>> presetNameAnswers;
    std::vector<PresetNameRequest> presetNameRequests;
    // New names used in order; none left (or nullopt) cancels.
    std::deque<std::optional<std::string>> renameAnswers;
    std::vector<RenameRequest> renameRequests;
    // Colour answers used in order; none left (or nullopt) cancels.
    std::deque<std::optional<COLORREF>> colorAnswers;
    std::vector<ColorDialogRequest> colorRequests;
    // Gradient answers (start, end) used in order; none left (or nullopt) cancels.
    std::deque<std::optional<std::pair<COLORREF, COLORREF>>> gradientAnswers;
    std::vector<GradientDialogRequest> gradientRequests;
    // Series answers (the request as filled in) used in order; none left (or
    // nullopt) cancels.
    std::deque<std::optional<SeriesDialogRequest>> seriesAnswers;
    std::vector<SeriesDialogRequest> seriesRequests;
    // Compress-by-size targets used in order; none left (or nullopt) cancels.
    std::deque<std::optional<long long>> compressBySizeAnswers;
    std::vector<CompressBySizeRequest> compressBySizeRequests;

    std::vector<MessageBoxCall> boxes;
    std::vector<FileDialogRequest> fileRequests;
    int CursorDepth() const { return m_cursorDepth; }
    int CursorShown() const { return m_cursorShown; }

private:
    IPromptService* m_previous = nullptr;
    int m_cursorDepth = 0;
    int m_cursorShown = 0;
};

class FakeWindows final : public IWindowService {
public:
    FakeWindows();
    ~FakeWindows() override;

    // A new window token.
    HWND Create();
    void Destroy(HWND window);
    void SetMain(HWND window) { m_main = window; }

    bool IsWindow(HWND window) const override;
    HWND MainWindow() const override { return m_main; }
    void PlaceRelativeToOwner(HWND window, HWND owner) override;

    std::vector<std::pair<HWND, HWND>> placed;

private:
    IWindowService* m_previous = nullptr;
    std::vector<HWND> m_windows;
    HWND m_main = nullptr;
    std::vector<char> m_tokens = std::vector<char>(64);
    size_t m_next = 0;
};

} // namespace qlm::test
