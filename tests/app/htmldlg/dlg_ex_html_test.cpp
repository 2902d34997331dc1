/*
 * Tests the HTML file dialog CDlgExHTML in two ways: with scripted prompts, where the request is
 * inspected and no window is driven, and with the Qt dialog, worked by a callback while its modal
 * loop runs. The dialog fills its extra controls from global preferences and writes them back on
 * closing, so the fixture sets known values and restores the old ones afterwards. WhenModal must
 * be called before DoModal, which blocks until the callback accepts or rejects. The callback
 * records or changes the controls, and the checks follow once DoModal has returned.
 */
#include "dlg_ex_html.h"

#include "control_command.h"
#include "message.h"
#include "prefer_settings.h"
#include "scripted_prompts.h"
#include "test_application.h"
#include "test_env.h"
#include "widget_services.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Searches all descendants, and both the type and the id must match. A control of another type
// with the right id also gives null, and several callers use the result without a check.
template <typename T> T* Control(QWidget& dialog, int id) {
    for (T* w : dialog.findChildren<T*>())
        if (qlm::GetDlgCtrlID(w) == id)
            return w;
    return nullptr;
}

// Runs `drive` once the modal loop of the file dialog is running.
void WhenModal(std::function<void(QFileDialog&)> drive) {
    // A zero timer fires when an event loop next runs, here the one inside DoModal. The callback
    // is copied into the lambda because WhenModal has returned by then.
    QTimer::singleShot(0, [drive] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no file dialog";
            // Closes whatever other modal window is up; otherwise its loop would go on and the
            // test would hang.
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
            return;
        }
        drive(*dialog);
    });
}

// Turns a missing string into an empty one. Tests use that to relax checks that depend on the
// string table.
std::string Own(UINT id) {
    const char* s = qlm::LoadOwnString(id);
    return s ? s : "";
}

class DlgExHtmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::TestApplication();
        m_savedData = PreferSettings;
        m_savedFlags = PreferFlags;
        m_savedImage = PreferWebImageFolder;
        m_savedAudio = PreferWebAudioFolder;
        // These values differ from all that ChangeControls sets, so a write-back shows in each of
        // them. The beep flag has no control in these tests and has to survive unchanged.
        PreferSettings.charsetIndex = 16;
        PreferFlags = kPreferImageSubfolder | kPreferBeepWhenDone;
        PreferWebImageFolder = "images";
        PreferWebAudioFolder = "audio";
    }
    void TearDown() override {
        PreferSettings = m_savedData;
        PreferFlags = m_savedFlags;
        PreferWebImageFolder = m_savedImage;
        PreferWebAudioFolder = m_savedAudio;
    }

    qlm::test::ScopedTestEnv m_env;
    int m_refreshes = 0;
    // Counts the calls. It captures the fixture, so it must not be kept beyond the test.
    std::function<void()> m_refresh = [this] { ++m_refreshes; };

private:
    PreferSettingsData m_savedData{};
    DWORD m_savedFlags = 0;
    std::string m_savedImage, m_savedAudio;
};

TEST_F(DlgExHtmlTest, ScriptedPromptAnswersTheFileName) {
    qlm::test::ScriptedPrompts prompts;
    // The first answer lacks an extension on purpose; the empty second one stands for Cancel.
    prompts.fileAnswers = {m_env.WorkDir() + "/page", ""};
    CDlgExHTML save(FALSE, nullptr, (m_env.WorkDir() + "/old.htm").c_str());
    save.SetRefreshPreview(m_refresh);
    ASSERT_EQ(save.DoModal(), IDOK);
    // The default extension is added to a name without one.
    EXPECT_EQ(save.GetPathName(), m_env.WorkDir() + "/page.htm");
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    const qlm::FileDialogRequest& r = prompts.fileRequests[0];
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.title, Own(10118));
    EXPECT_EQ(r.defaultExtension, "htm");
    // The path given to the constructor arrives split into a folder and a name.
    EXPECT_EQ(r.initialFolder, m_env.WorkDir());
    EXPECT_EQ(r.initialName, "old.htm");
    EXPECT_TRUE(r.overwritePrompt);
    EXPECT_TRUE(r.pathMustExist);
    EXPECT_EQ(r.filters.size(), qlm::ParseFilterList(Own(10080)).size());

    // Cancel keeps the name; the preferences keep their values.
    CDlgExHTML open(TRUE, nullptr, "/x/a.htm");
    open.SetRefreshPreview(m_refresh);
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    EXPECT_EQ(open.GetPathName(), "/x/a.htm");
    EXPECT_EQ(prompts.fileRequests.back().title, Own(61281));
    EXPECT_FALSE(prompts.fileRequests.back().save);
    // The scripted service shows no controls, so nothing is read back and no refresh is due,
    // neither after OK nor after Cancel.
    EXPECT_EQ(PreferSettings.charsetIndex, 16);
    EXPECT_EQ(PreferFlags, kPreferImageSubfolder | kPreferBeepWhenDone);
    EXPECT_EQ(PreferWebImageFolder, "images");
    EXPECT_EQ(m_refreshes, 0);
}

// The widget prompt service for the time of a test.
class WidgetPrompts {
public:
    WidgetPrompts() { qlm::SetPromptService(&m_service); }
    // The service is a member and dies with this object, so its pointer has to be withdrawn here.
    ~WidgetPrompts() { qlm::SetPromptService(nullptr); }

private:
    qlm::WidgetPromptService m_service;
};

// The check boxes start as the opposite of what the save test expects, and the two visible flags
// as the opposite of what the open test expects. If the callback never runs, the defaults fail the
// checks.
struct Shown {
    int charsetCount = -1, charsetIndex = -1;
    bool charsetVisible = true, labelVisible = true;
    bool absolute = true, imageSub = false, audioSub = true;
    std::string imageFolder, audioFolder;
};

Shown ReadControls(QFileDialog& d) {
    Shown s;
    auto* charsets = Control<QComboBox>(d, CDlgExHTML::kCharsetListId);
    auto* label = Control<QLabel>(d, CDlgExHTML::kCharsetLabelId);
    EXPECT_TRUE(charsets && label);
    if (!charsets || !label)
        return s;
    s.charsetCount = charsets->count();
    s.charsetIndex = charsets->currentIndex();
    // Counts as shown when either holds, so false means that the control is both hidden and
    // disabled.
    s.charsetVisible = charsets->isVisible() || charsets->isEnabled();
    s.labelVisible = label->isVisible() || label->isEnabled();
    s.absolute = Control<QCheckBox>(d, CDlgExHTML::kAbsoluteId)->isChecked();
    s.imageSub = Control<QCheckBox>(d, CDlgExHTML::kImageSubfolderId)->isChecked();
    s.audioSub = Control<QCheckBox>(d, CDlgExHTML::kAudioSubfolderId)->isChecked();
    s.imageFolder = Control<QLineEdit>(d, CDlgExHTML::kImageFolderId)->text().toStdString();
    s.audioFolder = Control<QLineEdit>(d, CDlgExHTML::kAudioFolderId)->text().toStdString();
    return s;
}

void ChangeControls(QFileDialog& d) {
    // The list is empty when the string table has no character set names. Index 3 is chosen only
    // if it exists; otherwise the preference is expected to stay at 16.
    if (auto* charsets = Control<QComboBox>(d, CDlgExHTML::kCharsetListId))
        if (charsets->count() > 3)
            charsets->setCurrentIndex(3);
    Control<QCheckBox>(d, CDlgExHTML::kAbsoluteId)->setChecked(true);
    Control<QCheckBox>(d, CDlgExHTML::kImageSubfolderId)->setChecked(false);
    Control<QCheckBox>(d, CDlgExHTML::kAudioSubfolderId)->setChecked(true);
    Control<QLineEdit>(d, CDlgExHTML::kImageFolderId)->setText("pics");
    Control<QLineEdit>(d, CDlgExHTML::kAudioFolderId)->setText("sounds");
}

TEST_F(DlgExHtmlTest, SaveDialogShowsAndWritesThePreferences) {
    WidgetPrompts widgets;
    const std::string page = m_env.WorkDir() + "/new page.htm";
    Shown shown;
    std::string title;
    WhenModal([&](QFileDialog& d) {
        shown = ReadControls(d);
        title = d.windowTitle().toStdString();
        ChangeControls(d);
        d.selectFile(QString::fromStdString(page));
        // accept is protected in QFileDialog but public in QDialog. The call is virtual, so it
        // still runs the file dialog's own version.
        static_cast<QDialog&>(d).accept();
    });
    CDlgExHTML dlg(FALSE, nullptr, (m_env.WorkDir() + "/old.htm").c_str());
    dlg.SetRefreshPreview(m_refresh);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), page);
    // Until the string table has the title the dialog shows its own.
    if (!Own(10118).empty()) {
        EXPECT_EQ(title, Own(10118));
    }

    // 18 names with the string table, none without it. An empty combo box has the current index
    // -1.
    const int names = Own(61307).empty() ? 0 : 18;
    EXPECT_EQ(shown.charsetCount, names);
    EXPECT_EQ(shown.charsetIndex, names ? 16 : -1);
    EXPECT_TRUE(shown.charsetVisible);
    EXPECT_FALSE(shown.absolute);
    EXPECT_TRUE(shown.imageSub);
    EXPECT_FALSE(shown.audioSub);
    EXPECT_EQ(shown.imageFolder, "images");
    EXPECT_EQ(shown.audioFolder, "audio");

    EXPECT_EQ(PreferSettings.charsetIndex, names ? 3 : 16);
    // Traces the three boxes: absolute on adds kPreferLayers, image subfolder off removes its
    // flag, and audio subfolder on adds its own. The beep flag is carried over.
    EXPECT_EQ(PreferFlags, kPreferLayers | kPreferAudioSubfolder | kPreferBeepWhenDone);
    EXPECT_EQ(PreferWebImageFolder, "pics");
    EXPECT_EQ(PreferWebAudioFolder, "sounds");
    EXPECT_EQ(m_refreshes, 1);
}

TEST_F(DlgExHtmlTest, CancelStillWritesThePreferences) {
    WidgetPrompts widgets;
    WhenModal([&](QFileDialog& d) {
        ChangeControls(d);
        d.reject();
    });
    CDlgExHTML dlg(FALSE, nullptr, "/nowhere/old.htm");
    dlg.SetRefreshPreview(m_refresh);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.GetPathName(), "/nowhere/old.htm");
    // Rejecting gives up only the file name; the changed controls are stored as after OK, with one
    // refresh.
    EXPECT_EQ(PreferFlags, kPreferLayers | kPreferAudioSubfolder | kPreferBeepWhenDone);
    EXPECT_EQ(PreferWebImageFolder, "pics");
    EXPECT_EQ(m_refreshes, 1);

    // Nothing changed: no refresh (it would mark the document modified).
    WhenModal([](QFileDialog& d) { d.reject(); });
    CDlgExHTML again(FALSE);
    again.SetRefreshPreview(m_refresh);
    EXPECT_EQ(again.DoModal(), IDCANCEL);
    EXPECT_EQ(m_refreshes, 1);
}

// Without a name the dialog starts in the current folder, where Update HTML
// put its remembered page folder, even after a dialog showed another one.
TEST_F(DlgExHtmlTest, StartsInTheCurrentFolder) {
    WidgetPrompts widgets;
    // The current folder belongs to the whole process, so it is put back before the checks.
    const QString before = QDir::currentPath();
    const std::string pages = m_env.WorkDir() + "/pages";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(pages)));
    std::vector<std::string> shown;
    // The second round matters most: the dialog has just shown the work folder and must now start
    // in pages.
    for (const std::string& folder : {m_env.WorkDir(), pages}) {
        QDir::setCurrent(QString::fromStdString(folder));
        WhenModal([&](QFileDialog& d) {
            shown.push_back(d.directory().absolutePath().toStdString());
            d.reject();
        });
        CDlgExHTML dlg(TRUE, "htm", nullptr);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    QDir::setCurrent(before);
    // The expected paths go through QDir as well, so both sides are written in the same form.
    EXPECT_EQ(shown, (std::vector<std::string>{QDir(QString::fromStdString(m_env.WorkDir())).absolutePath().toStdString(),
                                               QDir(QString::fromStdString(pages)).absolutePath().toStdString()}));
}

TEST_F(DlgExHtmlTest, OpenModeHidesTheCharacterSet) {
    WidgetPrompts widgets;
    const std::string page = m_env.WorkDir() + "/existing.htm";
    // The page is written first, so that the open dialog has an existing file to take.
    ASSERT_TRUE(qlm::test::WriteFileBytes(page, "<HTML></HTML>\n"));
    Shown shown;
    std::string title;
    WhenModal([&](QFileDialog& d) {
        shown = ReadControls(d);
        title = d.windowTitle().toStdString();
        // Even a list changed behind the user's back is not read in open mode.
        Control<QComboBox>(d, CDlgExHTML::kCharsetListId)->addItem("x");
        Control<QComboBox>(d, CDlgExHTML::kCharsetListId)->setCurrentIndex(0);
        d.selectFile(QString::fromStdString(page));
        static_cast<QDialog&>(d).accept();
    });
    CDlgExHTML dlg(TRUE, nullptr, page.c_str());
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), page);
    if (!Own(61281).empty()) {
        EXPECT_EQ(title, Own(61281));
    }
    EXPECT_FALSE(shown.charsetVisible);
    EXPECT_FALSE(shown.labelVisible);
    // Had the list been read, the index would now be 0, the entry selected in the callback.
    EXPECT_EQ(PreferSettings.charsetIndex, 16);
}

} // namespace
