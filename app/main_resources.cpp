/*
 * Builds the program's menus as item trees and registers them, with toolbars, document strings and
 * accelerators, under resource ids. Small builder functions make the items and popups, and the
 * stand-alone and hosted menus join them with their own File popup. Accelerators then walks each
 * finished main menu and takes the keys out of the item texts, so a key is changed by editing the
 * text after the tab. RegisterMainResources drives all of this and must run before anything looks
 * these resources up.
 */
#include "main_resources.h"

#include "app_icons.h"
#include "command_ids.h"
#include "resource_set.h"

namespace qlm {

namespace {

using Item = MenuItemTemplate;

// An item is a command, a popup or a separator: a command has an id and no children, a popup has
// children and id 0, and a default-made item is the separator. Accelerators relies on telling
// these three apart.
Item Cmd(UINT id, const char* text) { return Item{id, text, {}}; }
Item Sep() { return Item{}; }
Item Popup(const char* text, std::vector<Item> items) { return Item{0, text, std::move(items)}; }

// Fields are separated by newlines and known by their position, as in an MFC document string. The
// empty second field must therefore keep its newline: without it ".htm" would slip from fifth
// place to fourth and be read as another field.
constexpr const char* kDocString =
    "Quenra Lumivo Pro\n\nQLumivo\nHtml Files (*.htm;*.html)\n.htm\nQLumivo.Document\n"
    "Quenra Lumivo Document";

// Texts of the commands that more than one menu shows.
Item ImportMenu() {
    return Popup("引入(&I)", {
        Cmd(kCmdImportSliceTable, "切割数据(&L)...\tCtrl+L"),
        Cmd(kCmdImportJavaScript, "JavaScript 数据(&J)...\tCtrl+J"),
        Cmd(kCmdImportImageMap, "图像映射数据(&M)...\tCtrl+M"),
    });
}

// The export keys are the import keys with Shift added, for example Ctrl+L to import slice data
// and Ctrl+Shift+L to export it. Change both popups together to keep the pairs.
Item ExportMenu() {
    return Popup("导出(&E)", {
        Cmd(kCmdExportSliceTable, "切割数据(&L)...\tCtrl+Shift+L"),
        Cmd(kCmdExportJavaScript, "JavaScript 数据(&J)...\tCtrl+Shift+J"),
        Cmd(kCmdExportImageMap, "图像映射数据(&M)...\tCtrl+Shift+M"),
    });
}

Item SnapToImage() { return Cmd(kCmdSnapCellToImage, "吸附单元格为载入的图像的大小(&Z)"); }
Item OptimizeWithOriginal() { return Cmd(kCmdOptimizeWithOriginal, "使用原始设置进行优化(&G)"); }

// Returns a bare list instead of a popup, because both File menus splice these commands in among
// their own items.
std::vector<Item> SaveItems() {
    return {
        Cmd(kCmdFileSave, "保存优化后图像(&S)\tCtrl+S"),
        Cmd(kCmdFileSaveAs, "优化后图像另存为(&A)...\tCtrl+A"),
        Cmd(kCmdSaveHtmlTo, "保存 HTML(&H)...\tCtrl+H"),
        Cmd(kCmdUpdateHtml, "更新 HTML(&U)...\tCtrl+U"),
    };
}

// The Edit, View, Image and Help popups are the same for stand-alone and hosted runs, so a change
// to one of them reaches both main menus and, through the texts, both accelerator sets.
Item EditMenu() {
    return Popup("编辑(&E)", {
        Cmd(kCmdEditUndo, "撤消(&U)\tCtrl+Z"),
        Cmd(kCmdEditRedo, "重复(&R)\tCtrl+Y"),
        Sep(),
        Cmd(kCmdCopyCellProps, "复制单元格属性(&C)\tCtrl+C"),
        Cmd(kCmdPasteCellProps, "粘贴单元格属性(&P)\tCtrl+V"),
        Cmd(kCmdCopyHtml, "复制 HTML 代码(&H)\tCtrl+Shift+H"),
        Sep(),
        Cmd(kCmdRepeatCellProps, "重复单元格属性(&I)...\tCtrl+I"),
        Cmd(kCmdClearSliceLines, "擦除所有切割线(&S)\tCtrl+Shift+S"),
        Cmd(kCmdClearImageMap, "擦除所有映射区(&A)\tCtrl+Shift+A"),
    });
}

// The text of the hand tool makes Space an accelerator, although the item sits in a submenu of
// View, because the key search descends into nested popups.
std::vector<Item> ToolItems() {
    return {
        Cmd(kCmdToolSelect, "选择工具(&S)"),
        Cmd(kCmdToolAddLine, "添加切割线(&A)"),
        Cmd(kCmdToolEraseLine, "擦除切割线(&E)"),
        Cmd(kCmdToolRectangle, "矩形工具(&R)"),
        Cmd(kCmdToolCircle, "圆形工具(&C)"),
        Cmd(kCmdToolPolygon, "多边形工具(&P)"),
        Cmd(kCmdToolWand, "魔棒工具(&W)"),
        Cmd(kCmdToolEraseTransparent, "擦除透明区域(&T)"),
        Cmd(kCmdToolAddTransparent, "添加透明区域(&D)"),
        Cmd(kCmdToolHand, "手形工具(&H)\tSpace"),
    };
}

// The five work modes use consecutive ids counted from kCmdWorkModeFirst, so the offset identifies
// the mode and must stay with its text. The keys do not run in step with it: offset 2 has F5, but
// offset 3 has F7.
Item ViewMenu() {
    return Popup("查看(&V)", {
        Cmd(kCmdWorkModeFirst + 0, "Slicer(&S)\tF3"),
        Cmd(kCmdWorkModeFirst + 1, "JavaScript(&J)\tF4"),
        Cmd(kCmdWorkModeFirst + 2, "Image Map(&M)\tF5"),
        Cmd(kCmdWorkModeFirst + 3, "Optimizer(&O)\tF7"),
        Cmd(kCmdWorkModeFirst + 4, "Preview(&P)\tF8"),
        Sep(),
        Cmd(kCmdZoomIn, "放大(&I)"),
        Cmd(kCmdZoomOut, "缩小(&O)"),
        Cmd(kCmdZoomActual, "实际大小(&A)\tCtrl+1"),
        Popup("工具(&T)", ToolItems()),
        Sep(),
        Cmd(kCmdShowSliceLines, "显示图像切割线 (仅供参考)"),
        Cmd(kCmdShowMapAreas, "显示图像映射区 (仅供参考)"),
        Sep(),
        Cmd(kCmdViewToolbar, "标准工具栏(&T)"),
        Cmd(kBarToolsBar, "工具面板(&L)"),
        Cmd(kCmdToggleNavigator, "帧及单元格(&F)"),
        Cmd(kCmdToggleRollover, "JavaScript(&J)"),
        Cmd(kCmdToggleProperty, "属性(&R)"),
        Cmd(kCmdTogglePalette, "调色板(&P)"),
        Cmd(kCmdViewStatusBar, "状态栏(&B)"),
        Sep(),
        Cmd(kCmdFullScreenPreview, "全屏预览(&F)\tF9"),
        Cmd(kCmdAbsolutePosition, "输出绝对位置至 HTML(&P)"),
        Popup("在浏览器中预览(&W)", {
            Cmd(kCmdPreviewDefault, "默认浏览器(&D)"),
            Cmd(kCmdPreviewSystemDefault, "系统默认浏览器(&S)"),
            Sep(),
            Cmd(kCmdPreviewIe, "Internet Explorer(&I)"),
            Cmd(kCmdPreviewNetscape, "Netscape Navigator(&N)"),
            Cmd(kCmdPreviewCustom, "自定义浏览器(&C)"),
        }),
    });
}

// Key names travel exactly as they are written here. "Ctrl+Left Arrow" is handed to
// RegisterAccelerators in those words, so rewording it for display also changes the key that is
// registered.
Item ImageMenu() {
    return Popup("图像(&I)", {
        Cmd(kCmdCellProperties, "单元格属性(&P)\tCtrl+P"),
        Cmd(kCmdTableProperties, "表格属性(&T)\tCtrl+T"),
        Cmd(kCmdPageBackground, "页面背景(&G)...\tCtrl+G"),
        Sep(),
        Cmd(kCmdCrop, "剪裁(&C)...\tCtrl+K"),
        Cmd(kCmdResize, "调整大小(&R)...\tCtrl+R"),
        Cmd(kCmdEvenSlice, "平均切割(&E)...\tCtrl+E"),
        Cmd(kCmdLoadImage, "载入图像(&L)"),
        SnapToImage(),
        OptimizeWithOriginal(),
        Sep(),
        Cmd(kCmdAnimationControl, "动画控制(&A)\tCtrl+W"),
        Cmd(kCmdPrevFrame, "上一帧(&V)\tCtrl+Left Arrow"),
        Cmd(kCmdNextFrame, "下一帧(&X)\tCtrl+Right Arrow"),
        Sep(),
        Cmd(kCmdProjectInfo, "工程信息(&R)\tAlt+Enter"),
    });
}

// Choosing the first item sends kCmdHelpFinder, while pressing the F1 it shows sends kCmdHelp,
// because Accelerators replaces the id for that key.
Item HelpMenu() {
    return Popup("帮助(&H)", {
        Cmd(kCmdHelpFinder, "帮助主题(&H)\tF1"),
        Cmd(kCmdWhatsNew, "新增功能(&N)"),
        Cmd(kCmdGettingStarted, "入门(&G)"),
        Sep(),
        Cmd(kCmdMakerHomePage, "Quenra 主页(&Q)"),
        Cmd(kCmdFreeMaterialsPage, "免费素材(&F)"),
        Sep(),
        Cmd(kCmdAppAbout, "关于 Quenra Lumivo Pro(&A)..."),
    });
}

// The File popup is assembled in a vector since the shared save commands go into its middle. The
// returned order, File to Help, is the order of the menu's top level.
MenuTemplate StandAloneMenu() {
    std::vector<Item> file = {
        Cmd(kCmdNewTable, "新建表格(&N)\tCtrl+N"),
        Cmd(kCmdFileOpen, "打开(&O)...\tCtrl+O"),
        Cmd(kCmdVisualOpen, "可视化打开(&V)...\tCtrl+Shift+O"),
        Cmd(kCmdOpenFromClipboard, "从剪贴板打开(&D)\tCtrl+D"),
        Cmd(kCmdReopen, "重新打开(&R)"),
        Sep(),
        ImportMenu(),
        ExportMenu(),
        Sep(),
    };
    // The temporary list lives until the loop ends, so its items can be moved out instead of
    // copied.
    for (Item& item : SaveItems()) file.push_back(std::move(item));
    file.push_back(Sep());
    file.push_back(Cmd(kCmdBatch, "批量处理(&B)...\tCtrl+B"));
    file.push_back(Cmd(kCmdOptimizeHtmlImages, "从 HTML 优化图像(&I)...\tCtrl+Q"));
    file.push_back(Sep());
    file.push_back(Cmd(kCmdPreferences, "参数选择(&F)..."));
    file.push_back(Cmd(kCmdOrganizeFavorites, "整理收藏夹(&Z)..."));
    file.push_back(Cmd(kCmdSaveToFavorites, "保存至收藏夹(&V)..."));
    file.push_back(Sep());
    file.push_back(Cmd(kCmdFileMruFirst, "最近的文件"));
    file.push_back(Sep());
    file.push_back(Cmd(kCmdAppExit, "退出(&X)"));
    return {Popup("文件(&F)", std::move(file)), EditMenu(), ViewMenu(), ImageMenu(), HelpMenu()};
}

// Started by a host: save-and-exit and exit-without-saving take the places
// of the open, batch and exit commands.
MenuTemplate HostedMenu() {
    // Leaving commands out here also leaves out their keys: the hosted set has no Ctrl+O,
    // Ctrl+Shift+O, Ctrl+D, Ctrl+B or Ctrl+Q, since accelerators come from the menu that is
    // registered with them.
    std::vector<Item> file = {
        Cmd(kCmdNewTable, "新建表格(&N)\tCtrl+N"),
        Cmd(kCmdSaveAndExit, "保存并退出(&E)"),
        Cmd(kCmdExitWithoutSaving, "退出但不保存(&W)"),
        Sep(),
        ImportMenu(),
        ExportMenu(),
        Sep(),
    };
    for (Item& item : SaveItems()) file.push_back(std::move(item));
    file.push_back(Sep());
    file.push_back(Cmd(kCmdPreferences, "参数选择(&F)..."));
    file.push_back(Cmd(kCmdOrganizeFavorites, "整理收藏夹(&Z)..."));
    return {Popup("文件(&F)", std::move(file)), EditMenu(), ViewMenu(), ImageMenu(), HelpMenu()};
}

// The popups are picked by position, counted from 0: Slicer is 0 and Sort Palette is 8. Inserting
// or removing one shifts those behind it, so a new popup belongs at the end. No accelerators are
// derived from this tree, so the keys in its texts are for display, and a key that should work
// must also stand in a main menu. In Sort Palette the base id itself means no sorting, and the
// sort orders follow from base + 1.
MenuTemplate ContextMenus() {
    return {
        Popup("Slicer", {
            Cmd(kCmdCellProperties, "单元格属性(&P)\tCtrl+P"),
            Cmd(kCmdEvenSlice, "平均切割(&E)...\tCtrl+E"),
            SnapToImage(),
            Cmd(kCmdClearSliceLines, "擦除所有切割线(&S)\tCtrl+Shift+S"),
            Sep(),
            Cmd(kCmdCopyCellProps, "复制单元格属性(&C)\tCtrl+C"),
            Cmd(kCmdPasteCellProps, "粘贴单元格属性(&P)\tCtrl+V"),
            Cmd(kCmdRepeatCellProps, "重复单元格属性(&I)...\tCtrl+I"),
        }),
        Popup("JavaScript", {
            Cmd(kCmdCellProperties, "单元格属性(&P)\tCtrl+P"),
            Sep(),
            Cmd(kCmdCopyCellProps, "复制单元格属性(&C)\tCtrl+C"),
            Cmd(kCmdPasteCellProps, "粘贴单元格属性(&P)\tCtrl+V"),
        }),
        Popup("Image Map", {
            Cmd(kCmdClearImageMap, "擦除所有映射区(&A)\tCtrl+Shift+A"),
            Sep(),
            Cmd(kCmdShowSliceLines, "显示图像切割线 (仅供参考)"),
        }),
        Popup("Original", {
            Cmd(32902, "隐藏(&H)"),
            Cmd(kCmdZoomIn, "放大(&I)"),
            Cmd(kCmdZoomOut, "缩小(&O)"),
            Cmd(kCmdZoomActual, "实际大小(&A)"),
        }),
        Popup("Optimized", {
            Cmd(32905, "另存为(&S)..."),
            Cmd(32904, "添加至历史记录(&A)"),
            Cmd(32959, "清空历史记录(&C)"),
            Cmd(32903, "显示历史记录窗口(&H)..."),
            Sep(),
            OptimizeWithOriginal(),
            Sep(),
            Cmd(32906, "显示原始图像(&O)"),
            Cmd(32902, "隐藏原始图像(&I)"),
            Sep(),
            Cmd(kCmdZoomIn, "放大(&M)"),
            Cmd(kCmdZoomOut, "缩小(&Z)"),
            Cmd(kCmdZoomActual, "实际大小(&C)"),
        }),
        Popup("History", {
            Cmd(32904, "添加至历史记录(&A)"),
            Cmd(32959, "清空历史记录(&C)"),
            Cmd(32903, "显示历史记录窗口(&H)..."),
        }),
        Popup("Batch", {
            Cmd(32962, "优化预设值名称(&N)"),
            Cmd(32963, "优化预设值设置(&S)"),
        }),
        Popup("Preview", {
            Cmd(kCmdFullScreenPreview, "全屏预览(&F)\tF9"),
        }),
        // 8 is the palette bar's "Sort Palette" (popularity, 40658, is offered
        // by no menu).
        Popup("Sort Palette", {
            Cmd(kCmdPaletteSortFirst + 1, "红色(&R)"),
            Cmd(kCmdPaletteSortFirst + 2, "绿色(&G)"),
            Cmd(kCmdPaletteSortFirst + 3, "蓝色(&B)"),
            Cmd(kCmdPaletteSortFirst + 4, "色相(&H)"),
            Cmd(kCmdPaletteSortFirst + 5, "饱和度(&S)"),
            Cmd(kCmdPaletteSortFirst + 6, "亮度(&V)"),
            Sep(),
            Cmd(kCmdPaletteSortFirst, "不排列(&N)"),
        }),
        Popup("Modem Speed", {
            Cmd(32979, "14.4 Kbps"),
            Cmd(32980, "28.8 Kbps"),
            Cmd(32981, "33.6 Kbps"),
            Cmd(32982, "56 Kbps"),
            Cmd(32983, "64 Kbps"),
            Cmd(32984, "128 Kbps"),
        }),
    };
}

// Repeats the seven show-and-hide commands of the View menu with the same ids and texts. They are
// written out twice, so a bar added to one list has to be added to the other.
MenuTemplate BarMenu() {
    return {Popup("Bars", {
        Cmd(kCmdViewToolbar, "标准工具栏(&T)"),
        Cmd(kBarToolsBar, "工具面板(&L)"),
        Cmd(kCmdToggleNavigator, "帧及单元格(&F)"),
        Cmd(kCmdToggleRollover, "JavaScript(&J)"),
        Cmd(kCmdToggleProperty, "属性(&R)"),
        Cmd(kCmdTogglePalette, "调色板(&P)"),
        Cmd(kCmdViewStatusBar, "状态栏(&B)"),
    })};
}

// The accelerators are the keys the menu texts name, plus keys that only
// the view and the frame know.
std::vector<AcceleratorTemplate> Accelerators(const MenuTemplate& menu) {
    std::vector<AcceleratorTemplate> keys;
    // A lambda cannot name itself, so it receives itself as the first argument and passes it on
    // when it meets a popup.
    auto walk = [&keys](const auto& self, const std::vector<Item>& items) -> void {
        for (const Item& item : items) {
            if (item.IsPopup()) {
                self(self, item.items);
            } else if (!item.IsSeparator()) {
                // The key is what follows the first tab: "Slicer(&S)\tF3" gives "F3" with the id
                // kCmdWorkModeFirst. A text without a tab adds no key.
                const size_t tab = item.text.find('\t');
                if (tab != std::string::npos) keys.push_back({item.text.substr(tab + 1), item.id});
            }
        }
    };
    walk(walk, menu);
    // F1 is the help key; the help topics item only shows it.
    for (auto& key : keys)
        if (key.keys == "F1") key.id = kCmdHelp;
    // These four commands appear in no menu, so there is no text to take their keys from and they
    // are added by hand to both sets.
    keys.push_back({"Ctrl+Tab", kCmdNextModeTab});
    keys.push_back({"Ctrl+Up", kCmdPrevCell});
    keys.push_back({"Ctrl+Down", kCmdNextCell});
    keys.push_back({"Shift+F1", kCmdContextHelp});
    return keys;
}

} // namespace

void RegisterMainResources() {
    // The flag is raised before the work starts, so a second call returns at once, even one made
    // while the first is still registering. It is a plain bool, so calls must not come from
    // several threads at the same time.
    static bool registered = false;
    if (registered) return;
    registered = true;

    // Each tree is kept in a local because it is used twice, once as the menu and once as the
    // source of its accelerators. Building both from one tree keeps the keys shown and the keys
    // registered in step.
    const MenuTemplate standAlone = StandAloneMenu();
    const MenuTemplate hosted = HostedMenu();
    RegisterMenu(kResStandAlone, standAlone);
    RegisterMenu(kResHosted, hosted);
    RegisterAccelerators(kResStandAlone, Accelerators(standAlone));
    RegisterAccelerators(kResHosted, Accelerators(hosted));
    RegisterDocString(kResStandAlone, kDocString);
    RegisterDocString(kResHosted, kDocString);
    RegisterMenu(kMenuContext, ContextMenus());
    RegisterMenu(kMenuBars, BarMenu());

    // The button just before 57634 becomes the favourites box (stand-alone).
    RegisterToolbar(kResStandAlone,
                    {kCmdNewTable, kCmdFileOpen, kCmdVisualOpen, kCmdFileSave, 0,
                     kCtrlFavorites, kCmdCopyCellProps, kCmdPasteCellProps, 0, kCmdEditUndo,
                     kCmdEditRedo, 0, kCmdPreviewIe, kCmdPreviewNetscape, kCmdPreviewCustom,
                     kCmdFullScreenPreview, 0, kCmdAppAbout});
    // The hosted bar mirrors its File menu: the two exit commands stand where the stand-alone bar
    // has the two open commands, and there is no favourites box. A 0 stands between groups of
    // buttons.
    RegisterToolbar(kResHosted,
                    {kCmdNewTable, kCmdSaveAndExit, kCmdExitWithoutSaving, kCmdFileSave, 0,
                     kCmdCopyCellProps, kCmdPasteCellProps, 0, kCmdEditUndo, kCmdEditRedo, 0,
                     kCmdPreviewIe, kCmdPreviewNetscape, kCmdPreviewCustom,
                     kCmdFullScreenPreview, 0, kCmdAppAbout});
    // Holds the same ten tools as ToolItems in another grouping, plus zooming in and out. A new
    // tool has to be entered in both places.
    RegisterToolbar(kResToolsBar,
                    {kCmdToolSelect, kCmdToolHand, 0, kCmdToolAddLine, kCmdToolEraseLine, 0,
                     kCmdToolRectangle, kCmdToolCircle, kCmdToolPolygon, kCmdToolWand, 0,
                     kCmdToolEraseTransparent, kCmdToolAddTransparent, 0, kCmdZoomIn,
                     kCmdZoomOut});

    SetCommandIconProvider(&CommandIconFor);
}

} // namespace qlm
