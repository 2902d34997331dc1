// The class library's own message boxes: a text (or a string id of the
// program's table) shown through the prompt service with the program title as
// caption. Every box of the frame machinery goes through here.
#pragma once

#include "wintypes.h"

#include <string>

namespace qlm {

// The text of the program's string table, "" when it has none.
std::string LoadString(UINT id);

// "%1" (and "%2") of the template replaced by the arguments; any other "%"
// stays as it is.
std::string AfxFormatString1(const std::string& tmpl, const std::string& arg1);
std::string AfxFormatString2(const std::string& tmpl, const std::string& arg1,
                             const std::string& arg2);

// Shows the text; without an icon in the type the exclamation icon is used.
// The help id is kept for the help service (none exists yet). Returns the
// button pressed; the box's default button when nobody can answer.
int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = UINT(-1));

} // namespace qlm
