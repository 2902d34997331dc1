// Window helpers shared by the program's pages, bars and dialogs: waits that
// keep events flowing, enabling controls (icon buttons through their own
// state), fitting windows to the work area, combo selections, the
// checkerboard painted into widgets, and the context-help hook that every
// dialog offers F1 and the context menu to first.
#pragma once

#include "display_text.h"
#include "wintypes.h"

#include <map>
#include <vector>

class QComboBox;
class QPainter;
class QWidget;

// The messages the help hook handles.
constexpr UINT WM_HELP = 0x0053;
constexpr UINT WM_CONTEXTMENU = 0x007B;
// The room, in pairs, of a help table handed to GetContextHelpTable.
constexpr int kHelpTableRoom = 150;

// Keeps handling events for the time; FALSE when the application was told to
// quit meanwhile (every running event loop then ends), else TRUE.
BOOL WaitPumpingMessages(DWORD milliseconds);

// Enables or disables a control (an icon button through its own state, any
// other window itself); enabling shows it, disabling hides it when asked.
// Returns whether it was visible before it was shown or hidden, 0 when it
// was neither or for a null control.
int EnableControl(QWidget* control, BOOL enable, BOOL hideWhenDisabled);
// The same switch for every descendant window of the parent; returns 0.
int EnableChildWindows(QWidget* parent, BOOL enable);
// The selected index; without one, item 0 is selected when selectFirst is
// set and there is an item, else -1. A dropped-down list is closed.
int GetComboSelection(QComboBox* combo, BOOL selectFirst);
// Fits a requested size to the window's current size and its screen's work
// area (see the maths in display_text.h).
void LimitToWorkArea(QWidget* window, int* cx, int* cy);
// FillChecker into a widget's painter.
void FillChecker(QPainter& painter, int ax, int ay, int left, int top, int right, int bottom,
                 COLORREF colour1, COLORREF colour2, int cellWidth, int cellHeight);

// The help hook: WM_HELP (the control that has the focus or is under the
// pointer) answers 0, WM_CONTEXTMENU (the control clicked) answers 1, both
// after asking the help viewer for the control's topic when the dialog's
// table gives one; other messages and dialog id 0 answer -1.
int HandleContextHelp(UINT dialogId, UINT message, QWidget* control);
// Copies the dialog's help table into table (room for kHelpTableRoom pairs,
// ending with 0, 0) and returns the control's topic: its pair's help id, else
// 1 for the standard buttons 1 to 9 and 0 for others; 0 for a dialog without
// a table.
int GetContextHelpTable(UINT dialogId, UINT controlId, HelpPair* table);
// Every dialog's help table by dialog id.
const std::map<UINT, std::vector<HelpPair>>& ContextHelpTables();
// Offers the dialog's F1 presses and unhandled context-menu requests to the
// help hook with its dialog id.
void InstallContextHelp(QWidget* dialog, UINT dialogId);
