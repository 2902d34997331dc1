// The Preferences and Organize Favorites commands in a running program.
#include "app_test_support.h"
#include "browsers.h"
#include "command_ids.h"
#include "control_bars.h"
#include "control_command.h"
#include "dlg_bar_radio.h"
#include "auto_width_combo.h"
#include "favorites.h"
#include "files.h"
#include "icon_button.h"
#include "launch_mode.h"
#include "main_frame.h"
#include "q32base.h"
#include "message.h"
#include "organize_favorites_dlg.h"
#include "pref_page8.h"
#include "pref_sheet.h"
#include "prefer_settings.h"
#include "property_pages.h"
#include "preset_manager.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "test_application.h"
#include "test_env.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

namespace {

// Searches all descendants of type T for the dialog control ID and returns the first match, or
// null. The tests use the result unchecked, so a wrong ID or type crashes rather than fails.
template <typename T> T* Control(QWidget* page, int id) {
    for (T* control : page->findChildren<T*>())
        if (qlm::GetDlgCtrlID(control) == id)
            return control;
    return nullptr;
}

class PreferencesCommand : public ::testing::Test {
protected:
    // The Qt application has to exist before the photo and the windows are made. Starting with a
    // photo gives the frame a document, whose undo limit and browser paths the tests read.
    void SetUp() override {
        qlm::test::App();
        const std::string photo = qlm::test::MakePhoto(env.WorkDir());
        ASSERT_FALSE(photo.empty());
        ASSERT_TRUE(qlm::test::StartInSlicerMode(app, photo));
        frame = app.GetMainFrame();
        ASSERT_NE(frame, nullptr);
        doc = frame->GetSlicerDoc();
        ASSERT_NE(doc, nullptr);
    }
    // Also runs when SetUp stopped halfway, hence the check for a main window. Pending events are
    // handled last, while app and the prompts still exist.
    void TearDown() override {
        if (app.GetMainWnd())
            app.GetMainWnd()->DestroyWindow();
        app.ExitInstance();
        qlm::SetDisplayDepthOverride(0);
        qlm::test::ProcessEvents();
    }
    // Runs the command; the sheet, once shown, is handed to act.
    void RunPreferences(std::function<void(CPrefSheet&)> act) {
        // The handler is registered before the command runs, because the modal sheet holds
        // ExecuteCommand until it closes. For that reason act has to end with PressOk or
        // PressCancel.
        qlm::test::OnModal([act](QWidget* modal) {
            auto* sheet = dynamic_cast<CPrefSheet*>(modal);
            ASSERT_NE(sheet, nullptr);
            act(*sheet);
        });
        EXPECT_TRUE(frame->ExecuteCommand(kCmdPreferences));
    }

    // Members are destroyed in reverse order, so app goes before the prompts and the test
    // environment it runs in.
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    qlm::test::TestSlicerApp app;
    CMainFrame* frame = nullptr;
    CQSlicerDoc* doc = nullptr;
};

TEST_F(PreferencesCommand, OkAppliesTheGeneralPageAndKeepsBrowserPathsOfAnUnshownPage) {
    SetCustomBrowserPath("/usr/bin/kept-browser");
    // Slot 3 of the document's browser paths is the custom browser.
    const std::string keptCustom = doc->GetBrowserPath(3);
    std::string storedBefore;
    GetCustomBrowserPath(&storedBefore);
    RunPreferences([](CPrefSheet& sheet) {
        CPropertyPage* general = sheet.GetPage(0);
        // Control 1252 holds the undo limit, and 1279 hides the File Open button while Visual Open
        // stays. Page 6 with the browser paths is never activated here, so OK must not write its
        // paths back.
        Control<QLineEdit>(general, 1252)->setText("7");
        Control<QCheckBox>(general, 1279)->setChecked(true);
        sheet.PressOk();
    });
    EXPECT_EQ(doc->UndoManager().GetLimit(), 7);
    EXPECT_TRUE(frame->GetStandardToolbar()->IsButtonHidden(kCmdFileOpen));
    EXPECT_FALSE(frame->GetStandardToolbar()->IsButtonHidden(kCmdVisualOpen));
    EXPECT_EQ(doc->GetBrowserPath(3), keptCustom);
    std::string storedAfter;
    GetCustomBrowserPath(&storedAfter);
    EXPECT_EQ(storedAfter, storedBefore);
    ASSERT_NE(GetPresetManager(), nullptr);
    EXPECT_TRUE(GetPresetManager()->IsLoaded());
}

TEST_F(PreferencesCommand, CustomBrowserChosenOnTheShownPageIsStored) {
    const std::string program = env.WorkDir() + "/browser";
    ASSERT_TRUE(qlm::test::WriteFileBytes(program, "#!/bin/sh\n"));
    // Queued beforehand, since the file prompt comes up inside the notification of control 1007.
    prompts.fileAnswers.push_back(program);
    RunPreferences([](CPrefSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(6));
        sheet.GetPage(6)->OnControlNotify(1007, 0, nullptr);
        sheet.PressOk();
    });
    // The choice has to reach both the running document and the stored setting.
    EXPECT_EQ(doc->GetBrowserPath(3), program);
    std::string stored;
    GetCustomBrowserPath(&stored);
    EXPECT_EQ(stored, program);
}

TEST_F(PreferencesCommand, CancelLeavesTheToolbarAndUndoLimit) {
    const int limit = doc->UndoManager().GetLimit();
    const bool openHidden = frame->GetStandardToolbar()->IsButtonHidden(kCmdFileOpen);
    RunPreferences([](CPrefSheet& sheet) {
        Control<QLineEdit>(sheet.GetPage(0), 1252)->setText("3");
        // click() flips the box whatever its state, so the page surely differs from the toolbar
        // when it is cancelled; setChecked(true) might change nothing.
        Control<QCheckBox>(sheet.GetPage(0), 1279)->click();
        sheet.PressCancel();
    });
    EXPECT_EQ(doc->UndoManager().GetLimit(), limit);
    EXPECT_EQ(frame->GetStandardToolbar()->IsButtonHidden(kCmdFileOpen), openHidden);
}

TEST_F(PreferencesCommand, PresetRenamedOnThePresetPageIsReloaded) {
    CPresetManager* presets = GetPresetManager();
    ASSERT_NE(presets, nullptr);
    ASSERT_FALSE(presets->GetTable(kJpegPresetTable).items.empty());
    prompts.renameAnswers = {std::string("Renamed here")};
    // Filled through the reference while RunPreferences is still running. It stays 0 when the list
    // has no user preset, which the assertion after the run catches.
    int renamedId = 0;
    RunPreferences([&renamedId](CPrefSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(7));
        auto* page = dynamic_cast<CPrefPage8*>(sheet.GetPage(7));
        QListWidget* jpeg = page->List(CPrefPage8::kJpeg);
        // The first user preset of the list.
        for (int i = 0; i < jpeg->count(); ++i)
            if (IsUserPresetId(jpeg->item(i)->data(Qt::UserRole).toInt())) {
                jpeg->setCurrentRow(i);
                renamedId = jpeg->item(i)->data(Qt::UserRole).toInt();
                break;
            }
        // Renames the selected row, taking the new name from renameAnswers.
        page->OnRename();
        sheet.PressOk();
    });
    ASSERT_NE(renamedId, 0);
    std::string name;
    // Looked up by the old ID: a rename changes the name and keeps the ID.
    EXPECT_TRUE(presets->GetJpegPresetName(renamedId, name));
    EXPECT_EQ(name, "Renamed here");
}

TEST_F(PreferencesCommand, SlicingPresetRenamedOnThePresetPageShowsInTheSlicingPage) {
    CDlgBarRadio* bar = frame->GetPropertyBar();
    ASSERT_NE(bar, nullptr);
    bar->SelectPage(0, 0);
    auto* slicing = dynamic_cast<CDlgSliceProp*>(bar->GetPage(0));
    ASSERT_NE(slicing, nullptr);
    slicing->UpdatePage();
    // SavePreset asks for a name, so the answer must be waiting before the call.
    prompts.presetNameAnswers.push_back(
        qlm::test::ScriptedPrompts::PresetNameAnswer{"Four cells", false});
    slicing->SavePreset();
    // Reads the combo box afresh on each call, so the same helper serves before and after the
    // rename.
    const auto names = [slicing] {
        QStringList out;
        for (int i = 0; i < slicing->PresetList()->count(); ++i)
            out << slicing->PresetList()->itemText(i);
        return out;
    };
    ASSERT_TRUE(names().contains("Four cells"));

    prompts.renameAnswers = {std::string("Quarters")};
    RunPreferences([](CPrefSheet& sheet) {
        ASSERT_TRUE(sheet.SetActivePage(7));
        auto* page = dynamic_cast<CPrefPage8*>(sheet.GetPage(7));
        page->ShowKind(CPrefPage8::kSlicer);
        QListWidget* list = page->List(CPrefPage8::kSlicer);
        // The preset just saved is the only slicing preset, so row 0 is the one to rename.
        ASSERT_EQ(list->count(), 1);
        list->setCurrentRow(0);
        page->OnRename();
        sheet.PressOk();
    });
    // The test does not call UpdatePage again: the Preferences command itself has to refill the
    // slicing page's list.
    EXPECT_TRUE(names().contains("Quarters"));
    EXPECT_FALSE(names().contains("Four cells"));
}

TEST_F(PreferencesCommand, OrganizeFavoritesRefillsTheBox) {
    HKEY key = CreateProductKey("Favorite", TRUE);
    RegCloseKey(key);
    // Each OnAdd takes one answer, the work folder first.
    prompts.folderAnswers = {env.WorkDir(), env.Folder()};
    qlm::test::OnModal([](QWidget* modal) {
        auto* dialog = dynamic_cast<COrganizeFavoritesDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->OnAdd();
        dialog->OnAdd();
        dialog->OnOK();
    });
    EXPECT_TRUE(frame->ExecuteCommand(kCmdOrganizeFavorites));
    QComboBox* box = frame->GetFavoritesCombo();
    ASSERT_NE(box, nullptr);
    // Two entries besides the two favorites make four. Entry 2 is selected, and its tool tip gives
    // the full path of the first folder added.
    EXPECT_EQ(box->count(), 4);
    EXPECT_EQ(box->currentIndex(), 2);
    EXPECT_EQ(box->toolTip().toStdString(), env.WorkDir());
    EXPECT_EQ(LoadFavorites().size(), 2u);
}

// Puts the running program into a hosted launch mode by setting the global directly, then calls
// the handler itself instead of going through the command.
TEST_F(PreferencesCommand, HostedOrganizeWarnsFirst) {
    LaunchMode = kLaunchWebEditor;
    const int messages = MessageBoxesOn;
    MessageBoxesOn = 1;
    // Cancels the dialog if one opens, so that the call cannot hang; the test itself only requires
    // the message.
    qlm::test::OnModal([](QWidget* modal) {
        if (auto* dialog = dynamic_cast<COrganizeFavoritesDlg*>(modal))
            dialog->OnCancel();
    });
    frame->OnOrganizeFavorites();
    // Both globals are put back before the first assertion, because a failing ASSERT returns at
    // once and would leave them changed for later tests.
    MessageBoxesOn = messages;
    LaunchMode = kLaunchPlain;
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes[0].text, "Lumivo Pro 不是运行在单机模式。");
}

} // namespace
