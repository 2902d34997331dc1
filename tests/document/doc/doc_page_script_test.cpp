/*
 * Checks the rollover and sound code of a saved page: the script block, the link around each cell,
 * the copied images and sounds, and the names by which the page refers to them. Each cell keeps an
 * entry per mouse event with target flags, images and a sound. Prepare runs the build step for all
 * cells, which settles names, copies files when a page is saved, and collects the sound lines; the
 * anchors are then written from that result, so Prepare has to come before Anchor. Preferences,
 * launch mode, offered events and the page's sound block are global, and the fixture restores or
 * clears them after each test.
 */
#include "doc_test_support.h"
#include "files.h"
#include "launch_mode.h"
#include "message.h"
#include "page_markers.h"
#include "prefer_settings.h"
#include "rollover_state.h"
#include "test_env.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

namespace {

using qlm::test::ReadFileBytes;
using qlm::test::RecordingDocHost;
using qlm::test::ScopedKeptMessages;
using qlm::test::ScopedTestEnv;
using qlm::test::WriteFileBytes;

namespace fs = std::filesystem;

// The script functions exactly as a page must carry them.
const std::string kFunctions =
    "function RestoreImage(){ //v2.0\r\n\tnCount = document.OriginImage.length;\r\n"
    "\tImgArray = document.OriginImage;\r\n\r\n"
    "\tif (document.OriginImage != null)\r\n\t\tfor (i = 0; i < (nCount - 1); i += 2)\r\n"
    "\t\t\tImgArray[i].src = ImgArray[i+1];\r\n\tdocument.OriginImage = null;\r\n}\r\n\r\n"
    "function ReplaceImage(){ //v2.0\r\n\tj = 0;\r\n\tImgArray = new Array;\r\n"
    "\toldImgArray = document.OriginImage;\r\n\r\n"
    "\tfor (i = 0; i < ReplaceImage.arguments.length; i += 2) {\r\n"
    "\t\tobj=ReplaceImage.arguments[i]\r\n"
    "\t\tImgArray[j++] = obj;\r\n\t\tif (oldImgArray == null || oldImgArray[j-1] != obj)\r\n"
    "\t\t\tImgArray[j++] = obj.src;\r\n\t\telse\r\n\t\t\tImgArray[j++] = oldImgArray[j];\r\n"
    "\t\tobj.src = ReplaceImage.arguments[i + 1];\r\n\t}\r\n"
    "\tif (document.OriginImage == null)\r\n\t\tdocument.OriginImage = ImgArray;\r\n}\r\n\r\n";
// Expected after kFunctions only when sound lines are handed to the script block. The text is
// compared byte for byte, so its tabs and CRLF line ends matter.
const std::string kSoundFunctions =
    "function AddSoundToList(name, MouseOver, MouseClick, MouseDown, MouseOut)\r\n{\r\n"
    "\tSoundList[sndCounter] = new Array(nMaxItem);\r\n"
    "\tSoundList[sndCounter][NameIndex] = name;\r\n"
    "\tSoundList[sndCounter][MouseOverState] = MouseOver;\r\n"
    "\tSoundList[sndCounter][MouseClickState] = MouseClick;\r\n"
    "\tSoundList[sndCounter][MouseDownState] = MouseDown;\r\n"
    "\tSoundList[sndCounter][MouseOutState] = MouseOut;\r\n\tsndCounter++;\r\n}\r\n\r\n"
    "function PlaySound(name, state)\r\n{\r\n\tfor (i = 0; i < sndCounter; i++)\r\n\t{\r\n"
    "\t\tif (name == SoundList[i][NameIndex])\r\n\t\t{\r\n"
    "\t\t\tif (navigator.appName == 'Netscape')\r\n\t\t\t{\r\n"
    "\t\t\t\tif (SoundList[i][state] != \"\")\r\n\t\t\t\t\tdocument.NSSound.play();\r\n"
    "\t\t\t\telse\r\n\t\t\t\t\tdocument.NSSound.stop();\r\n\t\t\t}\r\n\t\t\telse\r\n\t\t\t{\r\n"
    "\t\t\t\tdocument.all.JSSound.src = SoundList[i][state];\r\n"
    "\t\t\t\tdocument.all.JSSound.loop = 1;\r\n"
    "\t\t\t\tdocument.all.JSSound.autostart = true;\r\n\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n\r\n";

// A 300 x 100 document "KEY.png" cut into one row of three 100 x 100 cells
// (size texts 1x1, 1x2, 1x3), the page "page.htm" in a folder of its own,
// images in "images", sounds in "audio", only the over event offered.
class PageScriptTest : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, so these copies are taken after
    // preferences has been constructed. The destructor body writes them back before preferences is
    // destroyed.
    PageScriptTest() : m_flags(PreferFlags), m_images(PreferWebImageFolder),
                       m_audio(PreferWebAudioFolder), m_launch(LaunchMode) {
        for (int e = 0; e < kRolloverEventCount; ++e)
            m_enabled[e] = qlm::RolloverEventEnabled(e);
    }
    ~PageScriptTest() override {
        PreferFlags = m_flags;
        PreferWebImageFolder = m_images;
        PreferWebAudioFolder = m_audio;
        LaunchMode = m_launch;
        for (int e = 0; e < kRolloverEventCount; ++e)
            qlm::SetRolloverEventEnabled(e, m_enabled[e]);
        // This block outlives the document; left in place, it would carry one test's sound tag
        // into the next.
        qlm::PageSoundBlock().clear();
    }

    void SetUp() override {
        // Changes only the bits that these tests depend on: positions by layers and snapping off,
        // subfolders for images and sounds on.
        PreferFlags = (PreferFlags & ~(kPreferLayers | kPreferSnapToImage)) |
                      kPreferImageSubfolder | kPreferAudioSubfolder;
        PreferWebImageFolder = "images";
        PreferWebAudioFolder = "audio";
        LaunchMode = kLaunchPlain;
        // The other events start disabled; a test that needs one switches it on itself, and the
        // destructor puts the former switches back.
        for (int e = 0; e < kRolloverEventCount; ++e)
            qlm::SetRolloverEventEnabled(e, e == kRolloverOver ? 1 : 0);
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests may rely
        // on having three cells.
        ASSERT_TRUE(qlm::test::MakeBlankGrid(doc, 300, 100, 1, 3, kWorkModeJavaScript));
        // The file name supplies the KEY that the sound lines, the audio markers and the names of
        // the cell images are built from.
        doc.SetPathName(env.WorkDir() + "/KEY.png");
        doc.SetMultiCellRollover(FALSE);
        doc.ResetRolloverTargets(TRUE);
        for (int i = 0; i < 3; ++i)
            doc.GetCell(i)->Opti().format = 1; // GIF
        pageFolder = env.WorkDir() + "/site";
        // Only the page folder is created. The folders for images and sounds are left out on
        // purpose, so that a test can tell from their absence that nothing was copied.
        fs::create_directories(pageFolder);
        pagePath = pageFolder + "/page.htm";
    }

    // Returns the entry itself, not a copy, so flags and sounds set through it take effect in the
    // document at once.
    CRolloverState& Entry(int cell, int event = kRolloverOver) {
        return doc.GetCell(cell)->Java().Entry(event);
    }
    // Creates the folders on the way, so files of the same name can be placed side by side, such
    // as one/r.png and two/r.png. Each picture has the same size and colour.
    std::string WritePng(const std::string& relative) {
        const std::string path = env.WorkDir() + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(0xFF3060A0u);
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }
    std::string WriteFile(const std::string& relative) {
        const std::string path = env.WorkDir() + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        // The content includes the relative path, so two sounds of the same name differ in their
        // bytes and a copy can be matched to its source.
        EXPECT_TRUE(WriteFileBytes(path, "RIFF" + relative));
        return path;
    }
    // A rollover image of `file` for target t of cell c's over entry.
    void SetRolloverImage(int cell, int target, const std::string& file) {
        auto source = std::make_unique<CCellImageSource>();
        ASSERT_TRUE(source->LoadFile(file.c_str()));
        source->SetTargetSize(100, 100);
        source->GetSettings()->format = 1;
        // The entry needs both the flag, which says that the target is swapped, and the image to
        // show there. The entry takes ownership of the source.
        Entry(cell).SetTargetFlag(target, 1);
        ASSERT_TRUE(Entry(cell).SetTargetImage(target, std::move(source)));
    }
    // All-cells scope: cell t's own piece for the over event.
    void SetOwnImage(int cell) {
        auto source = std::make_unique<CCellImageSource>();
        // MakeCellImage returns a raw pointer, which the unique_ptr takes over at once. The
        // settings are checked only after the image is set and before the format is written
        // through them.
        source->SetImage(std::unique_ptr<CQAikImage>(doc.MakeCellImage(cell)), nullptr, nullptr);
        source->SetTargetSize(100, 100);
        ASSERT_NE(source->GetSettings(), nullptr);
        source->GetSettings()->format = 1;
        Entry(cell).SetOwnImage(std::move(source));
    }
    // Runs the rollover part of a build for every cell; the sound lines.
    std::string Prepare(int kind, BOOL* rollover) {
        // One string collects the lines of all cells in cell order. EXPECT lets the remaining
        // cells run after a failure. The caller sets rollover to TRUE beforehand; it comes back
        // FALSE if the page needs no rollover code.
        std::string lines;
        for (int i = 0; i < doc.GetCellCount(); ++i)
            EXPECT_TRUE(doc.PrepareRolloverOutput(i, kind, pagePath.c_str(), &lines, rollover))
                << LastMessageText;
        return lines;
    }
    // Ignores the result of the build: a cell without a link or handler shows up as an empty
    // string.
    std::string Anchor(int cell, int kind) {
        std::string out;
        doc.BuildRolloverAnchor(cell, "KEY", kind, &out);
        return out;
    }

    qlm::test::ScopedDefaultPreferences preferences;
    ScopedKeptMessages messages;
    ScopedTestEnv env;
    RecordingDocHost host;
    ScopedDocHost scopedHost{&host};
    CQSlicerDoc doc;
    std::string pageFolder;
    std::string pagePath;

private:
    DWORD m_flags;
    std::string m_images;
    std::string m_audio;
    int m_launch;
    int m_enabled[kRolloverEventCount] = {};
};

TEST_F(PageScriptTest, ScriptBlockWithoutSoundsIsFramedByTheScriptMarkers) {
    // The leading x must survive, which shows that the block is appended to the string and does
    // not replace it.
    std::string out = "x";
    EXPECT_TRUE(doc.BuildScriptBlock(&out, nullptr));
    EXPECT_EQ(out, "x<! Java Start -- Quenra Lumivo Pro 3.0 -->\r\n"
                   "\r\n<SCRIPT LANGUAGE = \"JavaScript\">\r\n<!--\r\n\r\n" +
                       kFunctions +
                       "//-->\r\n</SCRIPT>\r\n<! Java End -- Quenra Lumivo Pro 3.0 -->\r\n");

    // Absolute positions and the web-page editor leave the markers out.
    for (int variant = 0; variant < 2; ++variant) {
        // Each round sets one of the two causes and switches the other off, so either must be
        // enough by itself to drop the markers.
        PreferFlags = variant == 0 ? PreferFlags | kPreferLayers : PreferFlags & ~kPreferLayers;
        LaunchMode = variant == 0 ? kLaunchPlain : kLaunchWebEditor;
        out.clear();
        doc.BuildScriptBlock(&out, nullptr);
        EXPECT_EQ(out, "\r\n<SCRIPT LANGUAGE = \"JavaScript\">\r\n<!--\r\n\r\n" + kFunctions +
                           "//-->\r\n</SCRIPT>\r\n")
            << variant;
    }
}

TEST_F(PageScriptTest, ScriptBlockWithSoundsCarriesTheSoundListBetweenItsMarkers) {
    Entry(1).SetSoundPath(WriteFile("s/ding.wav"));
    // The path alone does not make a sound active; the flag has to be set as well. The sound test
    // further down switches sounds off through the flags only.
    Entry(1).m_soundFlag = 1;
    const std::string lines = "LINE\r\n";
    std::string out;
    // With sound lines the block has the audio markers around them, but not the Java Start and
    // Java End markers of the block without sounds.
    doc.BuildScriptBlock(&out, &lines);
    EXPECT_EQ(out, "\r\n<SCRIPT LANGUAGE = \"JavaScript\">\r\n<!--\r\n\r\n" + kFunctions +
                       kSoundFunctions + "// AudioStart -- Quenra Lumivo Pro 3.0 -- Key=KEY/\r\n" +
                       lines + "// AudioEnd -- Quenra Lumivo Pro 3.0 -- Key=KEY/\r\n\r\n" +
                       "//-->\r\n</SCRIPT>\r\n");
}

TEST_F(PageScriptTest, AllCellsScopeHandlerNamesCopiesAfterStateImageAndTargetSize) {
    doc.SetMultiCellRollover(TRUE);
    const std::string state = WritePng("states/a.png");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Entry(i).SetStateImagePath(state));
        SetOwnImage(i);
    }
    // Cell 0 swaps its two neighbours but not itself. The file names join the state image's name,
    // a, with the size text of the target cell: 1x2 for cell 1 and 1x3 for cell 2.
    Entry(0).SetTargetFlag(0, 0);
    Entry(0).SetTargetFlag(1, 1);
    Entry(0).SetTargetFlag(2, 1);
    const std::string expected =
        "<A HREF=\"#\"\r\n\tONMOUSEOVER=\"ReplaceImage(document.KEY1,'images/a-1x2.gif',"
        "document.KEY2,'images/a-1x3.gif');\" \tONMOUSEOUT = \"RestoreImage(); \" >\r\n";

    // Table code: the names a save would write, nothing copied.
    BOOL rollover = TRUE;
    Prepare(kHtmlClipboard, &rollover);
    EXPECT_TRUE(rollover);
    EXPECT_EQ(Anchor(0, kHtmlClipboard), expected);
    // The names above already contain the images folder, yet table code must not create it.
    EXPECT_FALSE(fs::exists(pageFolder + "/images"));

    // Saving the page gives the same anchor as the table code, and this time the files it names
    // must exist.
    Prepare(kHtmlPage, &rollover);
    EXPECT_EQ(Anchor(0, kHtmlPage), expected);
    EXPECT_TRUE(fs::is_regular_file(pageFolder + "/images/a-1x2.gif"));
    EXPECT_TRUE(fs::is_regular_file(pageFolder + "/images/a-1x3.gif"));
    EXPECT_FALSE(fs::exists(pageFolder + "/images/a-1x1.gif")); // no cell swaps cell 0
}

TEST_F(PageScriptTest, CopiesNeverReplaceAnotherFileOfThePage) {
    // Two different images of one name, and one named like cell 1's image.
    SetRolloverImage(0, 1, WritePng("one/r.png"));
    // The pixels equal those of one/r.png; only the path differs. That is enough for a separate
    // copy, r-2.gif, because two sources must never share a name.
    SetRolloverImage(0, 2, WritePng("two/r.png"));
    // Cell 1's own image will be saved as KEY-1x2.gif, so the copy of this file has to move on to
    // KEY-1x2-2.gif although nothing has that name on disk yet.
    SetRolloverImage(1, 0, WritePng("KEY-1x2.png"));
    BOOL rollover = TRUE;
    Prepare(kHtmlPage, &rollover);
    ASSERT_TRUE(rollover);
    EXPECT_EQ(Anchor(0, kHtmlPage),
              "<A HREF=\"#\"\r\n\tONMOUSEOVER=\"ReplaceImage(document.KEY1,'images/r.gif',"
              "document.KEY2,'images/r-2.gif');\" \tONMOUSEOUT = \"RestoreImage(); \" >\r\n");
    EXPECT_NE(Anchor(1, kHtmlPage).find("document.KEY0,'images/KEY-1x2-2.gif'"), std::string::npos)
        << Anchor(1, kHtmlPage);
    for (const char* name : {"r.gif", "r-2.gif", "KEY-1x2-2.gif"})
        EXPECT_TRUE(fs::is_regular_file(pageFolder + "/images/" + name)) << name;
    EXPECT_FALSE(fs::exists(pageFolder + "/images/KEY-1x2.gif")); // left to the cell's save

    // The same build again keeps the names.
    Prepare(kHtmlPage, &rollover);
    // The copies of the first build are on disk by now. They must be recognised as the page's own,
    // or the name would move on to r-3.gif.
    EXPECT_NE(Anchor(0, kHtmlPage).find("'images/r-2.gif'"), std::string::npos);
}

TEST_F(PageScriptTest, PreviewNamesImagesJsAndRefersToTemporaryFilesByName) {
    SetRolloverImage(2, 0, WritePng("r.png"));
    // Cell 2 no longer swaps itself, so cell 0, named JS0 in a preview, is the first target in the
    // anchor.
    Entry(2).SetTargetFlag(2, 0);
    BOOL rollover = TRUE;
    Prepare(kHtmlPreview, &rollover);
    const std::string anchor = Anchor(2, kHtmlPreview);
    const std::string start = "<A HREF=\"#\"\r\n\tONMOUSEOVER=\"ReplaceImage(document.JS0,'";
    // The file name is temporary and cannot be known beforehand, so only the start is compared.
    // rfind with position 0 tests for a prefix.
    ASSERT_EQ(anchor.rfind(start, 0), 0u) << anchor;
    // Takes the text between the end of the known start and the next quote, which is the bare file
    // name.
    const std::string name = anchor.substr(start.size(), anchor.find('\'', start.size()) -
                                                              start.size());
    // Without a slash the name is resolved next to the preview page, which needs no images folder.
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(fs::path(name).extension(), ".gif");
    EXPECT_FALSE(fs::exists(pageFolder + "/images"));
}

TEST_F(PageScriptTest, SoundsAreCopiedUnderDistinctNamesAndListed) {
    const std::string ding = WriteFile("s/ding.wav");
    // Has the name of the first sound but other bytes, so it needs a copy of its own, ding-2.wav.
    const std::string other = WriteFile("t/ding.wav");
    const std::string text = WriteFile("s/notes.txt");
    const std::string link = env.WorkDir() + "/s/link.wav";
    // The link ends in .wav and leads to a valid sound, so it is left out for being a link, not
    // for its type.
    fs::create_symlink(ding, link);
    qlm::SetRolloverEventEnabled(kRolloverClick, 1);
    qlm::SetRolloverEventEnabled(kRolloverDown, 1);
    Entry(0).SetSoundPath(ding);
    Entry(0).m_soundFlag = 1;
    Entry(1, kRolloverClick).SetSoundPath(other);
    Entry(1, kRolloverClick).m_soundFlag = 1;
    Entry(1, kRolloverOut).SetSoundPath(ding); // the out event is not offered
    Entry(1, kRolloverOut).m_soundFlag = 1;
    Entry(2).SetSoundPath(link);
    Entry(2).m_soundFlag = 1;
    // A file that is not a sound leaves its place in the list empty and is named in the message,
    // but does not fail the build.
    Entry(2, kRolloverDown).SetSoundPath(text);
    Entry(2, kRolloverDown).m_soundFlag = 1;

    BOOL rollover = TRUE;
    const std::string lines = Prepare(kHtmlPage, &rollover);
    EXPECT_TRUE(rollover);
    // The places after the name are over, click, down and out. Cell 2 is listed with four empty
    // texts because neither of its sounds was accepted, and cell 1's out sound is missing because
    // that event is not offered.
    EXPECT_EQ(lines, "AddSoundToList(\"KEY0\", \"audio/ding.wav\", \"\", \"\", \"\");\r\n"
                     "AddSoundToList(\"KEY1\", \"\", \"audio/ding-2.wav\", \"\", \"\");\r\n"
                     "AddSoundToList(\"KEY2\", \"\", \"\", \"\", \"\");\r\n");
    // Comparing bytes shows which source ended up under which name: ding.wav is the one from s,
    // ding-2.wav the one from t.
    EXPECT_EQ(ReadFileBytes(pageFolder + "/audio/ding.wav"), ReadFileBytes(ding));
    EXPECT_EQ(ReadFileBytes(pageFolder + "/audio/ding-2.wav"), ReadFileBytes(other));
    EXPECT_FALSE(fs::exists(pageFolder + "/audio/link.wav"));
    EXPECT_FALSE(fs::exists(pageFolder + "/audio/notes.txt"));
    EXPECT_NE(LastMessageText.find("notes.txt"), std::string::npos) << LastMessageText;
    // The tag is built around the first sound of the page and stays in this global block after the
    // build.
    EXPECT_EQ(qlm::PageSoundBlock(),
              "<EMBED SRC='audio/ding.wav' Hidden=true Autostart=False Name='NSSound' "
              "MASTERSOUND></EMBED>\r\n<NOEMBED>To listen the audio, You need to upgrade to a "
              "browser that support the &lt;embed&gt; tag!</NOEMBED>\r\n");

    // Every cell gets the sound calls; the out entry clears the swap state.
    EXPECT_EQ(Anchor(2, kHtmlPage),
              "<A HREF=\"#\"\tONMOUSEOVER =\" PlaySound('KEY2', MouseOverState);\" "
              "\tONCLICK =\" PlaySound('KEY2', MouseClickState);\" "
              "\tONMOUSEDOWN =\" PlaySound('KEY2', MouseDownState);\" "
              "\tONMOUSEOUT =\"document.OriginImage=null;  PlaySound('KEY2', MouseOutState);\" "
              ">\r\n");

    // The preview refers to the sounds where they are, under JS names.
    const std::string preview = Prepare(kHtmlPreview, &rollover);
    // Only the first line, including its line end, is compared. It has the full path of the
    // source, since a preview copies no sounds.
    EXPECT_EQ(preview.substr(0, preview.find("\r\n") + 2),
              "AddSoundToList(\"JS0\", \"" + ding + "\", \"\", \"\", \"\");\r\n");
    EXPECT_NE(Anchor(0, kHtmlPreview).find("PlaySound('JS0', MouseOverState);"),
              std::string::npos);

    // A page without sounds has an empty sound block.
    for (int i = 0; i < 3; ++i)
        for (int e = 0; e < kRolloverEventCount; ++e)
            Entry(i, e).m_soundFlag = 0;
    // Set to TRUE again so that the FALSE below must come from this build.
    rollover = TRUE;
    Prepare(kHtmlPage, &rollover);
    EXPECT_FALSE(rollover);
    // The tag of the earlier build must be gone, or a page without sounds would still embed one.
    EXPECT_EQ(qlm::PageSoundBlock(), "");
}

TEST_F(PageScriptTest, PagesForTheWebEditorReferToCopiesByAbsolutePaths) {
    LaunchMode = kLaunchWebEditor;
    // Needed together with the launch mode: the page goes to the editor, so the references have to
    // be absolute.
    doc.SetHandToEditor(true);
    SetRolloverImage(0, 1, WritePng("r.png"));
    Entry(0).SetSoundPath(WriteFile("s/my ding.wav"));
    Entry(0).m_soundFlag = 1;
    BOOL rollover = TRUE;
    const std::string lines = Prepare(kHtmlPage, &rollover);
    // In the reference the space of "my ding.wav" becomes %20, while the copy on disk keeps the
    // space, as the last check shows.
    EXPECT_EQ(lines.substr(0, lines.find("\r\n")),
              "AddSoundToList(\"KEY0\", \"file://" + pageFolder +
                  "/audio/my%20ding.wav\", \"\", \"\", \"\");");
    EXPECT_NE(Anchor(0, kHtmlPage).find("document.KEY1,'File://" + pageFolder + "/images/r.gif'"),
              std::string::npos)
        << Anchor(0, kHtmlPage);
    EXPECT_TRUE(fs::is_regular_file(pageFolder + "/audio/my ding.wav"));
}

TEST_F(PageScriptTest, FailedSoundCopyFailsTheBuild) {
    Entry(0).SetSoundPath(WriteFile("ding.wav"));
    Entry(0).m_soundFlag = 1;
    // A plain file takes the name of the audio folder, so the folder cannot be created and the
    // copy must fail.
    ASSERT_TRUE(WriteFileBytes(pageFolder + "/audio", "not a folder"));
    BOOL rollover = TRUE;
    std::string lines;
    // Called directly because Prepare expects each cell to succeed.
    EXPECT_FALSE(doc.PrepareRolloverOutput(0, kHtmlPage, pagePath.c_str(), &lines, &rollover));
    EXPECT_NE(LastMessageText.find("生成 HTML 代码失败。"), std::string::npos) << LastMessageText;
    // The file in the way must be left as it was, neither replaced nor removed.
    EXPECT_EQ(ReadFileBytes(pageFolder + "/audio"), "not a folder");
}

TEST_F(PageScriptTest, OutEntryWithTargetsEndsWithResetBeforeTheSound) {
    // With the out event offered, the out entry of cell 0 can have a swap of its own in place of
    // the usual RestoreImage call.
    qlm::SetRolloverEventEnabled(kRolloverOut, 1);
    SetRolloverImage(0, 1, WritePng("r.png"));
    auto source = std::make_unique<CCellImageSource>();
    ASSERT_TRUE(source->LoadFile(WritePng("o.png").c_str()));
    source->GetSettings()->format = 1;
    Entry(0, kRolloverOut).SetTargetFlag(1, 1);
    ASSERT_TRUE(Entry(0, kRolloverOut).SetTargetImage(1, std::move(source)));
    // The sound belongs to cell 2, yet the anchor of cell 0 gets PlaySound calls too: one active
    // sound is enough for all cells of the page.
    Entry(2).SetSoundPath(WriteFile("ding.wav"));
    Entry(2).m_soundFlag = 1;
    BOOL rollover = TRUE;
    Prepare(kHtmlClipboard, &rollover);
    // The out handler first swaps, then clears document.OriginImage, then plays. Cleared before
    // the swap, it would be filled again by ReplaceImage, and the next mouse over would start from
    // stale images.
    EXPECT_EQ(Anchor(0, kHtmlClipboard),
              "<A HREF=\"#\"\r\n\tONMOUSEOVER=\"ReplaceImage(document.KEY1,'images/r.gif'); "
              "PlaySound('KEY0', MouseOverState);\" "
              "\tONCLICK =\" PlaySound('KEY0', MouseClickState);\" "
              "\tONMOUSEDOWN =\" PlaySound('KEY0', MouseDownState);\" "
              "\r\n\tONMOUSEOUT=\"ReplaceImage(document.KEY1,'images/o.gif'); "
              "document.OriginImage=null; PlaySound('KEY0', MouseOutState);\" >\r\n");
}

TEST_F(PageScriptTest, CellWithoutHandlerKeepsItsPlainLink) {
    SetRolloverImage(0, 1, WritePng("r.png"));
    // The ampersand tests the escaping: it must appear as &amp; in the link. The empty third text
    // adds nothing to the tag.
    doc.GetCell(2)->Prop().GetLink().SetStrings("http://example.com/a?b=1&c=2", "_top", "");
    BOOL rollover = TRUE;
    Prepare(kHtmlClipboard, &rollover);
    // The page does have rollover code, from cell 0, so cell 2 gets its plain link because it
    // lacks a handler of its own.
    ASSERT_TRUE(rollover);
    std::string out;
    EXPECT_TRUE(doc.BuildRolloverAnchor(2, "KEY", kHtmlPage, &out));
    EXPECT_EQ(out, "<A HREF=\"http://example.com/a?b=1&amp;c=2\" TARGET=\"_top\">");
    out.clear();
    // Cell 1 has neither handler nor link, so no anchor is opened and FALSE tells the caller so.
    EXPECT_FALSE(doc.BuildRolloverAnchor(1, "KEY", kHtmlPage, &out));
    EXPECT_EQ(out, "");
}

TEST_F(PageScriptTest, EnabledEntriesWithoutImagesOrSoundsMakeNoRolloverPage) {
    // The over event is offered, but no entry has an image or a sound. The value starts as TRUE,
    // so the build itself must clear it.
    BOOL rollover = TRUE;
    Prepare(kHtmlPage, &rollover);
    EXPECT_FALSE(rollover);
    EXPECT_EQ(Anchor(0, kHtmlPage), "");
}

// Whole pages, byte for byte. QLM_WRITE_GOLDEN=1 writes the expected pages
// anew (to be read against the page format before they are committed).
class PageScriptGoldenTest : public PageScriptTest {
protected:
    void ExpectGolden(const std::string& page, const std::string& golden) {
        const std::string path = std::string(QLM_TEST_DATA) + "/pages/" + golden;
        // Only a value that starts with 1 writes the files. The comparison below then reads back
        // what was just written and passes, so such a run proves nothing about the page.
        if (const char* write = std::getenv("QLM_WRITE_GOLDEN"); write && *write == '1') {
            fs::create_directories(fs::path(path).parent_path());
            ASSERT_TRUE(WriteFileBytes(path, page));
        }
        EXPECT_EQ(page, ReadFileBytes(path)) << golden;
    }
    std::string Save(int kind = kHtmlPage) {
        // A preview goes to a temporary file. The other kind uses the fixed page path, beside
        // which the images and audio folders are expected.
        const std::string path = kind == kHtmlPreview ? MakeTempFileName("htm") : pagePath;
        if (kind == kHtmlPage) {
            // The folders are prepared before the save and only for a real page, since a preview
            // writes no subfolders.
            EXPECT_TRUE(doc.PrepareSaveFolders(path.c_str()));
        }
        // SaveHtml does the rollover preparation itself, so these tests do not call Prepare.
        EXPECT_TRUE(doc.SaveHtml(path.c_str(), kind, FALSE)) << LastMessageText;
        return ReadFileBytes(path);
    }
    // All-cells scope, state image a.png: cell 0 swaps cells 1 and 2 on
    // mouse over; cell 2 links to a page.
    void MakeRolloverPage() {
        doc.SetMultiCellRollover(TRUE);
        const std::string state = WritePng("states/a.png");
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(Entry(i).SetStateImagePath(state));
            SetOwnImage(i);
            // No cell swaps itself; the two flags set after the loop make cell 0 the only one with
            // targets.
            Entry(i).SetTargetFlag(i, 0);
        }
        Entry(0).SetTargetFlag(1, 1);
        Entry(0).SetTargetFlag(2, 1);
        // Gives the page a cell with a plain link beside the one with a handler, so both kinds of
        // anchor are in the expected page.
        doc.GetCell(2)->Prop().GetLink().SetStrings("next.htm", "", "");
    }
};

TEST_F(PageScriptGoldenTest, RolloverPage) {
    MakeRolloverPage();
    const std::string page = Save();
    EXPECT_NE(page.find("ReplaceImage(document.KEY1,'images/a-1x2.gif',document.KEY2,"
                        "'images/a-1x3.gif');"),
              std::string::npos);
    ExpectGolden(page, "rollover.htm");
    // Saving writes two sets of images: the three cells under KEY and the two swapped pieces of
    // the state image under a. There is no a-1x1.gif in the list because cell 0 is nobody's
    // target.
    for (const char* name : {"KEY-1x1.gif", "KEY-1x2.gif", "KEY-1x3.gif", "a-1x2.gif", "a-1x3.gif"})
        EXPECT_TRUE(fs::is_regular_file(pageFolder + "/images/" + name)) << name;
}

TEST_F(PageScriptGoldenTest, PreviewOfTheRolloverPageUsesJsNames) {
    MakeRolloverPage();
    // Temporary files have names of their own: shown as TEMP.
    const std::string page =
        std::regex_replace(Save(kHtmlPreview), std::regex("qv[0-9a-f]{6}\\.gif"), "TEMP.gif");
    ExpectGolden(page, "rollover_preview.htm");
}

TEST_F(PageScriptGoldenTest, PageWithSounds) {
    // The page needs the click event as well, because cell 1's sound belongs to it; an event that
    // is not offered would leave the sound out.
    qlm::SetRolloverEventEnabled(kRolloverClick, 1);
    SetRolloverImage(0, 1, WritePng("r.png"));
    Entry(0).SetSoundPath(WriteFile("s/ding.wav"));
    Entry(0).m_soundFlag = 1;
    Entry(1, kRolloverClick).SetSoundPath(WriteFile("s/click.wav"));
    Entry(1, kRolloverClick).m_soundFlag = 1;
    const std::string page = Save();
    ExpectGolden(page, "sounds.htm");
    // The sounds come from two cells and two different events, and both must have been copied by
    // the same save.
    EXPECT_TRUE(fs::is_regular_file(pageFolder + "/audio/ding.wav"));
    EXPECT_TRUE(fs::is_regular_file(pageFolder + "/audio/click.wav"));
}

} // namespace
