// The files of an automatic batch run and the source that wrote each.
#pragma once

#include <string>

namespace qlm {

// The files of an automatic run belong to the source whose save wrote them: a
// later source of the same run never replaces them (two sources whose
// outputs share a name). Files that were there before the run are replaced.
// Begins a source's save; files claimed during it join the run's when it
// ends saved.
void BeginBatchOutputs(const std::string& source);
void EndBatchOutputs(bool saved);
// Forgets the files of an earlier run.
void ClearBatchOutputs();
// Claims a file for the source being saved; false, with the failure
// recorded, when an earlier source of the run wrote it. True outside a save
// begun by BeginBatchOutputs.
bool ClaimBatchOutput(const std::string& path);
// The text of the last refused claim of the current save; "" when none.
const std::string& BatchOutputConflict();

} // namespace qlm
