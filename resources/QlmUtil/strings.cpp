// Texts of the crop and resize library, kept sorted by id.
#include "QlmUtil/strings.h"

namespace qlm {

namespace {
constexpr StringEntry kEntries[] = {
    {30108, "Quenra Lumivo Pro"},
    {30109, "内存不足。"},
    {30112, "无"},
    {30113, "百分比@象素@"},
    {30114, "正常@较好@最好@"},
    {33001, "选定图像太小，无法执行此操作。"},
    {33002, "请选择一个宽度及高度都大于 6 象素的图像。"},
    {33003, "剪裁区域必需大于 4 x 4 象素。"},
    {35004, "请输入一个位于 %d 至 %d 之间的值。"},
    {35007, "输入的宽度导致高度超出最大值!"},
    {35008, "输入的高度导致宽度超出最大值!"},
    {35009, "品质设置不正确。"},
};
static_assert(IdsAscend(kEntries), "string ids must ascend");
const StringTable kTable(kEntries, sizeof kEntries / sizeof kEntries[0]);
} // namespace

const StringTable& UtilStrings() {
    return kTable;
}

} // namespace qlm
