// The dialog driven headless: the exports, the flags, the file-name box, the
// modeless form, the tree and the details list.
#include "dir_tree.h"
#include "image_list_view.h"
#include "qvofn.h"
#include "registry.h"
#include "scripted_prompts.h"
#include "shell_namespace.h"
#include "test_application.h"
#include "test_env.h"
#include "visual_open_dlg.h"
#include "control_command.h"
#include "widget_services.h"
#include "window_service.h"
#include "prompt_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using namespace qlm::vo;
namespace fs = std::filesystem;

// Used by the modeless test, which reads back what the dialog stored there; the other tests pass
// an empty key.
constexpr const char* kKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Visual Open";

// Searches all descendants, since the controls may sit in nested widgets. Null means there is no
// such control of that type, which some tests check for; the others use the result directly and so
// need the control to exist.
template <typename T> T* ById(QWidget* dialog, int id) {
    for (T* child : dialog->findChildren<T*>())
        if (qlm::GetDlgCtrlID(child) == id) return child;
    return nullptr;
}

// Types into the file-name box and presses Open.
void TypeAndOpen(QWidget* dialog, const QString& text) {
    // click() runs its handlers before it returns, so the outcome can be checked right after this
    // call.
    ById<QLineEdit>(dialog, kIdFileName)->setText(text);
    ById<QPushButton>(dialog, IDOK)->click();
}

// Gives each test a folder of known files, an emptied registry and scripted prompts, with real
// widgets as windows.
class VisualOpen : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::TestApplication();
        // Windows are widgets, as in the program; prompts stay scripted.
        qlm::InstallWidgetServices();
        // Remembered before it is replaced, so that TearDown can put it back.
        m_previousWindows = qlm::WindowService();
        qlm::SetWindowService(&qlm::WidgetWindows());
        qlm::SetPromptService(&prompts);
        // Cleared before and after each test, so that no stored layout, sort order or recent
        // folder carries over.
        qlm::RegistryReset();
        folder = env.WorkDir() + "/images";
        fs::create_directories(folder + "/sub");
        // Five images, a text file and z.gi. The dialog lists six of the seven, because z.gi is no
        // item; several counts below rest on this.
        Image("a b.png", 40, 30);
        Image("c.png", 20, 20);
        Image("d.jpg", 30, 10, "JPG");
        Image("e.bmp", 10, 10, "BMP");
        Image("big.png", 300, 300);
        for (const char* name : {"z.gi", "notes.txt"})
            qlm::test::WriteFileBytes(folder + "/" + name, "x");
    }
    void TearDown() override {
        qlm::SetWindowService(m_previousWindows);
        qlm::RegistryReset();
    }

    void Image(const std::string& name, int width, int height, const char* format = "PNG") {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        // The large one is noise, so that it is also the largest file.
        unsigned seed = 1;
        if (width >= 300)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    // The shift leaves 24 random bits, one byte for each colour. Noise hardly
                    // compresses, so 300 x 300 pixels stay near 270000 bytes even as PNG.
                    image.setPixel(x, y, seed >> 8);
                }
        ASSERT_TRUE(image.save(QString::fromStdString(folder + "/" + name), format));
    }
    // A shown dialog of the static library, listing the folder.
    std::unique_ptr<CVisualOpenDlg> Open(int templateId = kTemplateModal, DWORD flags = 0,
                                         const char* key = "") {
        // The empty key goes with the default settings. Folder and flags are set before
        // Initialize, so that they are in place when it runs.
        auto dialog = std::make_unique<CVisualOpenDlg>(templateId, nullptr, key, 0, nullptr, 0);
        dialog->SetInitialFolder(folder);
        dialog->SetFlags(flags);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(dialog->Initialize());
        dialog->show();
        return dialog;
    }

    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    qlm::IWindowService* m_previousWindows = nullptr;
    std::string folder;
};

TEST_F(VisualOpen, TheModalCallReturnsTheChosenFilesAsAList) {
    char buffer[260];
    // Filled with a visible character, so that each terminator found later must have been written
    // by the call, and an untouched buffer can be recognised.
    std::memset(buffer, 'x', sizeof buffer);
    VISUALOPENFILENAME request{};
    request.lStructSize = 52;
    request.lpstrFile = buffer;
    request.nMaxFile = sizeof buffer;
    // A named string, because the request keeps only a pointer to its characters.
    const std::string initial = folder + "/";
    request.lpstrInitialDir = initial.c_str();
    request.lpstrRegKey = "";
    request.Flags = kVoMultiSelect;
    QString listed;
    // Registered first, because the call below does not return until its dialog has closed.
    qlm::test::OnModal([&](QWidget* dialog) {
        listed = ById<QComboBox>(dialog, kIdLookIn)->lineEdit()->text();
        // One name twice and a double space between two others: the list must hold each file once,
        // in the order typed.
        TypeAndOpen(dialog, "\"c.png\" \"a b.png\"  \"c.png\"");
    });
    ASSERT_EQ(qGetVisaulOpenFileName(&request), 1);
    EXPECT_EQ(listed.toStdString(), folder) << "the trailing separator goes";
    EXPECT_STREQ(buffer, (folder + "/c.png").c_str());
    // The result is a row of strings, each with its own terminator, and an empty string ends it.
    // The second path starts just behind the first one's terminator.
    const char* second = buffer + std::strlen(buffer) + 1;
    EXPECT_STREQ(second, (folder + "/a b.png").c_str());
    EXPECT_EQ(second[std::strlen(second) + 1], '\0') << "duplicates appear once";
    EXPECT_EQ(request.bReadOnly, 0);

    std::memset(buffer, 'x', sizeof buffer);
    qlm::test::OnModal([&](QWidget* dialog) { ById<QPushButton>(dialog, IDCANCEL)->click(); });
    EXPECT_EQ(qGetVisaulOpenFileName(&request), 0);
    // Compares all 260 bytes, so even a single terminator written on Cancel would fail.
    EXPECT_EQ(std::string(buffer, 260), std::string(260, 'x')) << "Cancel leaves the buffer";
}

TEST_F(VisualOpen, FlagsDecideWhatTheModalDialogShows) {
    char buffer[260] = {};
    VISUALOPENFILENAME request{};
    request.lpstrFile = buffer;
    request.nMaxFile = sizeof buffer;
    request.lpstrInitialDir = folder.c_str();
    request.lpstrRegKey = "";
    struct Seen {
        // All true at first, so the checks for false on the plain dialog also fail if the callback
        // never ran.
        bool help = true, readOnly = true, refresh = true, keep = true, icon = true;
    } plain, both;
    // Makes a callback that notes what the dialog shows, ticks the read-only box and opens a file.
    // It keeps a pointer to the result, which has to outlive the modal call.
    auto look = [](Seen* seen) {
        return [seen](QWidget* dialog) {
            seen->help = ById<QPushButton>(dialog, kIdHelp)->isVisible();
            seen->readOnly = ById<QCheckBox>(dialog, kIdReadOnly)->isVisible();
            // Help and read-only exist in the modal form and are merely hidden, whereas these two
            // controls are not created at all.
            seen->refresh = ById<QWidget>(dialog, kIdRefresh) != nullptr;
            seen->keep = ById<QWidget>(dialog, kIdKeepOpening) != nullptr;
            // A widget without an icon of its own reports the application's, so a non-null icon
            // proves nothing by itself and the cache keys are compared.
            seen->icon = !dialog->windowIcon().isNull() &&
                         dialog->windowIcon().cacheKey() != QApplication::windowIcon().cacheKey();
            // Ticked even while hidden; the request must then still come back with 0.
            ById<QCheckBox>(dialog, kIdReadOnly)->setChecked(true);
            TypeAndOpen(dialog, "c.png");
        };
    };
    qlm::test::OnModal(look(&plain));
    ASSERT_EQ(qGetVisaulOpenFileName(&request), 1);
    EXPECT_FALSE(plain.help);
    EXPECT_FALSE(plain.readOnly);
    EXPECT_FALSE(plain.refresh);
    EXPECT_FALSE(plain.keep);
    EXPECT_FALSE(plain.icon);
    EXPECT_EQ(request.bReadOnly, 0) << "the hidden box was not the user's";

    // The same request again, now with both controls asked for, so the same tick counts.
    request.Flags = kVoReadOnly | kVoShowHelp;
    qlm::test::OnModal(look(&both));
    ASSERT_EQ(qGetVisaulOpenFileName(&request), 1);
    EXPECT_TRUE(both.help);
    EXPECT_TRUE(both.readOnly);
    EXPECT_EQ(request.bReadOnly, 1);
}

// What is typed may be a pattern, a file, a list of files or a folder, and each takes its own way
// through the Open button.
TEST_F(VisualOpen, TheFileNameBoxTakesNamesFoldersAndPatterns) {
    auto dialog = Open();
    QComboBox* types = ById<QComboBox>(dialog.get(), kIdTypes);
    QLineEdit* box = ById<QLineEdit>(dialog.get(), kIdFileName);
    const int all = dialog->Model().Count();
    ASSERT_EQ(all, 6) << "five images and the text file";
    // Found by its label instead of a fixed index. The search starts at 1 because index 0 is the
    // entry for all images.
    int gifFilter = -1;
    for (int i = 1; i < types->count() && gifFilter < 0; ++i)
        if (types->itemText(i).toUpper().contains(".GIF")) gifFilter = i;
    ASSERT_GT(gifFilter, 0);

    // A pattern that matches a filter also selects that filter. The folder has no GIF, so nothing
    // is shown.
    TypeAndOpen(dialog.get(), "*.gif");
    EXPECT_EQ(types->currentIndex(), gifFilter);
    EXPECT_EQ(box->text(), "*.gif");
    EXPECT_EQ(dialog->Model().ShownCount(), 0);

    // Selects the first filter again and empties the box, where *.gif had stayed.
    TypeAndOpen(dialog.get(), "*");
    EXPECT_EQ(types->currentIndex(), 0);
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(dialog->Model().ShownCount(), all);
    TypeAndOpen(dialog.get(), "*.*");
    EXPECT_EQ(dialog->Model().ShownCount(), all);

    TypeAndOpen(dialog.get(), "*.g");
    EXPECT_EQ(types->currentIndex(), 0) << "too short to pick a filter";
    EXPECT_EQ(dialog->Model().ShownCount(), 0);
    EXPECT_EQ(box->text(), "*.g");
    EXPECT_TRUE(prompts.boxes.empty());

    // Each message starts with the name at fault, except for an overlong one. A folder inside a
    // list of files counts as not found, although "sub" alone opens it further down.
    struct Case {
        QString typed;
        std::string message;
    } cases[] = {
        {"foo", "foo\nThis file cannot be found.\nMake sure that the correct path and file name are given."},
        {"a?b", "a?b\nInvalid file name."},
        {"\"c.png\" \"sub\"", "sub\nThis file cannot be found.\nMake sure that the correct path and file name are given."},
        {QString(260, 'n'), "The file name is too long."},
    };
    for (const Case& c : cases) {
        // The prompts pile up, so each case starts from an empty list.
        prompts.boxes.clear();
        TypeAndOpen(dialog.get(), c.typed);
        ASSERT_EQ(prompts.boxes.size(), 1u) << c.typed.toStdString();
        EXPECT_EQ(prompts.boxes[0].text, c.message);
        EXPECT_EQ(prompts.boxes[0].caption, "Visual Insert");
        EXPECT_TRUE(dialog->ResultList().empty()) << "nothing chosen";
        EXPECT_EQ(box->text(), c.typed) << "the box stays";
    }

    // The type combo writes its pattern; Open on it does nothing.
    prompts.boxes.clear();
    types->setCurrentIndex(1);
    // Setting the index from code does not send the activated signal that a user's choice would,
    // so the change is reported by hand.
    dialog->OnTypeChange(true);
    const QString written = box->text();
    EXPECT_FALSE(written.isEmpty());
    // Pressed twice, since the pattern must neither be taken for a file name nor change anything
    // on a repeat.
    ById<QPushButton>(dialog.get(), IDOK)->click();
    ById<QPushButton>(dialog.get(), IDOK)->click();
    EXPECT_EQ(box->text(), written);
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(dialog->isVisible());

    // A folder opens it in the tree.
    TypeAndOpen(dialog.get(), "sub");
    EXPECT_EQ(dialog->CurrentFolder(), folder + "/sub");
    EXPECT_EQ(box->text(), "");
}

TEST_F(VisualOpen, TextFilesAreListedWithTheirIcons) {
    auto dialog = Open();
    // Thumbnails are made in the background, and their results arrive through the event loop,
    // which qWaitFor keeps running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->Model().AllMade(); }, 20000));
    // A copy, so the iterator found in it stays valid while the filters below change the model.
    const std::vector<CImageInfo> items = dialog->Model().Items();
    const auto text = std::find_if(items.begin(), items.end(), [](const CImageInfo& i) { return i.name == "notes.txt"; });
    ASSERT_NE(text, items.end());
    EXPECT_FALSE(text->imageFlag);
    EXPECT_TRUE(text->done);
    EXPECT_FALSE(text->pending) << "its icon reached the grid";
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const CImageInfo& i) { return !i.imageFlag; }), 1)
        << "z.gi is no item";

    // Looks for the item's id in the grid's current order. The first call has no list and returns
    // the count; the second fills the ids.
    auto textShown = [&] {
        const HIIO grid = dialog->Model().Grid();
        std::vector<LONG> ids(std::size_t(q32IIOAction(grid, kIioGetOrder, 0, nullptr)));
        Q32IdList list{DWORD(ids.size()), ids.data()};
        q32IIOAction(grid, kIioGetOrder, 0, &list);
        return std::find(ids.begin(), ids.end(), text->gridItem) != ids.end();
    };
    EXPECT_TRUE(textShown());
    // Filters other than all images leave it out; its own pattern finds it.
    QComboBox* types = ById<QComboBox>(dialog.get(), kIdTypes);
    // The text file vanishes from the grid but stays in the model, so its own pattern can bring it
    // back.
    types->setCurrentIndex(1);
    dialog->OnTypeChange(true);
    EXPECT_FALSE(textShown());
    TypeAndOpen(dialog.get(), "*.txt");
    EXPECT_EQ(dialog->Model().ShownCount(), 1);
    EXPECT_TRUE(textShown());
    TypeAndOpen(dialog.get(), "*");
    EXPECT_EQ(dialog->Model().ShownCount(), int(items.size()));
}

TEST_F(VisualOpen, TheModelessFormDeliversEachFileAndKeepsItsSettings) {
    struct Delivery {
        std::string path;
        int readOnly, value;
    };
    // Static, because the callback is a plain function pointer and its lambda can capture nothing.
    // For the same reason it is cleared before use: it would survive a repeated run.
    static std::vector<Delivery> delivered;
    delivered.clear();
    QWidget owner;
    // The 77 is the caller's own value, handed back unchanged with each file.
    const HWND window = qCreateVisaulOpen(
        qlm::HwndFromWidget(&owner),
        [](const char* path, int readOnly, int value) { delivered.push_back({path, readOnly, value}); },
        77, "Pick", folder.c_str(), kVoMultiSelect | kVoReadOnly, nullptr, 0, 0, kKey, 0);
    ASSERT_NE(window, nullptr);
    QWidget* dialog = qlm::WidgetFromHwnd(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Pick");
    EXPECT_NE(ById<QWidget>(dialog, kIdRefresh), nullptr);
    EXPECT_NE(ById<QWidget>(dialog, kIdKeepOpening), nullptr);
    ById<QCheckBox>(dialog, kIdReadOnly)->setChecked(true);
    TypeAndOpen(dialog, "\"d.jpg\" \"c.png\"");
    ASSERT_EQ(delivered.size(), 2u);
    // One call for each file, in the order typed.
    EXPECT_EQ(delivered[0].path, folder + "/d.jpg");
    EXPECT_EQ(delivered[1].path, folder + "/c.png");
    EXPECT_EQ(delivered[0].readOnly, 1);
    EXPECT_EQ(delivered[1].value, 77);
    // Opening hides the window but does not destroy it, so the handle can be shown again below.
    EXPECT_FALSE(dialog->isVisible());

    EXPECT_EQ(qShowVisaulOpen(window, 1), 1);
    EXPECT_TRUE(dialog->isVisible());
    ById<QPushButton>(dialog, IDCANCEL)->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(qSetCacheSize(window, 4096), 1);
    EXPECT_EQ(qShowVisaulOpen(window, 1), 1);
    // The dialog pointer is not used after this. The settings are read from the registry only once
    // the window is gone.
    EXPECT_EQ(qDestryVisaulOpen(window), 1);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, &key), ERROR_SUCCESS);
    std::string recent;
    EXPECT_TRUE(qlm::RegReadString(key, "ROpen1", &recent));
    EXPECT_EQ(recent, folder);
    // Starts at a value other than the expected 0, so the read has to have replaced it.
    DWORD layout = 9;
    EXPECT_TRUE(qlm::RegReadDword(key, "LayoutType", &layout));
    EXPECT_EQ(layout, 0u);
    RegCloseKey(key);
}

TEST_F(VisualOpen, AModelessOpenOfATypedPathTakesTheTreeToItsFolder) {
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(folder + "/sub/s.png"), "PNG"));
    auto dialog = Open(kTemplateModeless);
    QTreeWidget* tree = dialog->Tree()->Tree();
    ASSERT_EQ(tree->currentItem()->text(0), "images");
    // A full path outside the current folder: the tree has to follow it, and the list has to
    // follow the tree.
    TypeAndOpen(dialog.get(), QString::fromStdString(folder + "/sub/s.png"));
    EXPECT_EQ(dialog->CurrentFolder(), folder + "/sub");
    EXPECT_EQ(tree->currentItem()->text(0), "sub");
    EXPECT_EQ(dialog->Model().Folder(), folder + "/sub") << "the tree lists the folder";
}

TEST_F(VisualOpen, TheTreeListsAfterTheKeysRestAndFallsBackToTheRoot) {
    // Folders f10 to f21; two digits throughout, so that order by name is also order by number.
    for (int i = 0; i < 12; ++i) fs::create_directories(folder + "/sub/f" + std::to_string(10 + i));
    auto dialog = Open();
    dialog->Tree()->GoToPath(folder + "/sub/f10");
    ASSERT_EQ(dialog->CurrentFolder(), folder + "/sub/f10");
    std::vector<std::string> listed;
    // Kept and called from the wrapper, so the folder is still listed while its name is noted.
    auto original = dialog->Tree()->onListFolder;
    dialog->Tree()->onListFolder = [&](const std::string& f) {
        listed.push_back(f);
        original(f);
    };
    QTreeWidget* tree = dialog->Tree()->Tree();
    tree->setFocus();
    // The view lays its items out before keys move through them.
    QApplication::processEvents();
    // Ten steps down from f10 lead to f20. The folders passed on the way must not be listed, only
    // the one where the keys come to rest.
    for (int i = 0; i < 10; ++i) QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_TRUE(listed.empty()) << "nothing while the keys move";
    EXPECT_TRUE(dialog->Tree()->KeyTimer().isActive());
    EXPECT_EQ(dialog->Tree()->KeyTimer().interval(), 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listed.empty(); }, 5000));
    // Compares the whole list, so an extra listing would fail too.
    EXPECT_EQ(listed, std::vector<std::string>{folder + "/sub/f20"});

    QWidget* up = ById<QWidget>(dialog.get(), kIdUp);
    EXPECT_TRUE(up->isEnabled());
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_FALSE(up->isEnabled()) << "Desktop has no parent";
    EXPECT_EQ(dialog->CurrentFolder(), ShellNamespace().DesktopPath());

    // A folder without sub-folders has no expander.
    dialog->Tree()->GoToPath(folder + "/sub/f12");
    EXPECT_EQ(tree->currentItem()->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
}

// The tree is fed by a fake namespace with one folder that refuses to be read, as a drive without
// a medium might.
TEST_F(VisualOpen, AFolderThatCannotBeListedSendsTheSelectionToTheRoot) {
    struct Refusing final : IShellNamespace {
        std::string desktop, refused;
        std::string DesktopPath() override { return desktop; }
        std::string RootName() override { return "Desktop"; }
        std::vector<std::string> RootChildren() override { return {desktop + "/sub", refused}; }
        bool SubFolders(const std::string& f, std::vector<std::string>* children) override {
            children->clear();
            return f != refused;
        }
        // The part after the last slash. Without a slash rfind gives npos, and adding 1 wraps to
        // 0, so the whole string is returned.
        std::string DisplayName(const std::string& f) override { return f.substr(f.rfind('/') + 1); }
        QIcon Icon(const std::string&) override { return {}; }
    } shell;
    shell.desktop = folder;
    shell.refused = env.WorkDir() + "/nomedium";
    // The folder does exist on disk, so the refusal comes from the fake alone.
    fs::create_directories(shell.refused);
    // Set before the dialog is opened, so the tree is built from it.
    SetShellNamespace(&shell);
    auto dialog = Open();
    QTreeWidget* tree = dialog->Tree()->Tree();
    QTreeWidgetItem* root = tree->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 2);
    tree->setCurrentItem(root->child(1));
    EXPECT_EQ(tree->currentItem(), root);
    EXPECT_EQ(dialog->CurrentFolder(), folder);
    // The dialog goes first, while the fake it was built with is still in force; the fake itself
    // is a local variable.
    dialog.reset();
    SetShellNamespace(nullptr);
}

TEST_F(VisualOpen, TheDetailsListSortsAndKeepsSingleSelection) {
    auto dialog = Open();
    dialog->OnViewCommand(kCmdList);
    CImageListView* list = dialog->List();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->topLevelItemCount(), 6);
    auto names = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(0).toStdString());
        return out;
    };
    EXPECT_EQ(names().front(), "a b.png");
    // A point ten pixels into column 2, the size column, in the coordinates of the header's
    // viewport, which receives the click.
    const QPoint sizeHeader(list->header()->sectionViewportPosition(2) + 10, 5);
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {}, sizeHeader);
    EXPECT_EQ(dialog->Settings().sortKey, kCmdBySize);
    EXPECT_EQ(dialog->Settings().order, kCmdAscending);
    const std::vector<std::string> ascending = names();
    EXPECT_EQ(ascending.back(), "big.png");
    // A second click on the same column keeps the key and turns the order round.
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {}, sizeHeader);
    EXPECT_EQ(dialog->Settings().order, kCmdDescending);
    EXPECT_EQ(names().front(), "big.png");

    list->setCurrentItem(list->topLevelItem(1));
    list->setFocus();
    // Ctrl+A would select each row in a list that allows several; here the one selected row must
    // remain.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(ById<QLineEdit>(dialog.get(), kIdFileName)->text().toStdString(), names()[1]);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == "c.png") {
            // The file is far smaller than 1024 bytes, yet it shows as 1KB and not as 0.
            EXPECT_EQ(list->topLevelItem(i)->text(2), "1KB");
        }
}

TEST_F(VisualOpen, APassThatEndsJustBeforeANewListingDoesNotSortIt) {
    auto dialog = Open();
    // The pass over the first listing ends; its end waits in the event queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (dialog->Worker().Busy() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // The loop above only yields and runs no events. The worker is therefore finished, but the
    // model has not heard of it, which the next check confirms.
    ASSERT_FALSE(dialog->Worker().Busy());
    ASSERT_FALSE(dialog->Model().AllMade());
    // In the details view the new listing starts no pass of its own.
    dialog->OnViewCommand(kCmdList);
    dialog->ListFolder(folder + "/sub");
    // Delivering the waiting event must leave this number unchanged; it belongs to the earlier
    // listing.
    const unsigned generation = dialog->Model().Generation();
    QApplication::processEvents();
    EXPECT_EQ(dialog->Model().Generation(), generation) << "the stale end sorts nothing";
    EXPECT_FALSE(dialog->Model().AllMade());
}

TEST_F(VisualOpen, ASortDuringAPassTakesEffectAtItsEnd) {
    const std::string many = env.WorkDir() + "/many";
    fs::create_directories(many);
    // Names run against sizes: the first name is the largest file.
    for (int i = 0; i < 150; ++i) {
        // Widths fall from 160 to 11 as the names rise, and a BMP grows with its width. Order by
        // name is thus the reverse of order by size.
        QImage image(10 + (150 - i), 10, QImage::Format_RGB32);
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, 0, qRgb(x * 37 % 256, x * 11 % 256, i));
        ASSERT_TRUE(image.save(QString::fromStdString(many) + QString("/p%1.bmp").arg(i, 3, 10, QChar('0')), "BMP"));
    }
    auto dialog = Open();
    // The pass over the first folder has to end here, so that the busy worker below belongs to the
    // new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->Model().AllMade(); }, 20000));
    dialog->ListFolder(many);
    ASSERT_TRUE(dialog->Worker().Busy());
    // Requested while the worker is busy, so the order must stay by name until the pass has ended.
    dialog->OnViewCommand(kCmdBySize);
    EXPECT_EQ(dialog->Model().Item(0).name, "p000.bmp") << "not while the pass runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->Model().AllMade(); }, 20000));
    const std::vector<CImageInfo> items = dialog->Model().Items();
    // Less or equal, because BMP rows are padded to multiples of four bytes and two neighbouring
    // widths can give the same size.
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_LE(items[i - 1].size, items[i].size) << "sorted by size at the end";
    EXPECT_NE(items.front().name, "p000.bmp");
}

} // namespace
