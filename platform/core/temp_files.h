// The product's temporary root: one per-user folder (mode 0700, moved by
// QLM_TEMP_DIR) holding a folder per running process for its own files and
// the shared places that several processes use. Folders of processes that no
// longer run are removed when a process first uses the root.
#pragma once

#include <string>

namespace qlm {

// The per-user root, created on first use; "" when it cannot be made safe.
std::string TempRoot();
// This process's own folder inside the root (created on first use), or "".
std::string ProcessTempDir();
// A named shared place inside the root ("QLMP30", "handover" ...), created on
// first use; "" on failure.
std::string SharedTempDir(const std::string& name);

// The shared hand-over place ("handover"): image exchange files, list files
// and batch lists are created only here, by the plug-ins, lmdev and the
// program alike; "" on failure.
std::string HandoverTempDir();
// Deletes a hand-over file named by outside input (a record, a command
// line): only a regular file (not a link) directly inside the hand-over
// place goes. True when it was deleted.
bool DeleteHandoverFile(const std::string& path);

// True when the path, once made absolute and normalised (no "..", links
// resolved where they exist), lies inside the temporary root.
bool IsInsideTempRoot(const std::string& path);

// Creates a new file exclusively in the folder, named "<prefix>%06lx.<ext>"
// ("tmp" when ext is empty), mode 0600; returns its path or "" after 150 tries.
std::string CreateTempFileExclusive(const std::string& folder, const std::string& ext,
                                    const std::string& prefix = "qv");

// Forgets the cached root and this process's folder (tests move the root
// between cases).
void TempRootReset();

} // namespace qlm
