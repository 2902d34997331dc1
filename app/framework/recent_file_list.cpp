/*
 * Keeps distinct paths with the newest first, stores them in the application's profile as File1,
 * File2 and so on, and makes their numbered menu texts. Position alone records age: index 0 is
 * saved as File1 and shown as 1. ReadList replaces whatever the list held before.
 */
#include "recent_file_list.h"

#include "registry.h"
#include "win_app.h"

#include <algorithm>

namespace {
constexpr size_t kMenuTextLimit = 60; // bytes of a path shown in the menu
constexpr size_t kPathLimit = 4096;   // longer stored entries are dropped

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
} // namespace

// A negative size becomes 0, which makes Add ignore every path.
CRecentFileList::CRecentFileList(std::string section, int size)
    : m_section(std::move(section)), m_size(std::max(size, 0)) {}

void CRecentFileList::Add(const std::string& path) {
    if (path.empty() || m_size == 0) return;
    // Erasing first moves a known path to the front: A, B, C becomes C, A, B when C is added.
    std::erase(m_paths, path);
    m_paths.insert(m_paths.begin(), path);
    if (m_paths.size() > size_t(m_size)) m_paths.resize(size_t(m_size));
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < GetCount()) m_paths.erase(m_paths.begin() + index);
}

void CRecentFileList::ReadList() {
    m_paths.clear();
    CWinApp* app = CWinApp::Current();
    if (!app) return;
    for (int i = 1; i <= m_size; ++i) {
        const std::string entry = "File" + std::to_string(i);
        const std::string path = app->GetProfileString(m_section.c_str(), entry.c_str());
        // Gaps close up and the newer duplicate wins: entries a, empty, a, b load as a, b.
        if (path.empty() || path.size() > kPathLimit) continue;
        if (std::find(m_paths.begin(), m_paths.end(), path) == m_paths.end())
            m_paths.push_back(path);
    }
}

void CRecentFileList::WriteList() const {
    CWinApp* app = CWinApp::Current();
    if (!app) return;
    // One transaction: a crash or a full disk never leaves half a list.
    qlm::RegTransaction transaction(HKEY_CURRENT_USER);
    // Runs to m_size, not the count, so slots past the end are blanked and old paths don't return.
    for (int i = 1; i <= m_size; ++i) {
        const std::string entry = "File" + std::to_string(i);
        if (!app->WriteProfileString(m_section.c_str(), entry.c_str(),
                                    i <= GetCount() ? m_paths[size_t(i - 1)] : std::string()))
            return;
    }
    transaction.Commit();
}

std::string CRecentFileList::GetMenuText(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    std::string path = m_paths[size_t(index)];
    if (path.size() > kMenuTextLimit) {
        // Keep the start and the file name; cut on character boundaries.
        size_t head = kMenuTextLimit / 3;
        while (head > 0 && IsContinuationByte(path[head])) --head;
        // For 100 bytes, head is 20 and tail 63: 20 + 3 + 37 gives 60. Moving tail forward only
        // shortens the text.
        size_t tail = path.size() - (kMenuTextLimit - head - 3);
        while (tail < path.size() && IsContinuationByte(path[tail])) ++tail;
        path = path.substr(0, head) + "..." + path.substr(tail);
    }
    // A "&" of the path must not become a mnemonic.
    std::string escaped;
    for (char c : path) {
        if (c == '&') escaped += '&';
        escaped += c;
    }
    return "&" + std::to_string(index + 1) + " " + escaped;
}
