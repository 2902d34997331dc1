// Texts of the main program, kept sorted by id.
#include "qlmpro/strings.h"

namespace qlm {

namespace {
// Some entries pack a list into one string: 10001 and 61307 end each item with "@", and 10029
// separates its parts with "|". The literals of 61307 are joined without anything between them, so
// the "@" at the end of each source line is needed to keep its 18 items apart. 20004, 20062 and
// 20081 to 20084 take one string argument.
constexpr StringEntry kEntries[] = {
    {9301, "JPEG Q75 渐进"},
    {9302, "JPEG Q50 渐进"},
    {9303, "JPEG Q75 灰度"},
    {9304, "JPEG Q50 灰度"},
    {9311, "GIF 优化的 256 色"},
    {9312, "GIF 优化的 128 色"},
    {9313, "GIF 优化的 64 色"},
    {9314, "GIF 灰度 256 色"},
    {9315, "GIF 灰度 128 色"},
    {9316, "GIF 灰度 64 色"},
    {9321, "PNG 真彩色"},
    {9322, "PNG 优化的 256 色"},
    {9323, "PNG 优化的 128 色"},
    {9324, "PNG 优化的 64 色"},
    {9325, "PNG 灰度 256 色"},
    {9326, "PNG 灰度 128 色"},
    {9327, "PNG 灰度 64 色"},
    {9351, "http://www..com"},
    {9352, "http://www..edu"},
    {9361, "图像"},
    {9362, "图像映射"},
    {10001, "Slicer@JavaScript@Image Map@Optimizer@Preview@"},
    {10022, "不可用"},
    {10029, "调色板文件 (*.pal)|*.pal|所有文件 (*.*)|*.*|"},
    {10040, "保存调色板文件"},
    {10043, "Quenra Lumivo Pro"},
    {10062, "网络浏览器"},
    {20004, "不能打开此图像文件: %s"},
    {20021, "无法使用调色板文件。"},
    {20022, "调色板文件中的颜色太少。"},
    {20024, "无法保存调色板文件。"},
    {20026, "未知错误。"},
    {20062, "找不到文件“%s”。"},
    {20081, "“%s”不是有效的文件夹或此驱动器未准备好，请另作选择。"},
    {20082, "“%s”是一个网络驱动器上的文件夹，请另作选择。"},
    {20083, "“%s”是一个可移式驱动器上的文件夹，请另作选择。"},
    {20084, "“%s”是一个只读文件夹，请另作选择。"},
    {61229, "此名称太长。\n请输入一个少于 255 个字符的名称。"},
    {61284, "保存优化预设值"},
    {61306, "此预设值名称已经存在。您希望替换它吗 ?"},
    {61307, "中欧 (DOS)@中欧 (ISO)@中欧 (Windows)@简体中文 (GB2312)@简体中文 (HZ)@"
            "繁体中文 (Big5)@日文 (JIS)@日文 (JIS-Allow 1-byte Kana)@"
            "日文 (JIS-Allow 1-byte Kana-SO/SI)@日文 (EUC)@日文 (Shift-JIS)@韩文@韩文 (ISO)@"
            "拉丁文 3 (ISO)@Unicode (UTF-7)@Unicode (UTF-8)@西方文字 (ISO)@西方文字 (Windows)@"},
};
// New rows go in by number, not by subject: 9305 would have to stand between 9304 and 9311.
static_assert(IdsAscend(kEntries), "string ids must ascend");
// The count is derived from the array, so adding a row needs no other change.
const StringTable kTable(kEntries, sizeof kEntries / sizeof kEntries[0]);
} // namespace

const StringTable& ProgramStrings() { return kTable; }

} // namespace qlm
