// The recent-file list: the newest path first, at most a fixed number of
// entries, kept in the store as "File1" .. "FileN" of a key under the
// application's profile.
#pragma once

#include "wintypes.h"

#include <string>
#include <vector>

class CRecentFileList {
public:
    // section: the key below the profile ("Recent File List").
    CRecentFileList(std::string section, int size);

    int GetSize() const { return m_size; }
    int GetCount() const { return int(m_paths.size()); }
    const std::string& operator[](int index) const { return m_paths.at(size_t(index)); }

    // Moves or adds the path to the top; the oldest entry falls off.
    void Add(const std::string& path);
    void Remove(int index);

    // Reads and writes the entries under the profile key; write errors are
    // ignored (the list is a convenience).
    void ReadList();
    void WriteList() const;

    // The menu text of an entry: "&1 " and the path, shortened in the
    // middle when long.
    std::string GetMenuText(int index) const;

private:
    std::string m_section;
    int m_size;
    std::vector<std::string> m_paths;
};
