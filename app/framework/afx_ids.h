// Ids of the class library's own commands, bars and texts. Windows of the
// program use them unchanged, so menus, toolbars, help tables and the bar
// state agree on one number for each.
#pragma once

#include "wintypes.h"

// Commands.
inline constexpr UINT kCmdFileNew = 57600;
inline constexpr UINT kCmdFileOpen = 57601;
inline constexpr UINT kCmdFileClose = 57602;
inline constexpr UINT kCmdFileSave = 57603;
inline constexpr UINT kCmdFileSaveAs = 57604;
inline constexpr UINT kCmdFileMruFirst = 57616; // recent files 1..16
inline constexpr UINT kCmdFileMruLast = 57631;
inline constexpr UINT kCmdEditCopy = 57634;
inline constexpr UINT kCmdEditPaste = 57637;
inline constexpr UINT kCmdEditUndo = 57643;
inline constexpr UINT kCmdEditRedo = 57644;
inline constexpr UINT kCmdAppAbout = 57664;
inline constexpr UINT kCmdAppExit = 57665;
inline constexpr UINT kCmdHelpIndex = 57667;
inline constexpr UINT kCmdContextHelp = 57669;
inline constexpr UINT kCmdHelp = 57670;
inline constexpr UINT kCmdHelpFinder = 57671;
inline constexpr UINT kCmdViewToolbar = 59392;   // also the standard toolbar's bar id
inline constexpr UINT kCmdViewStatusBar = 59393; // also the status bar's bar id

// Bars.
inline constexpr UINT kBarStandardToolbar = 59392;
inline constexpr UINT kBarStatus = 59393;
inline constexpr UINT kDockBarTop = 59419;
inline constexpr UINT kDockBarLeft = 59420;
inline constexpr UINT kDockBarRight = 59421;
inline constexpr UINT kDockBarBottom = 59422;

// Texts of the class library (kept in the program's string table).
inline constexpr UINT kStrIdleMessage = 57345;    // "就绪"
inline constexpr UINT kStrUntitled = 61443;
inline constexpr UINT kPromptFailedToOpen = 61697;
inline constexpr UINT kPromptFailedToSave = 61698;
inline constexpr UINT kPromptAskToSave = 61699;
inline constexpr UINT kPromptIntRange = 61714;    // "%1" and "%2" are the bounds

// The show commands of window placements.
inline constexpr int kShowHide = 0;
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;
inline constexpr int kShowNoActivate = 4;
inline constexpr int kShowShow = 5;
inline constexpr int kShowMinimize = 6;
inline constexpr int kShowMinNoActive = 7;
inline constexpr int kShowNa = 8;
inline constexpr int kShowRestore = 9;
inline constexpr int kShowDefault = -1; // the application's show command: no override
