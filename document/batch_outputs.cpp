/*
 * Keeps one process-wide record of which source wrote which file. A save runs from
 * BeginBatchOutputs over its claims to EndBatchOutputs, and only a successful end makes the claims
 * binding for later sources. ClearBatchOutputs must come between runs, or old owners still refuse
 * files.
 */
#include "batch_outputs.h"

#include "atomic_file_writer.h"
#include "files.h"
#include "message.h"

#include <map>
#include <vector>

namespace {

constexpr int kModule = 40033;
constexpr UINT kOutputTaken = 20150;

// The run's files with the source that wrote each, and the current save's.
struct BatchOutputs {
    std::map<std::string, std::string> owners;
    std::string source;
    std::vector<std::string> claimed;
    std::string conflict;
};
BatchOutputs& RunOutputs() {
    static BatchOutputs outputs;
    return outputs;
}

// The path with its folder's links resolved, so one file has one name.
std::string OutputKey(const std::string& path) {
    // Only the folder is resolved; the file name is taken as it stands.
    return qlm::RealFilePath(GetFolderPart(path, TRUE)) + "/" + GetFileNamePart(path);
}

} // namespace

namespace qlm {

void BeginBatchOutputs(const std::string& source) {
    BatchOutputs& run = RunOutputs();
    run.source = source;
    run.claimed.clear();
    run.conflict.clear();
}

void EndBatchOutputs(bool saved) {
    BatchOutputs& run = RunOutputs();
    // After a failed save the claims are dropped, so another source may still take those names.
    // The conflict text stays readable until the next begin.
    if (saved)
        for (const std::string& key : run.claimed) run.owners[key] = run.source;
    run.source.clear();
    run.claimed.clear();
}

void ClearBatchOutputs() { RunOutputs() = BatchOutputs(); }

bool ClaimBatchOutput(const std::string& path) {
    BatchOutputs& run = RunOutputs();
    if (run.source.empty())
        return true;
    const std::string key = OutputKey(path);
    const auto owner = run.owners.find(key);
    // A source may claim its own earlier files again; only a different owner refuses.
    if (owner != run.owners.end() && owner->second != run.source) {
        ReportError(kOutputTaken, kModule, 102, 3, run.source, path, owner->second);
        const char* text = qlm::LoadOwnString(kOutputTaken);
        run.conflict = qlm::FormatTemplate(text ? text : "",
                                           qlm::MakeFmtArgs(run.source, path, owner->second));
        return false;
    }
    run.claimed.push_back(key);
    return true;
}

const std::string& BatchOutputConflict() { return RunOutputs().conflict; }

} // namespace qlm
