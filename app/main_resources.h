// The main program's menus, toolbars, accelerators and document strings:
// set 128 for stand-alone runs, set 129 for runs started by a host, the
// tools bar 132, the context menus 184 and the bar menu 195.
#pragma once

namespace qlm {

// Registers every resource of the program (idempotent).
void RegisterMainResources();

} // namespace qlm
