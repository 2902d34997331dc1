// Command, bar and resource ids of the main program (the class library's
// own are in afx_ids.h).
#pragma once

#include "afx_ids.h"

// File.
inline constexpr UINT kCmdPreferences = 32804;
inline constexpr UINT kCmdOpenFromClipboard = 32838;
inline constexpr UINT kCmdBatch = 32859;
inline constexpr UINT kCmdImportSliceTable = 32868;
inline constexpr UINT kCmdImportJavaScript = 32869;
inline constexpr UINT kCmdImportImageMap = 32870;
inline constexpr UINT kCmdSaveHtmlTo = 32871;
inline constexpr UINT kCmdExportSliceTable = 32873;
inline constexpr UINT kCmdExportJavaScript = 32874;
inline constexpr UINT kCmdExportImageMap = 32875;
inline constexpr UINT kCmdSaveAndExit = 32907;       // hosted menu
inline constexpr UINT kCmdExitWithoutSaving = 32908; // hosted menu
inline constexpr UINT kCmdSaveToFavorites = 32913;
inline constexpr UINT kCmdVisualOpen = 32938;
inline constexpr UINT kCmdReopen = 32939;
inline constexpr UINT kCmdUpdateHtml = 32942;
inline constexpr UINT kCmdNewTable = 32958;
inline constexpr UINT kCmdOptimizeHtmlImages = 32978;

// Edit.
inline constexpr UINT kCmdCopyCellProps = kCmdEditCopy;
inline constexpr UINT kCmdPasteCellProps = kCmdEditPaste;
inline constexpr UINT kCmdCopyHtml = 32805;
inline constexpr UINT kCmdClearImageMap = 32890;
inline constexpr UINT kCmdClearSliceLines = 32891;
inline constexpr UINT kCmdRepeatCellProps = 32892;

// View.
inline constexpr UINT kCmdPreviewIe = 32780;
inline constexpr UINT kCmdPreviewNetscape = 32781;
inline constexpr UINT kCmdPreviewCustom = 32782;
inline constexpr UINT kCmdPreviewDefault = 32851;
inline constexpr UINT kCmdPreviewSystemDefault = 32852;
inline constexpr UINT kCmdAbsolutePosition = 32987;
inline constexpr UINT kCmdZoomIn = 32783;
inline constexpr UINT kCmdZoomOut = 32784;
inline constexpr UINT kCmdZoomActual = 32785;
inline constexpr UINT kCmdToolFirst = 32789; // eyedropper .. hand
inline constexpr UINT kCmdToolSelect = 32789;
inline constexpr UINT kCmdToolAddLine = 32790;
inline constexpr UINT kCmdToolEraseLine = 32791;
inline constexpr UINT kCmdToolRectangle = 32792;
inline constexpr UINT kCmdToolCircle = 32793;
inline constexpr UINT kCmdToolPolygon = 32794;
inline constexpr UINT kCmdToolWand = 32795;
// The palette bar's display orders: none, R, G, B, hue, saturation,
// brightness, popularity.
inline constexpr UINT kCmdPaletteSortFirst = 40651;
inline constexpr UINT kCmdPaletteSortLast = 40658;
inline constexpr UINT kCmdWandTolerance = 32919;
inline constexpr UINT kCmdToolEraseTransparent = 32796;
inline constexpr UINT kCmdToolAddTransparent = 32797;
inline constexpr UINT kCmdToolHand = 32798;
inline constexpr UINT kCmdToolLast = 32798;
inline constexpr UINT kCmdWorkModeFirst = 32846; // Slicer .. Preview
inline constexpr UINT kCmdWorkModeLast = 32850;
inline constexpr UINT kCmdShowMapAreas = 32898;
inline constexpr UINT kCmdShowSliceLines = 32899;
inline constexpr UINT kCmdAreasFromTransparency = 32900;
inline constexpr UINT kCmdAreasFromMaskFile = 32901;
inline constexpr UINT kCmdNextModeTab = 32909;
inline constexpr UINT kCmdFullScreenPreview = 32943;

// Image and table.
inline constexpr UINT kCmdPrevFrame = 32876;
inline constexpr UINT kCmdNextFrame = 32877;
inline constexpr UINT kCmdPageBackground = 32883;
inline constexpr UINT kCmdCellProperties = 32884;
inline constexpr UINT kCmdCrop = 32885;
inline constexpr UINT kCmdResize = 32886;
inline constexpr UINT kCmdTableProperties = 32887;
inline constexpr UINT kCmdEvenSlice = 32888;
inline constexpr UINT kCmdPrevCell = 32878;
inline constexpr UINT kCmdNextCell = 32879;
inline constexpr UINT kCmdProjectInfo = 32976;
inline constexpr UINT kCmdAnimationControl = 32985;
inline constexpr UINT kCmdLoadImage = 32993;
inline constexpr UINT kCmdSnapCellToImage = 32960;
inline constexpr UINT kCmdOptimizeWithOriginal = 32965; // optimiser pane

// Bars and their toggles.
inline constexpr UINT kBarToolsBar = 32845;  // also its toggle command
inline constexpr UINT kBarNavigator = 248;   // frames-and-cells bar, dialog 248
inline constexpr UINT kBarRollover = 196;    // rollover bar, dialog 196
inline constexpr UINT kBarProperty = 134;    // property bar, dialog template 165
inline constexpr UINT kBarPalette = 166;     // palette bar, dialog 166
inline constexpr UINT kDlgPropertyBar = 165;
inline constexpr UINT kCmdToggleNavigator = 42880;
inline constexpr UINT kCmdToggleRollover = 42881;
inline constexpr UINT kCmdTogglePalette = 42882;
inline constexpr UINT kCmdToggleProperty = 42883;

// Help and web pages.
inline constexpr UINT kCmdGettingStarted = 32835;
inline constexpr UINT kCmdMakerHomePage = 32836;
inline constexpr UINT kCmdWhatsNew = 32893;
inline constexpr UINT kCmdFreeMaterialsPage = 32894;
inline constexpr UINT kCmdOrganizeFavorites = 32934;
inline constexpr UINT kCtrlFavorites = 61204;

// Internal commands of the hosted launch modes.
inline constexpr UINT kCmdRunBatch = 9551;
inline constexpr UINT kCmdOpenListedFiles = 9552;
inline constexpr UINT kCmdWebEditorHandover = 9553;
inline constexpr UINT kCmdStartAutoBatch = 9554;
inline constexpr UINT kCmdRunPluginBatch = 9555;
inline constexpr UINT kCmdStartAutoUrlBatch = 9556;
inline constexpr UINT kCmdRunUrlBatch = 9557;

// Resource sets and menus.
inline constexpr UINT kResStandAlone = 128; // menu, toolbar, accelerators, icon 128
inline constexpr UINT kResHosted = 129;
inline constexpr UINT kResToolsBar = 132;
inline constexpr UINT kMenuContext = 184;   // sub-menus by work mode and pane
inline constexpr UINT kMenuBars = 195;      // the bar toggles

// The frames-and-cells bar's file-name edit (typing keys stay in it).
inline constexpr UINT kCtrlNavigatorFileName = 1361;
