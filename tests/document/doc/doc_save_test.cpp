// Save, Save As, the export of the optimised image and the save into a
// favourites folder: which documents become pages, the page-name rules and
// what a failed save tells the user.
#include "afx_ids.h"
#include "cmd_target.h"
#include "command_ids.h"
#include "doc_command_host.h"
#include "files.h"
#include "launch_mode.h"
#include "rollover_state.h"
#include "ui_settings.h"

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qlm::test::ReadFileBytes;
using qlm::test::WriteFileBytes;

// Plays the user in the dialogs a save can open. A test fills in the answers before the call and
// reads the counters and proposals after it, which shows both what was asked and how often. A
// dialog with no answer prepared is cancelled.
class SaveDocHost : public qlm::test::CommandDocHost {
public:
    HWND mainWindow = nullptr;
    // Answers of the HTML save dialog in order; none left (or nullopt) cancels.
    std::deque<std::optional<std::string>> pageAnswers;
    // Recorded before the answer is looked at, so cancelled dialogs count as well.
    std::vector<std::string> pageProposals;
    // The name the table-name dialog gives; nullopt cancels.
    std::optional<std::string> tableName;
    int tableNameRuns = 0;
    int favoritesCount = 0;
    std::string favoriteFolder;

    HWND MainWindow() override { return mainWindow; }
    // `fileName` carries the proposal in and the answer out; on cancel it keeps the proposal.
    BOOL RunHtmlSaveDialog(CQSlicerDoc&, std::string* fileName) override {
        pageProposals.push_back(*fileName);
        if (pageAnswers.empty()) return FALSE;
        const std::optional<std::string> answer = pageAnswers.front();
        // A nullopt uses up its turn too, so {nullopt, "a.htm"} cancels the first dialog and
        // answers the second.
        pageAnswers.pop_front();
        if (!answer) return FALSE;
        *fileName = *answer;
        return TRUE;
    }
    // The name is handed over by setting it on the document; the return value only tells whether
    // there was one.
    BOOL RunTableNameDialog(CQSlicerDoc& doc) override {
        ++tableNameRuns;
        if (!tableName) return FALSE;
        doc.SetPathName(*tableName);
        return TRUE;
    }
    int FavoritesBoxCount() override { return favoritesCount; }
    // An empty folder name stands for no selection.
    BOOL GetSelectedFavoriteFolder(std::string* folder) override {
        *folder = favoriteFolder;
        return !favoriteFolder.empty();
    }
};

// Saving reads and changes state that outlives a document. The event flags, remembered folders 5
// and 19 and the current directory are copied before each test and put back after it; the launch
// mode is simply set to plain on both sides.
class DocSave : public qlm::test::DocCommandTest {
protected:
    void SetUp() override {
        DocCommandTest::SetUp();
        LaunchMode = kLaunchPlain;
        for (int event = 0; event < kRolloverEventCount; ++event) {
            m_events[std::size_t(event)] = qlm::RolloverEventEnabled(event);
            // An enabled event with an image or sound can turn a plain picture into a page, so all
            // of them start switched off.
            qlm::SetRolloverEventEnabled(event, 0);
        }
        // Folder 5 is where the image save dialog starts, folder 19 the one remembered for pages.
        m_folders = {*LastFolder(5), *LastFolder(19)};
        m_cwd = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(m_cwd);
        *LastFolder(5) = m_folders[0];
        *LastFolder(19) = m_folders[1];
        for (int event = 0; event < kRolloverEventCount; ++event)
            qlm::SetRolloverEventEnabled(event, m_events[std::size_t(event)]);
        LaunchMode = kLaunchPlain;
        DocCommandTest::TearDown();
    }

    std::string Work(const std::string& name) const { return env.WorkDir() + "/" + name; }

    // Opens a fresh JPEG "photo.jpg" whose one cell is written in `format`.
    std::string OpenJpeg(CQSlicerDoc& doc, int format, int width = 40, int height = 30) {
        const std::string path = Work("photo.jpg");
        QImage image(width, height, QImage::Format_RGB888);
        image.fill(QColor(200, 60, 20));
        EXPECT_TRUE(image.save(QString::fromStdString(path), "JPEG"));
        EXPECT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(doc.GetCellCount(), 1);
        // With 0 the cell is written as JPEG, with 1 as GIF, and the extension of the saved file
        // follows.
        doc.GetCell(0)->Opti().format = format;
        return path;
    }
    // The bytes of the cell's optimised file as the document writes it.
    std::string OutputBytes(CQSlicerDoc& doc, int cell = 0) {
        std::string file;
        int written = 0;
        // The expected bytes come from the cell itself, so the tests need no stored sample files.
        EXPECT_TRUE(doc.GetCell(cell)->GetOutputImageFile(&file, &written));
        return ReadFileBytes(file);
    }
    // Whether a box showed the text of that string id.
    bool Shown(UINT id) const {
        const char* text = qlm::LoadOwnString(id);
        // A partial match is enough, because a box may add a file name to the text. Boxes pile up
        // until a test clears them, so an earlier box can match as well.
        for (const qlm::MessageBoxCall& box : prompts.boxes)
            if (text && box.text.find(text) != std::string::npos) return true;
        return false;
    }

    SaveDocHost saveHost;
    // Declared after saveHost so that the host is uninstalled before it is destroyed.
    ScopedDocHost installedSave{&saveHost};

private:
    std::array<int, kRolloverEventCount> m_events{};
    std::array<std::string, 2> m_folders;
    fs::path m_cwd;
};

TEST_F(DocSave, PlainJpegIsSavedOverTheOpenedFileAndGifBesideIt) {
    {
        // The block ends this document before the second half writes photo.jpg anew and opens it.
        CQSlicerDoc doc;
        const std::string path = OpenJpeg(doc, 0);
        const std::string before = ReadFileBytes(path);
        ASSERT_FALSE(doc.NeedsPage());
        prompts.boxAnswers = {IDYES};
        ASSERT_TRUE(doc.DoFileSave());
        EXPECT_EQ(ReadFileBytes(path), OutputBytes(doc));
        // The file now holds the optimised output, not the bytes it was opened with.
        EXPECT_NE(ReadFileBytes(path), before);
        EXPECT_FALSE(doc.IsModified());
        EXPECT_EQ(doc.GetPathName(), path);
        EXPECT_TRUE(saveHost.pageProposals.empty());
        EXPECT_TRUE(prompts.fileRequests.empty());
        ASSERT_EQ(prompts.boxes.size(), 1u); // the original is replaced only after Yes
        prompts.boxes.clear();
    }
    CQSlicerDoc doc;
    // As a GIF the output goes to photo.gif, so the opened file is not touched and there is
    // nothing to ask.
    const std::string path = OpenJpeg(doc, 1);
    const std::string jpeg = ReadFileBytes(path);
    ASSERT_TRUE(doc.DoFileSave());
    const std::string gif = ReadFileBytes(Work("photo.gif"));
    // Both GIF signatures, GIF87a and GIF89a, begin with these four characters.
    EXPECT_EQ(gif.substr(0, 4), "GIF8");
    EXPECT_EQ(gif, OutputBytes(doc));
    EXPECT_EQ(ReadFileBytes(path), jpeg);
    EXPECT_TRUE(prompts.boxes.empty());
}

// Save asks before it writes over the file the image was read from (also
// through a link to it); No leaves the file and the document as they were.
TEST_F(DocSave, SaveOverTheSourceFileAsksFirst) {
    struct Case {
        const char* opened; // "link.jpg" is a link to "photo.jpg"
        int format;
        bool asks;
    } const cases[] = {
        {"photo.jpg", 0, true},
        {"link.jpg", 0, true},
        {"photo.jpg", 1, false}, // "photo.gif" beside it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opened) + " " + std::to_string(c.format));
        // An empty folder for each case keeps a link or a photo.gif from an earlier one out of the
        // result.
        fs::remove_all(env.WorkDir());
        fs::create_directories(env.WorkDir());
        prompts.boxes.clear();
        CQSlicerDoc doc;
        const std::string photo = OpenJpeg(doc, c.format);
        const std::string opened = Work(c.opened);
        // OpenJpeg has just written and opened photo.jpg. For the link the document is opened a
        // second time under the other name, and the format has to be set again after that.
        if (opened != photo) {
            fs::create_symlink(photo, opened);
            ASSERT_TRUE(doc.OnOpenDocument(opened));
            doc.GetCell(0)->Opti().format = c.format;
        }
        const std::string before = ReadFileBytes(photo);

        // The No is queued for the GIF case too; there the save must succeed without using it.
        prompts.boxAnswers = {IDNO};
        EXPECT_EQ(doc.DoFileSave(), c.asks ? FALSE : TRUE);
        if (!c.asks) {
            EXPECT_TRUE(prompts.boxes.empty()) << prompts.boxes[0].text;
            EXPECT_TRUE(fs::is_regular_file(Work("photo.gif")));
            continue;
        }
        ASSERT_EQ(prompts.boxes.size(), 1u);
        // The question names the path that was opened, so for the link it shows link.jpg and not
        // photo.jpg.
        EXPECT_EQ(prompts.boxes[0].text, opened + " 已经存在，您确实希望替换它吗 ?");
        EXPECT_EQ(ReadFileBytes(photo), before);
        // After No the link must still be a link, not a regular file put in its place.
        EXPECT_TRUE(fs::is_symlink(opened) || opened == photo);
        EXPECT_TRUE(doc.IsModified());

        prompts.boxAnswers = {IDYES};
        EXPECT_TRUE(doc.DoFileSave());
        // Read through the opened name, which holds whether the link was followed or replaced.
        EXPECT_EQ(ReadFileBytes(opened), OutputBytes(doc));
        EXPECT_FALSE(doc.IsModified());
    }
}

TEST_F(DocSave, AfterOneLineSaveAsksOnceForThePageThenWritesItAgain) {
    CQSlicerDoc doc;
    OpenJpeg(doc, 1);
    // The line cuts the picture into two cells, and one image file can't hold those, so a page is
    // needed.
    AddLine(doc, 20, TRUE);
    ASSERT_TRUE(doc.NeedsPage());
    const std::string page = Work("site.htm");
    saveHost.pageAnswers = {page};
    ASSERT_TRUE(doc.DoFileSave());
    // The proposal is the image's own name with the extension changed to .htm.
    ASSERT_EQ(saveHost.pageProposals, std::vector<std::string>{Work("photo.htm")});
    EXPECT_TRUE(doc.IsPageSaved());
    EXPECT_EQ(doc.GetPathName(), page);
    // Saving a page moves the remembered page folder to the folder chosen for it.
    EXPECT_EQ(*LastFolder(19), env.WorkDir());
    ASSERT_TRUE(fs::is_regular_file(page));
    EXPECT_FALSE(doc.IsModified());

    // With the page gone, its return proves that the second save really wrote it and did not just
    // clear the modified flag.
    fs::remove(page);
    doc.SetModifiedFlag(TRUE);
    ASSERT_TRUE(doc.DoFileSave());
    // Still the one proposal from the first save: a document already saved as a page reuses its
    // name.
    EXPECT_EQ(saveHost.pageProposals.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(page));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(DocSave, RepeatedSaveThatCannotWriteReportsAndFails) {
    // The page's folder gone, and the page's name taken by a folder.
    const std::vector<std::function<void(const std::string&)>> breaks = {
        [](const std::string& page) { fs::remove_all(fs::path(page).parent_path()); },
        [](const std::string& page) {
            fs::remove(page);
            fs::create_directory(page);
            // The file inside keeps the folder from being removed as an empty one.
            WriteFileBytes(page + "/keep", "x");
        },
    };
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        SCOPED_TRACE(i);
        CQSlicerDoc doc;
        OpenJpeg(doc, 1);
        AddLine(doc, 20, TRUE);
        // The page gets a folder of its own, so deleting it leaves photo.jpg and the work folder
        // alone.
        fs::create_directories(Work("site"));
        const std::string page = Work("site/page.htm");
        saveHost.pageAnswers = {page};
        // The first save has to succeed, because only then does the next one write without asking
        // for a name.
        ASSERT_TRUE(doc.DoFileSave());
        breaks[i](page);
        doc.SetModifiedFlag(TRUE);
        prompts.boxes.clear();
        EXPECT_FALSE(doc.DoFileSave());
        ASSERT_EQ(prompts.boxes.size(), 1u);
        // The system's cause goes with the message.
        const int cause = i == 0 ? ENOENT : EISDIR;
        // strerror gives the expected text, so the check does not depend on the system's wording.
        EXPECT_NE(prompts.boxes[0].errorInfo.find(std::strerror(cause)), std::string::npos)
            << prompts.boxes[0].errorInfo;
        // A failed save must leave the document modified, or the changes would look saved.
        EXPECT_TRUE(doc.IsModified());
        fs::remove_all(Work("site"));
    }
}

TEST_F(DocSave, PageNameExtensionRules) {
    // An extension other than .htm or .html, in whatever case, gets ".htm" added after it; a name
    // with no extension is kept as typed. The dot in "in.dir" belongs to the folder, so "page"
    // counts as having none.
    const struct {
        std::string typed, want;
    } cases[] = {
        {"plain", "plain"},
        {"notes.txt", "notes.txt.htm"},
        {"PAGE.HTML", "PAGE.HTML"},
        {"page.Htm", "page.Htm"},
        {"in.dir/page", "in.dir/page"},
    };
    CQSlicerDoc doc;
    OpenJpeg(doc, 0);
    for (const auto& c : cases) {
        saveHost.pageAnswers = {Work(c.typed)};
        std::string out;
        ASSERT_TRUE(doc.AskHtmlFileName("", &out)) << c.typed;
        EXPECT_EQ(out, Work(c.want)) << c.typed;
    }
    EXPECT_TRUE(prompts.boxes.empty());
    // The document already has a name from the opened file, so the table-name dialog is not
    // needed.
    EXPECT_EQ(saveHost.tableNameRuns, 0);
}

// The limit applies to the name without its last extension and counts characters, not bytes. 101
// letters plus ".htm" are refused, while 100 characters of three bytes each, 300 bytes in all,
// pass.
TEST_F(DocSave, PageNameOverOneHundredCharactersIsAskedAgain) {
    CQSlicerDoc doc;
    OpenJpeg(doc, 0);
    std::string wide; // 100 characters of three bytes each
    for (int i = 0; i < 100; ++i) wide += "页";
    const std::string longName = Work(std::string(101, 'a') + ".htm");
    // ".htm" is added before the length is checked.
    const std::string fits = Work(std::string(96, 'a') + ".txt");
    // The first two names have 101 characters before the extension and bring up one box each; the
    // third ends the loop.
    saveHost.pageAnswers = {longName, Work(wide + "x.html"), fits};
    std::string out;
    ASSERT_TRUE(doc.AskHtmlFileName("", &out));
    EXPECT_EQ(out, Work(std::string(96, 'a') + ".txt.htm"));
    ASSERT_EQ(saveHost.pageProposals.size(), 3u);
    EXPECT_EQ(saveHost.pageProposals[1], longName); // asked again with what was typed
    EXPECT_EQ(prompts.boxes.size(), 2u);
    EXPECT_TRUE(Shown(61238));

    prompts.boxes.clear();
    // Exactly 100 characters before the extension, the largest length accepted.
    saveHost.pageAnswers = {Work(wide + ".htm")};
    ASSERT_TRUE(doc.AskHtmlFileName("", &out));
    EXPECT_EQ(out, Work(wide + ".htm"));
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(DocSave, UntitledTableAsksForItsNameBeforeThePage) {
    CQSlicerDoc doc;
    saveHost.newTable = NewTableValues{64, 48, 1, 1};
    doc.OnNewTable();
    ASSERT_TRUE(doc.NeedsPage());
    // No table name is prepared, so that dialog cancels the save before the page dialog is
    // reached.
    EXPECT_FALSE(doc.DoSave(nullptr));
    EXPECT_EQ(saveHost.tableNameRuns, 1);
    EXPECT_TRUE(saveHost.pageProposals.empty());

    saveHost.tableName = "shop";
    saveHost.pageAnswers = {Work("shop.htm")};
    ASSERT_TRUE(doc.DoSave(nullptr));
    // The count runs on from the cancelled attempt: the document was still untitled and had to be
    // asked about again.
    EXPECT_EQ(saveHost.tableNameRuns, 2);
    EXPECT_EQ(doc.GetTitle(), "shop");
    EXPECT_TRUE(doc.IsPageSaved());
    EXPECT_TRUE(fs::is_regular_file(Work("shop.htm")));
}

TEST_F(DocSave, NeedsPageCases) {
    using Change = std::function<void(CQSlicerDoc&)>;
    // Builds the change for one event. With the cell's own target flag cleared, the entry's own
    // image is what counts.
    const auto ownImage = [](int event) {
        return [event](CQSlicerDoc& doc) {
            qlm::SetRolloverEventEnabled(event, 1);
            CRolloverState& entry = doc.GetCell(0)->Java().Entry(event);
            entry.SetTargetFlag(0, 0); // the cell's own image is its rollover
            entry.SetOwnImage(std::make_unique<CCellImageSource>());
        };
    };
    // Each change is made to a freshly opened picture with one cell, which by itself needs no
    // page, so the result comes from that change alone.
    const struct {
        const char* name;
        Change change;
        bool want;
    } cases[] = {
        {"plain", [](CQSlicerDoc&) {}, false},
        {"two cells", [this](CQSlicerDoc& doc) { AddLine(doc, 20, TRUE); }, true},
        {"map area", [](CQSlicerDoc& doc) { qlm::test::AddArea(doc, {1, 1, 9, 9}, "a.htm"); },
         true},
        {"table background", [](CQSlicerDoc& doc) { doc.TableBackground().m_enabled = 1; }, true},
        {"no image cell", [](CQSlicerDoc& doc) { doc.GetCell(0)->SetKind(kCellNoImage); }, true},
        {"cell background",
         [](CQSlicerDoc& doc) {
             auto source = std::make_unique<CCellImageSource>();
             // The enabled mark decides, not the presence of a source: the "background off" case
             // sets a source without it and needs no page.
             source->m_enabled = 1;
             doc.GetCell(0)->SetBackgroundSource(std::move(source));
         },
         true},
        {"background off",
         [](CQSlicerDoc& doc) {
             doc.GetCell(0)->SetBackgroundSource(std::make_unique<CCellImageSource>());
         },
         false},
        {"rollover image", ownImage(2), true},
        {"rollover target image, one cell's scope",
         [](CQSlicerDoc& doc) {
             qlm::SetRolloverEventEnabled(3, 1);
             // A target image counts only in this scope. The next case builds the same entry with
             // the scope covering all cells and expects no page.
             doc.SetMultiCellRollover(FALSE);
             CRolloverState& entry = doc.GetCell(0)->Java().Entry(3);
             entry.SetTargetFlag(0, 1);
             ASSERT_TRUE(entry.SetTargetImage(0, std::make_unique<CCellImageSource>()));
         },
         true},
        {"rollover target image, all cells' scope",
         [](CQSlicerDoc& doc) {
             qlm::SetRolloverEventEnabled(3, 1);
             doc.SetMultiCellRollover(TRUE);
             CRolloverState& entry = doc.GetCell(0)->Java().Entry(3);
             entry.SetTargetFlag(0, 1);
             ASSERT_TRUE(entry.SetTargetImage(0, std::make_unique<CCellImageSource>()));
         },
         false},
        {"rollover image, event off",
         [](CQSlicerDoc& doc) {
             // Event 1 stays off here, so the same kind of image as in "rollover image" is passed
             // over.
             CRolloverState& entry = doc.GetCell(0)->Java().Entry(1);
             entry.SetTargetFlag(0, 0);
             entry.SetOwnImage(std::make_unique<CCellImageSource>());
         },
         false},
        {"rollover sound",
         [](CQSlicerDoc& doc) {
             qlm::SetRolloverEventEnabled(0, 1);
             CRolloverState& entry = doc.GetCell(0)->Java().Entry(0);
             ASSERT_TRUE(entry.SetSoundPath("/tmp/click.wav"));
             // A sound is given both its path and its flag.
             entry.m_soundFlag = 1;
         },
         true},
        {"saved as page", [](CQSlicerDoc& doc) { doc.SetPageSaved(true); }, true},
        {"saved to favourites", [](CQSlicerDoc& doc) { doc.SetFavoritesSaved(true); }, true},
        {"automatic batch",
         [this](CQSlicerDoc& doc) {
             AddLine(doc, 20, TRUE);
             // The two cells would ask for a page, but the batch mode overrules them.
             LaunchMode = kLaunchAutoBatch;
         },
         false},
    };
    for (const auto& c : cases) {
        CQSlicerDoc doc;
        OpenJpeg(doc, 0);
        c.change(doc);
        EXPECT_EQ(doc.NeedsPage() != 0, c.want) << c.name;
        // Launch mode and event flags are shared by the whole process, so a case that changed them
        // would otherwise affect the next.
        LaunchMode = kLaunchPlain;
        for (int event = 0; event < kRolloverEventCount; ++event)
            qlm::SetRolloverEventEnabled(event, 0);
    }
}

TEST_F(DocSave, SaveAsOfThePlainImageAsksForTheFileAndTakesItsName) {
    CQSlicerDoc doc;
    OpenJpeg(doc, 1);
    fs::create_directories(Work("out"));
    *LastFolder(5) = Work("out");
    // A null name makes DoSave ask for one, and with no file answer queued the dialog is
    // cancelled.
    EXPECT_FALSE(doc.DoSave(nullptr)); // cancelled
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    // The proposal leaves the extension off; the dialog gets it separately, here GIF from the
    // cell's format.
    EXPECT_EQ(prompts.fileRequests[0].initialName, "photo");
    EXPECT_EQ(prompts.fileRequests[0].initialFolder, Work("out"));
    EXPECT_EQ(prompts.fileRequests[0].defaultExtension, "GIF");

    // The typed .jpg does not match the GIF format, so the file becomes shot.gif and the document
    // takes that name too.
    prompts.fileAnswers = {Work("out/shot.jpg")};
    ASSERT_TRUE(doc.DoSave(nullptr));
    // The extension follows the format written.
    EXPECT_EQ(ReadFileBytes(Work("out/shot.gif")), OutputBytes(doc));
    EXPECT_EQ(doc.GetPathName(), Work("out/shot.gif"));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(DocSave, ExportIntoAMissingFolderIsRefused) {
    CQSlicerDoc doc;
    OpenJpeg(doc, 0);
    EXPECT_FALSE(doc.ExportCellImage(Work("nowhere/shot.jpg").c_str()));
    EXPECT_TRUE(Shown(20121));
    // The refusal must not create the folder on the way.
    EXPECT_FALSE(fs::exists(Work("nowhere")));
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(DocSave, SaveIntoAFavouritesFolder) {
    CQSlicerDoc doc;
    OpenJpeg(doc, 0);
    const std::string target = Work("fav/photo.jpg");

    saveHost.favoriteFolder = Work("fav");
    // This handler returns nothing, so the outcome is read from the boxes and from the disk.
    doc.OnFileSaveToFavorites(); // the folder does not exist
    EXPECT_TRUE(Shown(61230));
    EXPECT_FALSE(fs::exists(target));

    fs::create_directories(Work("fav"));
    prompts.boxes.clear();
    PreferFlags |= kPreferAskReplaceFavourite;
    doc.OnFileSaveToFavorites();
    EXPECT_EQ(ReadFileBytes(target), OutputBytes(doc));
    EXPECT_TRUE(prompts.boxes.empty()); // nothing to replace yet

    // An existing file: No keeps it, Yes replaces it.
    ASSERT_TRUE(WriteFileBytes(target, "old"));
    // One answer for each of the next two calls: the first keeps "old", the second replaces it.
    prompts.boxAnswers = {IDNO, IDYES};
    doc.OnFileSaveToFavorites();
    EXPECT_EQ(ReadFileBytes(target), "old");
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_NE(prompts.boxes[0].text.find(target), std::string::npos);
    // Set by hand so that the cleared flag below can only come from the second save.
    doc.SetModifiedFlag(TRUE);
    doc.OnFileSaveToFavorites();
    EXPECT_EQ(ReadFileBytes(target), OutputBytes(doc));
    EXPECT_FALSE(doc.IsModified());

    // Without the preference the file is replaced unasked.
    PreferFlags &= ~kPreferAskReplaceFavourite;
    ASSERT_TRUE(WriteFileBytes(target, "old"));
    prompts.boxes.clear();
    doc.OnFileSaveToFavorites();
    EXPECT_EQ(ReadFileBytes(target), OutputBytes(doc));
    EXPECT_TRUE(prompts.boxes.empty());
    // Saving a plain image there does not set this mark; the page saved further down does.
    // NeedsPage answers yes once it is set.
    EXPECT_FALSE(doc.IsFavoritesSaved());

    // A page goes there through the HTML dialog; the page folder stays.
    AddLine(doc, 20, TRUE);
    *LastFolder(19) = "/remembered";
    saveHost.pageAnswers = {Work("fav/photo.htm")};
    doc.OnFileSaveToFavorites();
    // Comparing the whole list also shows that none of the image saves above opened the page
    // dialog.
    EXPECT_EQ(saveHost.pageProposals, std::vector<std::string>{Work("fav/photo.htm")});
    EXPECT_TRUE(fs::is_regular_file(Work("fav/photo.htm")));
    EXPECT_TRUE(doc.IsFavoritesSaved());
    // An ordinary page save would have moved this folder.
    EXPECT_EQ(*LastFolder(19), "/remembered");
}

// NeedsPage answers no in this mode, yet with two cells the save still writes a page. It takes the
// image's name and folder and opens no dialog, as nobody is there to answer.
TEST_F(DocSave, AutomaticBatchWritesThePageBesideTheImage) {
    CQSlicerDoc doc;
    OpenJpeg(doc, 1);
    AddLine(doc, 20, TRUE);
    LaunchMode = kLaunchAutoBatch;
    ASSERT_TRUE(doc.DoFileSave());
    EXPECT_TRUE(fs::is_regular_file(Work("photo.htm")));
    EXPECT_FALSE(fs::exists(Work("photo.gif")));
    EXPECT_TRUE(saveHost.pageProposals.empty());
    EXPECT_TRUE(prompts.fileRequests.empty());
}

TEST_F(DocSave, CommandsAreOnWithAWindowAndAnImage) {
    CQSlicerDoc doc;
    // Saving needs both an image and a main window; the checks add them one at a time, the image
    // first.
    EXPECT_FALSE(Enabled(doc, kCmdFileSave));
    OpenJpeg(doc, 0);
    EXPECT_FALSE(Enabled(doc, kCmdFileSave)); // no main window
    qlm::test::FakeWindows windows;
    saveHost.mainWindow = windows.Create();
    EXPECT_TRUE(Enabled(doc, kCmdFileSave));
    EXPECT_TRUE(Enabled(doc, kCmdFileSaveAs));
    saveHost.favoritesCount = 2;
    // The command stays off with two entries in the favourites box and comes on with the third.
    EXPECT_FALSE(Enabled(doc, kCmdSaveToFavorites));
    saveHost.favoritesCount = 3;
    EXPECT_TRUE(Enabled(doc, kCmdSaveToFavorites));
    // The window and the favourites count are unchanged, so both commands go off because the image
    // is gone.
    doc.OnNewDocument();
    EXPECT_FALSE(Enabled(doc, kCmdFileSave));
    EXPECT_FALSE(Enabled(doc, kCmdSaveToFavorites));
    // `windows` is destroyed before `doc`, so the host must stop handing out its window before the
    // document is torn down.
    saveHost.mainWindow = nullptr;
}

} // namespace
