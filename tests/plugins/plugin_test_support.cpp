/*
 * Surrounds a plug-in under test with scripted windows, a temporary install folder and readers for
 * what it hands over. HostWindows takes over the window service while it lives, and its pump
 * callback is where a test acts while the plug-in waits. The install folder links to a fake
 * program that logs to run.txt and blocks on the FIFO "release" until ReleaseFake opens and closes
 * it. Images have to be read before that release, since the fake then deletes the files it was
 * handed.
 */
#include "plugin_test_support.h"

#include "named_mutex.h"
#include "registry.h"
#include "temp_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qlm::test {

// Windows ------------------------------------------------------------------------------

HostWindows::HostWindows() {
    // The earlier service is kept so that the destructor can restore it.
    m_previous = WindowService();
    SetWindowService(this);
    m_main = Create();
}

HostWindows::~HostWindows() { SetWindowService(m_previous); }

HWND HostWindows::Create() {
    // The address of an unused token serves as the handle, which makes it non-null and different
    // from the other windows.
    HWND window = reinterpret_cast<HWND>(&m_tokens[m_next++]);
    m_enabled[window] = true;
    return window;
}

bool HostWindows::IsWindow(HWND window) const { return m_enabled.count(window) > 0; }

void HostWindows::EnableWindow(HWND window, bool enable) {
    // A handle not seen before is added by this, and IsWindow accepts it from then on.
    m_enabled[window] = enable;
    enables.emplace_back(window, enable);
}

bool HostWindows::PumpMessage() {
    ++pumped;
    return onPump ? onPump() : true;
}

bool HostWindows::Enabled(HWND window) const {
    const auto it = m_enabled.find(window);
    // An unknown window counts as disabled, and the lookup does not add it.
    return it != m_enabled.end() && it->second;
}

// Install folder ---------------------------------------------------------------------

PluginTestBase::PluginTestBase() {
    m_oldFolder = fs::current_path().string();
    // The folder name contains a space, so paths and command lines built from it have to cope with
    // one.
    m_install = env.WorkDir() + "/Lumivo Pro";
    fs::create_directories(m_install);
    // The fake takes its folder from the path it was started with, so starting it through this
    // link makes it write into the install folder.
    fs::create_symlink(QLM_FAKE_QLMPRO, m_install + "/qlmpro");
    fs::create_symlink(QLM_Q32BASE, m_install + "/q32base.so");
    // The FIFO must exist before the fake starts; if opening it failed, the fake would go on
    // without waiting.
    mkfifo((m_install + "/release").c_str(), 0600);
    SetInstallerPath(m_install);
}

PluginTestBase::~PluginTestBase() {
    // A plug-in made the install folder current.
    std::error_code ec;
    // The error-code form does not throw for a failed change, which matters in a destructor.
    fs::current_path(m_oldFolder, ec);
}

void PluginTestBase::SetInstallerPath(const std::string& folder) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                             "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Installer", &key),
              ERROR_SUCCESS);
    ASSERT_TRUE(RegWriteString(key, "Path", folder));
    RegCloseKey(key);
}

std::vector<std::string> PluginTestBase::RunLog() const {
    // Before the fake has written anything the file is missing, and the result is an empty list.
    std::ifstream in(m_install + "/run.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool PluginTestBase::Logged(const std::string& line) const {
    for (const std::string& l : RunLog())
        if (l == line) return true;
    return false;
}

bool PluginTestBase::ReleaseFake() const {
    // Without O_NONBLOCK this would block until a reader comes. With it, the open fails while the
    // fake has not reached the FIFO, and the caller can try again. Closing at once gives the fake
    // end of file, which ends its wait.
    const int fd = open((m_install + "/release").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void PluginTestBase::WaitForMutexGone() {
    auto mutex = NamedMutex::Open("qlmplugin_mutext");
    // No mutex by that name means that its holder has already gone.
    if (!mutex) return;
    // Ownership comes once the holder lets go or ends.
    EXPECT_TRUE(mutex->Wait(20000));
    mutex->Release();
}

std::vector<std::string> PluginTestBase::HandoverFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(HandoverTempDir()))
        files.push_back(entry.path().string());
    return files;
}

void PluginTestBase::ReleaseWhileWaiting(HWND host) {
    // Runs at each pump. The release result is ignored because an attempt made too early is simply
    // repeated at the next pump.
    windows.onPump = [this, host] {
        if (!windows.Enabled(host)) disabledWhileWaiting = true;
        ReleaseFake();
        return true;
    };
}

// Handed images ----------------------------------------------------------------------

HandedImage ReadHanded(const std::string& path) {
    HandedImage image;
    std::ifstream in(path, std::ios::binary);
    image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file shorter than a header keeps the default header, while its bytes stay available to the
    // test.
    if (image.bytes.size() >= std::size_t(kHandoverHeaderSize))
        image.header =
            HandoverImageHeader::FromBytes(reinterpret_cast<const BYTE*>(image.bytes.data()));
    return image;
}

std::string HandedImage::Pixels() const {
    const auto& h = header;
    return bytes.substr(std::size_t(h.pixelOffset),
                        std::size_t(h.width) * std::size_t(h.height) * std::size_t(h.bytesPerPixel));
}

std::vector<std::string> HandedImage::Masks() const {
    std::vector<std::string> masks;
    // A mask has one byte per pixel. For 64 x 48 pixels and a mask offset of 9276, the third mask
    // starts at 9276 + 2 * 3072 = 15420.
    const std::size_t size = std::size_t(header.width) * std::size_t(header.height);
    for (int i = 0; i < header.maskCount; ++i)
        masks.push_back(bytes.substr(std::size_t(header.maskOffset) + std::size_t(i) * size, size));
    return masks;
}

std::vector<std::string> HandedImage::Names() const {
    std::vector<std::string> names;
    if (header.maskNameOffset == 0) return names;
    // Each name sits in a field of fixed size and is read up to its zero, so the padding behind it
    // is left out.
    for (int i = 0; i < header.maskCount; ++i)
        names.emplace_back(bytes.c_str() + header.maskNameOffset +
                           std::size_t(i) * kHandoverMaskNameSize);
    return names;
}

std::string HandedImage::Palette() const {
    if (header.paletteOffset == 0) return "";
    return bytes.substr(std::size_t(header.paletteOffset), std::size_t(header.paletteCount) * 4);
}

std::vector<std::string> BoxTexts(const ScriptedPrompts& prompts) {
    std::vector<std::string> texts;
    for (const auto& box : prompts.boxes) texts.push_back(box.text);
    return texts;
}

} // namespace qlm::test
