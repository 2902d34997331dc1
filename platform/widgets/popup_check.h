// The book check's part for the pop-up texts: what makes a text useless to
// the user (empty, only the control's label, or a text that fits any control).
#pragma once

#include "help_viewer.h"

#include <QString>

#include <map>

namespace qlm {

// The problem of each pop-up text among texts (empty when the text is fine).
// A text is a template when it is used for controls of different labels or
// when it reads like the generic phrases of a form.
std::map<UINT, QString> PopupTextProblems(const std::map<UINT, PopupText>& texts);

} // namespace qlm
