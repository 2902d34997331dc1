// Texts of the shell extension, kept sorted by id.
#include "shell_ext.h"

namespace qlmshext {

namespace {
// Holds the shell extension's menu, help and error texts in one constant array and serves them by
// id, either as the whole table or as a single string.
constexpr qlm::StringEntry kEntries[] = {
    {30113, "Quenra Lumivo Pro 3.0(&S)..."},
    {30114, "以 Quenra Lumivo Pro 优化图像文件"},
    {33004, "无法从注册表中获取安装信息。\n\n"},
    {33005, "建议: 请重新安装 Quenra Lumivo Pro。"},
    {33006, "请不要在安装 Quenra Lumivo Pro 后更改其文件夹名称，或将其移动至其它位置。"},
};
static_assert(qlm::IdsAscend(kEntries), "string ids must ascend");
const qlm::StringTable kTable(kEntries, sizeof kEntries / sizeof kEntries[0]);
} // namespace

const qlm::StringTable& Strings() { return kTable; }

// An unknown id gives an empty string, so callers can join or measure the result without a null
// test.
std::string Text(UINT id) {
    const char* text = kTable.Find(id);
    return text ? text : "";
}

} // namespace qlmshext
