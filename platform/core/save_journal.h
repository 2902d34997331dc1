// Files that replace their old versions as one set (a page and its images).
// Their new versions are written whole under hidden names in the set's
// folder; then a journal naming each hidden file and its target is written
// and synced, the files are renamed onto their targets in order and the
// journal is removed. Once the journal exists the set counts as saved: a
// journal left by a writer that died is finished (rolled forward) by the next
// save into its folder, or at the program's start, which finds the folder in
// the user's store.
//
// The journal is ".qlmjournal.PID", locked by its writer while it exists.
// A journal is finished only when its lock is free, and only for hidden files
// of its own writer lying in its folder, renamed onto paths below that folder
// (plain names, no "." or ".." parts, no link leading out).
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace qlm {

struct JournalEntry {
    std::string temp;   // the new version: a hidden file's name in the folder
    std::string target; // the path it replaces, below the folder ("a.gif", "images/a.gif")
};

// The folder part of a path: "." without a slash, "/" for a file in the root.
std::string FolderOf(const std::string& path);
// No process of that id runs any more.
bool ProcessIsGone(pid_t pid);
// Writes every byte, each write through the fault seam under the name;
// 0 or the errno value.
int WriteAll(int fd, const void* data, size_t size, const char* name);

// Whether the path below a folder can be a journal's target.
bool IsJournalTarget(std::string_view relative);

// Puts the set in place. A rename that fails puts back the files renamed so
// far, the journal and the hidden files go, and false is returned with the
// cause in errno.
bool ReplaceFileSet(const std::string& folder, const std::vector<JournalEntry>& entries);

// Finishes the journals in the folder whose writers are gone.
void FinishInterruptedSaves(const std::string& folder);

// Where the folders of journals are recorded: the key "Interrupted Saves"
// below the product key, in the user's store. Until this is set nothing is
// recorded.
void SetInterruptedSavesRecord(const std::string& productKey);
// At start: finishes the journals of every recorded folder and drops the
// records of those that are done.
void FinishRecordedSaves();

// The process id in a hidden file's name "PREFIX<pid>" or "PREFIX<pid>.…";
// 0 when the name has none.
pid_t HiddenFileWriter(std::string_view name, std::string_view prefix);

inline constexpr std::string_view kSaveFilePrefix = ".qlmsave.";
inline constexpr std::string_view kJournalPrefix = ".qlmjournal.";

} // namespace qlm
