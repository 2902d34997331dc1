// Pieces the document's modal dialogs share: controls made with their ids,
// the OK, Cancel and Help row, finding a control by id, and the F1 and
// context-menu hook with the dialog's id.
#pragma once

#include "wintypes.h"

#include <QDialog>
#include <QString>

#include <string>

class CIconButton;
class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qlm::dlg {

// The id of the Help button of the table and cell dialogs.
constexpr int kHelpButtonId = 57670;

QRadioButton* Radio(QWidget* parent, int id, const char* text);
QCheckBox* Check(QWidget* parent, int id, const char* text);
// A label; the buddy takes the label's mnemonic.
QLabel* Label(QWidget* parent, const char* text, QWidget* buddy = nullptr, int id = 0);

// OK and Cancel, and Help when helpId is not 0 (asking the help file's topic);
// OK runs the dialog's accept, Cancel its reject.
QDialogButtonBox* Buttons(QDialog* dialog, int helpId = 0, DWORD helpTopic = 0);

// The first descendant with the control id, null when none.
QWidget* Control(const QWidget* dialog, int id);
template <class T> T* ControlAs(const QWidget* dialog, int id) {
    return qobject_cast<T*>(Control(dialog, id));
}

// Gives the dialog its id and offers its F1 presses to the help hook.
void SetUpDialog(QDialog* dialog, UINT dialogId, const char* caption);

// A flat browse button with the tool list's folder picture.
CIconButton* BrowseButton(QWidget* parent, int id);

// A spin control of the edit's height, placed after it.
void FitSpin(QWidget* spin, const QWidget* edit);

// Runs the dialog modally: IDOK or IDCANCEL.
int RunModal(QDialog* dialog);

// The text without leading and trailing blanks.
std::string Trimmed(const QString& text);
QString FromLocal(const std::string& text);

// Writes a corrected number into an edit and puts the caret at its end.
void WriteNumber(QLineEdit* edit, int value);

} // namespace qlm::dlg
