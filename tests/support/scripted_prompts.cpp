/*
 * Stands in for the user and the window system. Each scripted prompt first stores a copy of the
 * request, so a test sees what the caller passed in, and then takes the next answer from the front
 * of its queue. An answer is used up even when it means cancel. The fake windows are addresses
 * handed out by Create, and a window exists for as long as its address is in the list.
 */
#include "scripted_prompts.h"

#include <algorithm>
#include <stdexcept>

namespace qlm::test {

ScriptedPrompts::ScriptedPrompts() {
    m_previous = &PromptService();
    SetPromptService(this);
}

ScriptedPrompts::~ScriptedPrompts() { SetPromptService(nullptr); }

int ScriptedPrompts::MessageBox(const MessageBoxCall& call) {
    boxes.push_back(call);
    // Boxes without a script still appear in boxes, so a test can spot an unexpected one.
    if (boxAnswers.empty()) return DefaultAnswer(call.type);
    const int answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
}

std::string ScriptedPrompts::FileDialog(FileDialogRequest& request) {
    fileRequests.push_back(request);
    // -1 leaves the caller's state alone, 0 clears it and a positive value sets it.
    if (snapAnswer >= 0) request.snapToImage = snapAnswer != 0;
    if (checkBoxAnswer >= 0) request.checkBoxState = checkBoxAnswer != 0;
    // Cleared before the cancel check, so a cancelled prompt returns no files left over from the
    // caller.
    request.selectedFiles.clear();
    if (fileAnswers.empty()) return {};
    std::string answer = fileAnswers.front();
    fileAnswers.pop_front();
    // A prompt taking several files gets them "\n"-separated.
    if (request.multiSelect) {
        std::size_t start = 0;
        // Empty pieces are skipped: "a\n\nb" gives a and b. The first file is also the return
        // value, as with a single choice.
        while (start < answer.size()) {
            std::size_t end = answer.find('\n', start);
            if (end == std::string::npos) end = answer.size();
            if (end > start) request.selectedFiles.push_back(answer.substr(start, end - start));
            start = end + 1;
        }
        return request.selectedFiles.empty() ? std::string() : request.selectedFiles.front();
    }
    return answer;
}

std::string ScriptedPrompts::FolderDialog(FolderDialogRequest& request) {
    folderRequests.push_back(request);
    while (!folderAnswers.empty()) {
        const std::string answer = folderAnswers.front();
        folderAnswers.pop_front();
        // A refused folder is used up and the next one is tried in the same call. Without an
        // accept function the first folder is taken.
        if (!request.accept || request.accept(answer)) return answer;
    }
    return {};
}

bool ScriptedPrompts::ColorDialog(ColorDialogRequest& request) {
    colorRequests.push_back(request);
    if (colorAnswers.empty()) return false;
    const std::optional<COLORREF> answer = colorAnswers.front();
    colorAnswers.pop_front();
    // A nullopt answer cancels this one prompt and leaves later answers in place; request stays
    // unchanged.
    if (!answer) return false;
    request.color = *answer;
    return true;
}

bool ScriptedPrompts::GradientDialog(GradientDialogRequest& request) {
    gradientRequests.push_back(request);
    if (gradientAnswers.empty()) return false;
    const auto answer = gradientAnswers.front();
    gradientAnswers.pop_front();
    if (!answer) return false;
    request.startColor = answer->first;
    request.endColor = answer->second;
    return true;
}

bool ScriptedPrompts::SeriesDialog(SeriesDialogRequest& request) {
    seriesRequests.push_back(request);
    if (seriesAnswers.empty()) return false;
    const auto answer = seriesAnswers.front();
    seriesAnswers.pop_front();
    if (!answer) return false;
    // The scripted answer replaces the whole request, so the caller's owner window is saved and
    // put back.
    const HWND owner = request.owner;
    request = *answer;
    request.owner = owner;
    return true;
}

bool ScriptedPrompts::CompressBySizeDialog(CompressBySizeRequest& request) {
    compressBySizeRequests.push_back(request);
    if (compressBySizeAnswers.empty()) return false;
    const auto answer = compressBySizeAnswers.front();
    compressBySizeAnswers.pop_front();
    if (!answer) return false;
    request.target = *answer;
    return true;
}

bool ScriptedPrompts::PresetName(PresetNameRequest& request) {
    presetNameRequests.push_back(request);
    if (presetNameAnswers.empty()) return false;
    const std::optional<PresetNameAnswer> answer = presetNameAnswers.front();
    presetNameAnswers.pop_front();
    if (!answer) return false;
    request.name = answer->name;
    request.setDefault = answer->setDefault;
    return true;
}

bool ScriptedPrompts::RenameDialog(RenameRequest& request) {
    renameRequests.push_back(request);
    if (renameAnswers.empty()) return false;
    const std::optional<std::string> answer = renameAnswers.front();
    renameAnswers.pop_front();
    if (!answer) return false;
    request.name = *answer;
    return true;
}

FakeWindows::FakeWindows() {
    m_previous = WindowService();
    SetWindowService(this);
}

FakeWindows::~FakeWindows() { SetWindowService(m_previous); }

HWND FakeWindows::Create() {
    // Tokens are elements of a vector that is never resized, so their addresses stay valid and
    // distinct. Destroy does not free a slot; the limit is on windows created in one object's
    // life, and a stale handle never matches a newer window.
    if (m_next >= m_tokens.size()) throw std::runtime_error("too many fake windows");
    HWND w = reinterpret_cast<HWND>(&m_tokens[m_next++]);
    m_windows.push_back(w);
    return w;
}

void FakeWindows::Destroy(HWND window) {
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), window), m_windows.end());
    // Destroying the main window also clears it, so MainWindow() does not return a dead handle.
    if (m_main == window) m_main = nullptr;
}

bool FakeWindows::IsWindow(HWND window) const {
    return std::find(m_windows.begin(), m_windows.end(), window) != m_windows.end();
}

void FakeWindows::PlaceRelativeToOwner(HWND window, HWND owner) {
    // Nothing moves; the pair is recorded for the test to check.
    placed.emplace_back(window, owner);
}

} // namespace qlm::test
