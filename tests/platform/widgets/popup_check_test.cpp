// The book check's verdict on pop-up texts, read from a small pop-up file:
// a text that only names the control or could stand for any control counts
// as missing; one text for controls of the same label does not.
#include "popup_check.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PopupCheck, EmptyLabelOnlyGenericAndSharedTextsAreProblems) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lmpwt.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# id<TAB>label<TAB>text\n"
               "1\t品质\tJPEG 品质：0 到 100，数值越高图像越清晰、文件越大。\n"
               "2\t交错\t\n"
               "3\t抖动\t抖动\n"
               "4\t Web 吸附 \t Web 吸附。\n"
               "5\t\t“收藏夹”对话框中的这一项设置。更改后单击“确定”生效。\n"
               "6\t\t属性栏中的控件。修改所选单元格的一个属性。\n"
               "7\t宽度\t对话框中的输入项：修改后单击“确定”生效，取消则放弃。\n"
               "8\t高度\t对话框中的输入项：修改后单击“确定”生效，取消则放弃。\n"
               "9\t颜色\t颜色数：调色板的最大颜色数，2 到 256。\n"
               "10\t颜色\t颜色数：调色板的最大颜色数，2 到 256。\n"
               "11\t\t单元格列表：列出表格的全部单元格，单击一项即选中它。\n"
               "12\t\t单元格列表：列出表格的全部单元格，单击一项即选中它。\n");
    file.close();

    const auto texts = qlm::ReadPopupTexts(path);
    ASSERT_EQ(texts.size(), 12u);
    const auto problems = qlm::PopupTextProblems(texts);
    const struct {
        UINT id;
        const char* problem; // empty: the text is fine
    } cases[] = {
        {1, ""},
        {2, "no pop-up text"},
        {3, "pop-up text only names the control"},
        {4, "pop-up text only names the control"},
        {5, "generic pop-up text"},
        {6, "generic pop-up text"},
        {7, "pop-up text shared by 2 controls"},
        {8, "pop-up text shared by 2 controls"},
        {9, ""}, // one control shown in two places
        {10, ""},
        {11, "pop-up text shared by 2 controls"},
        {12, "pop-up text shared by 2 controls"},
    };
    for (const auto& c : cases) {
        const auto it = problems.find(c.id);
        ASSERT_NE(it, problems.end()) << c.id;
        EXPECT_EQ(it->second, QString::fromUtf8(c.problem)) << c.id;
    }
}

} // namespace
