// What the plug-in tests share: an install folder in the registry holding the
// fake program (or the real one), the host's windows, and readers of what
// the program was handed.
#pragma once

#include "handover_file.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "window_service.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qlm::test {

// The host's windows: tokens whose enabled state, raises and pumped messages
// are recorded. Registers itself for its lifetime.
class HostWindows final : public IWindowService {
public:
    HostWindows();
    ~HostWindows() override;

    HWND Create();
    bool IsWindow(HWND window) const override;
    HWND MainWindow() const override { return m_main; }
    HWND ActiveWindow() const override { return m_main; }
    void PlaceRelativeToOwner(HWND, HWND) override {}
    void EnableWindow(HWND window, bool enable) override;
    void BringWindowToTop(HWND window) override { raised.push_back(window); }
    bool PumpMessage() override;
    void SetWaitCursor(bool on) override { waitCursor.push_back(on); }

    bool Enabled(HWND window) const;
    // Called for every pumped message; its answer is the pump's (false: quit).
    std::function<bool()> onPump;
    std::vector<std::pair<HWND, bool>> enables; // every change, in order
    std::vector<HWND> raised;
    std::vector<bool> waitCursor;
    int pumped = 0;

private:
    IWindowService* m_previous = nullptr;
    std::vector<char> m_tokens = std::vector<char>(16);
    std::size_t m_next = 0;
    std::map<HWND, bool> m_enabled;
    HWND m_main = nullptr;
};

// A fresh registry and temporary root, prompts, windows, and an install
// folder named by "Installer\Path" that holds the fake program (a link named
// qlmpro) and the buffer library.
class PluginTestBase {
public:
    PluginTestBase();
    ~PluginTestBase();

    // Points "Installer\Path" at folder (made current-folder-safe).
    static void SetInstallerPath(const std::string& folder);
    const std::string& Install() const { return m_install; }
    // Lines of the fake's "run.txt".
    std::vector<std::string> RunLog() const;
    bool Logged(const std::string& line) const;
    // Lets the fake go once it waits (false while it does not wait yet).
    bool ReleaseFake() const;
    // Waits until nobody holds "qlmplugin_mutext" (the fake has gone).
    static void WaitForMutexGone();
    // The files now in the hand-over place.
    static std::vector<std::string> HandoverFiles();
    // The pump releases the fake at its first chance and notes the host's state.
    void ReleaseWhileWaiting(HWND host);
    bool disabledWhileWaiting = false;

    ScopedTestEnv env;
    ScriptedPrompts prompts;
    HostWindows windows;

private:
    std::string m_install;
    std::string m_oldFolder;
};

// An exchange file read back: header, pixel bytes, masks and names.
struct HandedImage {
    HandoverImageHeader header;
    std::string bytes; // the whole file
    std::string Pixels() const;
    std::vector<std::string> Masks() const;
    std::vector<std::string> Names() const;
    std::string Palette() const;
};
HandedImage ReadHanded(const std::string& path);

// The message box texts shown so far.
std::vector<std::string> BoxTexts(const ScriptedPrompts& prompts);

} // namespace qlm::test
