// Texts of the about-box library, kept sorted by id.
#include "QlmAbout/strings.h"

namespace qlm {

namespace {
// The text of 10202 holds one %s for a string argument, which any rewording must keep.
constexpr StringEntry kEntries[] = {
    {10001, " "},
    {10201, "版权所有 (C) Quenra Systems。保留所有权利。本软件的 JPEG 编码部分基于 Independent "
            "JPEG Group 的工作。GIF 图像所用 LZW 压缩技术的专利均已到期，使用无需另行许可。"},
    {10202, "欲了解 %s 的使用技巧和最新消息，请访问 Quenra Systems 的网站。"},
    {10203, "MS Sans Serif, 8, 34, N, 0"},
    {10204, "MS Sans Serif, 6, 34, N, 0"},
    {10205, "MS Sans Serif, 8, 34, B, 0"},
};
// Stops the build when a row is out of place; a new 10206 belongs at the end.
static_assert(IdsAscend(kEntries), "string ids must ascend");
const StringTable kTable(kEntries, sizeof kEntries / sizeof kEntries[0]);
} // namespace

const StringTable& AboutStrings() { return kTable; }

} // namespace qlm
