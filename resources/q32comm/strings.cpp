// Texts of the outside common library's messages, kept sorted by id.
#include "q32comm/strings.h"

namespace qlm {

namespace {
// 4002, 4016, 15202 and 15300 take a string argument, so sizes arrive already formatted; 15200,
// 15201 and 15203 take an integer. Changing a placeholder means changing its callers. 4004 and
// 7021 share a wording but remain separate ids.
constexpr StringEntry kEntries[] = {
    {1001, "内存不足，无法完成此操作。"},
    {2001, "磁盘已满。"},
    {3001, "无法载入图像列表。"},
    {3200, "缺少图像或调色板。"},
    {4002, "无法创建文件“%s”。"},
    {4004, "无法打开文件。"},
    {4005, "此文件不是此格式的有效文件。"},
    {4006, "文件已损坏或格式不正确，无法读取。"},
    {4007, "文件操作出错。"},
    {4010, "无法创建临时文件。"},
    {4016, "找不到文件“%s”。"},
    {4019, "无法读取或写入此图像类型。"},
    {4020, "读取文件时出错：数据不完整。"},
    {4021, "写入文件时出错：数据不完整。"},
    {4026, "此文件数据块不属于此插件。"},
    {4028, "文件格式不正确。"},
    {5600, "无法创建调色板。"},
    {7021, "无法打开文件。"},
    {15102, "是"},
    {15103, "否"},
    {15104, "黑白 (2 色)"},
    {15106, "16 色"},
    {15107, "256 色"},
    {15108, "真彩色 (24 位)"},
    {15117, "未知"},
    {15200, "%d 像素/英寸"},
    {15201, "%d 像素/厘米"},
    {15202, "%s KB"},
    {15203, "%d 像素"},
    {15300, "%s 字节"},
    {15600, "无"},
};
// A row out of order fails the build; 4003, for instance, would go between 4002 and 4004.
static_assert(IdsAscend(kEntries), "string ids must ascend");
const StringTable kTable(kEntries, sizeof kEntries / sizeof kEntries[0]);
} // namespace

const StringTable& CommonLibraryStrings() { return kTable; }

} // namespace qlm
