/*
 * Tests COrganizeFavoritesDlg against a stored "Favorite" key. The fixture writes two favorites
 * with a gap in their numbering; a test then drives the dialog through its handlers or through
 * simulated mouse and key events, and checks the list, the controls and the stored values. Folder
 * and name prompts take their answers from queues in prompts, which also records the requests.
 * Message boxes are off, so a refusal is read from LastMessageText. The key has to be written
 * before a dialog is constructed, because the list is already filled when the constructor returns.
 */
#include "organize_favorites_dlg.h"

#include "control_command.h"
#include "files.h"
#include "help_service.h"
#include "icon_button.h"
#include "message.h"
#include "registry.h"
#include "scripted_prompts.h"
#include "test_application.h"
#include "test_env.h"
#include "ui_settings.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

using Values = std::map<std::string, std::string>;

// Every value of the "Favorite" key: name to type and bytes.
Values ReadFavoriteKey() {
    Values out;
    HKEY key = OpenProductKey("Favorite", TRUE);
    // A key that cannot be opened gives an empty map, the same result as a key without values.
    if (!key)
        return out;
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    // The type goes in front of the bytes, so a REG_MULTI_SZ value starts with "7:". Building the
    // string from a range keeps the zero bytes inside the value.
    for (DWORD i = 0; RegEnumValue(key, i, &name, &type, &data) == ERROR_SUCCESS; ++i)
        out[name] = std::to_string(type) + ":" + std::string(data.begin(), data.end());
    RegCloseKey(key);
    return out;
}

// Builds the multi-string by hand: name, zero, folder, zero and a closing zero. "Banners" with
// "/b" takes 7 + 1 + 2 + 1 + 1 = 12 bytes.
void WriteFavorite(HKEY key, const char* value, const std::string& name, const std::string& folder) {
    const std::string bytes = name + '\0' + folder + '\0' + '\0';
    RegSetValueEx(key, value, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                  DWORD(bytes.size()));
}

class OrganizeFavorites : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::TestApplication();
        m_messages = MessageBoxesOn;
        MessageBoxesOn = 0;
        LastMessageText.clear();
        // Folders b and c are made on disk but a is not, although "Pictures" points to it; the
        // dialog is expected to list it all the same.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_env.WorkDir() + "/b")));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_env.WorkDir() + "/c")));
        HKEY key = CreateProductKey("Favorite", TRUE);
        ASSERT_NE(key, nullptr);
        // Number says 3 while Folder2 is left out, so loading has to step over a gap and come to
        // two items.
        qlm::RegWriteDword(key, "Number", 3);
        WriteFavorite(key, "Folder1", "Pictures", m_env.WorkDir() + "/a");
        WriteFavorite(key, "Folder3", "Banners", m_env.WorkDir() + "/b");
        RegCloseKey(key);
    }
    void TearDown() override { MessageBoxesOn = m_messages; }

    // Searches the descendants of type T for a dialog id and gives nullptr if none has it, so T
    // must be the control's class or a base of it.
    template <typename T> T* Control(QWidget* dialog, int id) {
        for (T* control : dialog->findChildren<T*>())
            if (qlm::GetDlgCtrlID(control) == id)
                return control;
        return nullptr;
    }

    qlm::test::ScopedTestEnv m_env;
    qlm::test::ScriptedPrompts prompts;
    int m_messages = 0;
};

TEST_F(OrganizeFavorites, LoadsWhatExistsAndOkRenumbers) {
    COrganizeFavoritesDlg dialog;
    ASSERT_EQ(dialog.List()->count(), 2);
    EXPECT_EQ(dialog.List()->currentRow(), 0);
    EXPECT_EQ(Control<QLineEdit>(&dialog, 1211)->text().toStdString(), m_env.WorkDir() + "/a");
    // Moves "Pictures" behind "Banners". OK then numbers the items anew from 1, removes the
    // leftover Folder3 and lowers Number from 3 to 2.
    dialog.OnToBottom();
    dialog.OnOK();
    const Values values = ReadFavoriteKey();
    EXPECT_EQ(values.count("Folder3"), 0u);
    // The zeros are added as counted strings because a literal converted to std::string would end
    // at its first zero.
    EXPECT_EQ(values.at("Folder1"), "7:Banners" + std::string(1, '\0') + m_env.WorkDir() + "/b" +
                                        std::string(2, '\0'));
    // Ten characters are "7:" and the eight letters of "Pictures".
    EXPECT_EQ(values.at("Folder2").substr(0, 10), "7:Pictures");
    DWORD number = 0;
    HKEY key = OpenProductKey("Favorite", TRUE);
    EXPECT_TRUE(qlm::RegReadDword(key, "Number", &number));
    RegCloseKey(key);
    EXPECT_EQ(number, 2u);
    ASSERT_EQ(LoadFavorites().size(), 2u);
    EXPECT_EQ(LoadFavorites()[0].name, "Banners");
}

TEST_F(OrganizeFavorites, AddRefusesListedFoldersAndTypedNamesThatAreNoFolders) {
    COrganizeFavoritesDlg dialog;
    // The folder of "Banners", whose name differs from it.
    prompts.folderAnswers = {m_env.WorkDir() + "/b"};
    // Duplicates are found by folder path, so the differing name does not let this one through.
    dialog.OnAdd();
    ASSERT_EQ(prompts.folderRequests.size(), 1u);
    EXPECT_EQ(prompts.folderRequests[0].title, "选择收藏夹:");
    EXPECT_EQ(LastMessageText, "此文件夹已经存在!");
    EXPECT_EQ(dialog.List()->count(), 2);

    // A typed name that is no folder: refused, and the browser stays open
    // for the next.
    prompts.folderAnswers = {m_env.WorkDir() + "/nothing", m_env.WorkDir() + "/c"};
    dialog.OnAdd();
    // One request came from the first OnAdd and one from this call, though this call used up two
    // answers: the refused name is dealt with inside a single request.
    EXPECT_EQ(prompts.folderRequests.size(), 2u);
    EXPECT_TRUE(prompts.folderAnswers.empty());
    EXPECT_EQ(LastMessageText, "文件夹名称“" + m_env.WorkDir() +
                                   "/nothing”无效或不存在。\n请选择一个现有的文件夹。");
    ASSERT_EQ(dialog.List()->count(), 3);
    EXPECT_EQ(dialog.List()->currentRow(), 2);
    EXPECT_EQ(dialog.List()->item(2)->text().toStdString(), m_env.WorkDir() + "/c");
    EXPECT_EQ(Control<QLineEdit>(&dialog, 1211)->text().toStdString(), m_env.WorkDir() + "/c");
    // Row 2 of three is current, so the item can still go up but not down.
    EXPECT_TRUE(Control<CIconButton>(&dialog, 1193)->IsOwnEnabled());
    EXPECT_FALSE(Control<CIconButton>(&dialog, 1194)->IsOwnEnabled());
}

TEST_F(OrganizeFavorites, RenameRefusesAHeldNameAndAsksAgain) {
    COrganizeFavoritesDlg dialog;
    prompts.renameAnswers = {std::string("Pictures"), std::string("banners"), std::string("Photos")};
    dialog.OnRename();
    // Three requests mean two refusals: "Pictures" is the item's own name, and "banners" matches
    // "Banners" without regard to case.
    ASSERT_EQ(prompts.renameRequests.size(), 3u);
    EXPECT_EQ(prompts.renameRequests[0].former, "Pictures");
    EXPECT_EQ(LastMessageText, "此名称已经存在!");
    EXPECT_EQ(dialog.List()->item(0)->text(), "Photos");
    // A rename touches the shown name and leaves the folder path alone.
    EXPECT_EQ(dialog.Items()[0].folder, m_env.WorkDir() + "/a");
    // A name LoadFavorites would skip is refused rather than lost.
    prompts.renameAnswers = {std::string(300, 'x'), std::nullopt};
    // The 300 characters are refused, and the nullopt that follows ends the asking without a name,
    // so "Photos" stays.
    dialog.OnRename();
    EXPECT_EQ(LastMessageText, "此名称太长。\n请输入一个少于 255 个字符的名称。");
    EXPECT_EQ(dialog.List()->item(0)->text(), "Photos");
}

TEST_F(OrganizeFavorites, RemovingTheLastItemDisablesTheButtonsAndCancelKeepsTheKey) {
    const Values before = ReadFavoriteKey();
    {
        // The inner scope destroys the dialog before the key is compared, so a write during
        // destruction would be noticed too.
        COrganizeFavoritesDlg dialog;
        prompts.folderAnswers = {m_env.WorkDir() + "/c"};
        dialog.OnAdd();
        // Three removals empty the list: the two stored items and the one just added.
        for (int i = 0; i < 3; ++i)
            dialog.OnRemove();
        EXPECT_EQ(dialog.List()->count(), 0);
        EXPECT_TRUE(Control<QLineEdit>(&dialog, 1211)->text().isEmpty());
        EXPECT_FALSE(Control<QPushButton>(&dialog, 1198)->isEnabled());
        EXPECT_FALSE(Control<QPushButton>(&dialog, 893)->isEnabled());
        for (int id : {1193, 1194, 1195, 1196})
            EXPECT_FALSE(Control<CIconButton>(&dialog, id)->IsOwnEnabled()) << id;
        dialog.OnCancel();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(ReadFavoriteKey(), before);
}

// After a folder is chosen with the Add button, Enter is OK: the dialog
// closes with the new folder kept and the folder chooser is not asked again.
TEST_F(OrganizeFavorites, EnterAfterAddingIsOk) {
    COrganizeFavoritesDlg dialog;
    dialog.show();
    auto* add = Control<QPushButton>(&dialog, 1188);
    ASSERT_NE(add, nullptr);
    // The Add button gets the focus by hand, so that a Return still handled by it would open the
    // chooser a second time.
    add->setFocus();
    prompts.folderAnswers = {m_env.WorkDir() + "/c"};
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(prompts.folderRequests.size(), 1u);
    // Without a focused widget the key goes to the dialog itself, so the event has a receiver
    // either way.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(prompts.folderRequests.size(), 1u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(ReadFavoriteKey().size(), 4u); // Number and three folders
}

} // namespace
