// The graphic-filter bridge's file-data dialog (102 "Properties").
#pragma once

#include "gff.h"

#include <QtWidgets/QDialog>

#include <string>

namespace gff {

// The texts of controls 121 to 131.
struct InfoTexts {
    std::string type, width, height, resolution, imageSize, path, format, compression, preview,
        fileSize, readable;
};
// Locale settings: metric measurement and the thousands separator.
InfoTexts MakeInfoTexts(const BYTE* fileData, bool metric, const std::string& thousand);
// The path in lower case; longer than 30 characters, its first three
// characters, "..." and as many of its last folders and the name as fit.
std::string ShortenedPath(const std::string& path);

// One entry of the dialog table.
struct InfoDialogParams {
    HGLOBAL fileData = 0;
    int index = -1;
};

// Dialog 102. Labels are named "ctl121" ... "ctl131", the buttons "ctl40"
// ("&Prev"), "ctl41" ("&Next") and "ctl1" (OK).
class InfoDialog : public QDialog {
public:
    InfoDialog(QWidget* parent, const InfoDialogParams& params);
};

// Dialogs open now (entries of the table in use).
int OpenInfoDialogs();

} // namespace gff
