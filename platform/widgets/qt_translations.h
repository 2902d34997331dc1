// Qt's own texts (standard buttons, file and colour dialogs) in the
// program's language, simplified Chinese, whatever the desktop's locale.
#pragma once

namespace qlm {

// Loads Qt's simplified Chinese catalogue into the running application
// (once); false when the catalogue is not installed, and Qt stays English.
bool InstallQtTranslations();

} // namespace qlm
