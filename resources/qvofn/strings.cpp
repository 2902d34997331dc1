// Texts of the visual open library, kept sorted by id.
#include "qvofn/strings.h"

namespace qlm {

namespace {
constexpr StringEntry kEntries[] = {
    // The dialog's buttons by control id.
    {1, "打开(&O)"},
    {2, "取消"},
    {101, "Visual Insert"},
    {102, "Small Fonts"},
    {103, "Pixels"},
    {105, "%s\nThis file cannot be found.\nMake sure that the correct path and file name are given."},
    {106, "%s\nInvalid file name."},
    {107, "The file name is too long."},
    {108, "VOCacheGroup"},
    {109, "ROpen"},
    {110, "%s\nThis path cannot be found."},
    {301, "System error."},
    {302, "Insufficient memory."},
    {303, "Unable to view the desktop folder."},
    {304, "Failed to create a window."},
    // The view menu's items by command id, then its sub-menu.
    {1501, "缩略图(&T)"},
    {1502, "列表(&L)"},
    {1511, "按名称(&N)"},
    {1512, "按文件类型(&F)"},
    {1513, "按大小(&S)"},
    {1514, "按日期(&D)"},
    {1515, "按尺寸(&M)"},
    {1516, "按图像类型(&I)"},
    {1521, "升序(&A)"},
    {1522, "降序(&E)"},
    {1530, "缩略图大小(&Z)"},
    // The labels of the file-name and type boxes, the check box, Help.
    {2003, "文件名(&N):"},
    {2004, "文件类型(&T):"},
    {2301, "以只读方式打开(&R)"},
    {2401, "帮助(&H)"},
    {2402, "上次访问的文件夹"},
    {2403, "向上一级"},
    {2404, "刷新"},
    {2405, "查看菜单"},
    {2406, "保持打开"},
};
static_assert(IdsAscend(kEntries), "string ids must ascend");
const StringTable kTable(kEntries, sizeof kEntries / sizeof kEntries[0]);
} // namespace

const StringTable& VisualOpenStrings() {
    return kTable;
}

} // namespace qlm
