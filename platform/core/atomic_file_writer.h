// Saving a file by writing beside its target and renaming the finished file
// into place, so a failed write never leaves a broken file where a good one
// was. The new file takes the mode of the file it replaces, or the mode a
// plainly created file would get. A failure records the system's cause with
// the thread's error information (c32SetDLLErrCause) and leaves it in errno.
//
// The unfinished file is ".qlmsave.PID.XXXXXX", locked by its writer; those
// left by writers that died are removed when the next one opens in the
// folder, after the sets of such writers have been finished there
// (save_journal.h).
#pragma once

#include <cstddef>
#include <string>

namespace qlm {

class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    // Removes the unfinished file unless Commit succeeded.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the unfinished file exclusively in the target's folder, with
    // the given permission bits (-1: those of the file it replaces, or those
    // of a plainly created file).
    bool Open(const std::string& target, int mode = -1);
    // All or nothing: false when fewer bytes were written.
    bool Write(const void* data, std::size_t size);
    // Flushes, closes and renames onto the target. With replace false an
    // existing target is kept and the commit fails. False on any failure,
    // and the target is then untouched.
    bool Commit(bool replace = true);
    // Drops the unfinished file.
    void Abandon();
    // The unfinished file's descriptor (-1 when not open), for writers that
    // seek back; writes through it count as the file's own.
    int Descriptor() const { return m_fd; }
    // The errno value of the last failure; 0 when none.
    int Error() const { return m_error; }

private:
    bool Fail(int error);

    int m_fd = -1;
    std::string m_target;
    std::string m_temp;
    std::string m_kept; // the target below an open keeper's folder
    bool m_committed = false;
    int m_error = 0;
};

// Files that stand or fall together (a page and its images): while a keeper
// lives, a file below its folder that any thread's writer replaces is
// finished under a hidden name in the folder and left there; Commit() puts
// them all in place as one set (ReplaceFileSet), so a kill at any moment
// leaves the old set or, once its journal exists, the new one. A keeper ended
// without Commit() removes them and the files created exclusively meanwhile,
// so a save that fails half-way or is refused leaves the folder's files as
// they were. Until then a file keeps its old version for every reader.
// Keepers nest; the outermost decides. An empty folder keeps nothing. Its
// constructor finishes the sets that writers that died left in the folder.
class ReplacedFilesKeeper {
public:
    explicit ReplacedFilesKeeper(const std::string& folder);
    ~ReplacedFilesKeeper();
    ReplacedFilesKeeper(const ReplacedFilesKeeper&) = delete;
    ReplacedFilesKeeper& operator=(const ReplacedFilesKeeper&) = delete;
    // False with the cause in errno when the set could not be put in place
    // (the old files then stay).
    bool Commit();

private:
    bool m_outer = false;
    bool m_committed = false;
};

// Where the target's new version lies while an open keeper holds it back:
// its hidden file, or the target itself.
std::string PendingFilePath(const std::string& target);

// Removes the unfinished files of writers that are gone from the folder; a
// file whose writer still runs, or holds its lock, is kept. The journals of
// such writers in the folder are finished first.
void RemoveAbandonedSaveFiles(const std::string& folder);

// Where a file reached through symbolic links really lies (the links of its
// folders resolved too); the path itself when it names nothing that exists.
std::string RealFilePath(const std::string& path);

} // namespace qlm
