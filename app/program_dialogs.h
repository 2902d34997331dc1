// The program's own dialogs behind the file commands and the hosted walk:
// the batch sheet, the folder search, the web-page batch settings, the
// question before a listed file and the automatic-batch dialog. The other
// file-command dialogs stay those of the stand-ins.
#pragma once

namespace qlm {

// Installs them (the program at start; tests that drive them); idempotent.
void InstallProgramDialogs();
// Back to the stand-ins.
void RemoveProgramDialogs();

} // namespace qlm
