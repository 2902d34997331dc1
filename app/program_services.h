// What the program installs at start, after the application object exists
// and before its own application object starts: translations, the widget
// services, the dialogs of the lower layers, the optimised writer and the
// clipboard format of cell properties.
#pragma once

namespace qlm {

void InstallProgramServices();

} // namespace qlm
