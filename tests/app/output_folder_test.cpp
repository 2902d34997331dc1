/*
 * Runs ChoosePagePath over a table of launch modes, batch flags and folders, and compares the path
 * it picks for a page. One set of real folders is made first and shared by the rows in order, so a
 * folder that one row creates is still there for the next. Each row is turned into a
 * PageFolderRequest by putting the work folder before its relative paths.
 */
#include "batch_settings.h"
#include "launch_mode.h"
#include "output_folder.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Mirroring needs both bits and the source to be a folder; a row that adds kBatchFileList gets the
// plain output folder instead.
constexpr DWORD kAutoMirrored = kBatchSaveFolder | kBatchRebuildFolders; // folder source
constexpr DWORD kUrlOwn = kUrlBatchSaveFolder;

struct FolderCase {
    const char* name;
    int launchMode;
    DWORD batchFlag;
    DWORD urlBatchFlag;
    const char* image;      // below the work folder ("" + name: no folder)
    const char* batchSave;  // below the work folder, "" for none
    const char* expected;   // below the work folder; "CWD/" the current folder
    const char* created;    // a folder that must exist afterwards, or ""
};

// Sources live in "src" (with "src/a/b" two levels down); the output folder
// "out" has "a" below it, "out3" is empty, "gone" does not exist.
TEST(OpenDocumentOutputFolder, Table) {
    qlm::test::ScopedTestEnv env;
    const std::string w = env.WorkDir();
    fs::create_directories(w + "/src/a/b");
    fs::create_directories(w + "/out/a");
    fs::create_directories(w + "/out3");
    // "srcfoo" begins with the same letters as "src" but is not below it, so a bare prefix
    // comparison would mirror it wrongly.
    fs::create_directories(w + "/srcfoo/x");

    // In MirroredTwoLevels the image lies in a/b below src, and out/a exists, so only b is created
    // and the page goes to out/a/b. With out3 even the parent a is missing, so the page stays
    // beside its image.
    const FolderCase cases[] = {
        {"PlainStartBesideImage", kLaunchPlain, kBatchSaveFolder, 0, "src/p.png", "out",
         "src/p.png", ""},
        {"BatchOwnFolder", kLaunchBatch, kBatchSaveFolder, 0, "src/p.png", "out", "out/p.png", ""},
        {"BatchOwnFolderOff", kLaunchBatch, 0, 0, "src/p.png", "out", "src/p.png", ""},
        {"BatchFolderGoneWritesBesideSource", kLaunchAutoBatch, kBatchSaveFolder, 0,
         "src/p.png", "gone", "src/p.png", ""},
        {"MirroredTwoLevels", kLaunchAutoBatch, kAutoMirrored, 0, "src/a/b/p.gif", "out",
         "out/a/b/p.gif", "out/a/b"},
        {"MirroredAtTheTop", kLaunchAutoBatch, kAutoMirrored, 0, "src/p.gif", "out", "out/p.gif",
         ""},
        {"MirroredParentMissingUsesOwnFolder", kLaunchAutoBatch, kAutoMirrored, 0,
         "src/a/b/p.gif", "out3", "src/a/b/p.gif", ""},
        {"MirroredOutputGone", kLaunchAutoBatch, kAutoMirrored, 0, "src/a/b/p.gif", "gone",
         "src/a/b/p.gif", ""},
        {"MirroredOnlyAsLeadingFolder", kLaunchAutoBatch, kAutoMirrored, 0, "srcfoo/x/p.gif",
         "out", "srcfoo/x/p.gif", ""},
        {"MirroredNeedsFolderSource", kLaunchAutoBatch, kAutoMirrored | kBatchFileList, 0,
         "src/a/b/p.gif", "out", "out/p.gif", ""},
        {"InteractiveBatchNeverMirrors", kLaunchBatch, kAutoMirrored, 0, "src/a/b/p.gif", "out",
         "out/p.gif", ""},
        {"UrlBatchDownloadsToCurrentFolder", kLaunchAutoUrlBatch, 0, 0, "src/p.jpg", "",
         "CWD/p.jpg", ""},
        {"UrlBatchLocalPageBesideImage", kLaunchUrlBatch, 0, kUrlBatchLocalPage, "src/p.jpg", "",
         "src/p.jpg", ""},
        {"UrlBatchOwnFolder", kLaunchUrlBatch, 0, kUrlOwn, "src/p.jpg", "out", "out/p.jpg", ""},
        {"NoFolderInPath", kLaunchPlain, 0, 0, "", "", "CWD/", ""},
    };
    for (const FolderCase& c : cases) {
        PageFolderRequest request;
        // An empty image stands for a bare file name without any folder.
        request.imagePath = *c.image ? w + "/" + c.image : "q.png";
        request.launchMode = c.launchMode;
        request.batchFlag = c.batchFlag;
        request.urlBatchFlag = c.urlBatchFlag;
        const std::string save = *c.batchSave ? w + "/" + c.batchSave : "";
        request.batchSave = save;
        // Both save folders get the same value, so the launch mode and flags alone decide whether
        // it is used.
        request.urlBatchSave = save;
        request.batchSourceFolder = w + "/src/";
        // This folder need not exist, as only the resulting text is compared.
        request.currentFolder = "/cwd";
        std::string expected = c.expected;
        // "CWD/p.jpg" becomes "/cwd/p.jpg"; "CWD/" alone becomes "/cwd/" and then takes the bare
        // name, giving "/cwd/q.png".
        if (expected.rfind("CWD/", 0) == 0) {
            expected = "/cwd/" + expected.substr(4);
            if (!*c.image) expected += "q.png";
        } else {
            expected = w + "/" + expected;
        }
        EXPECT_EQ(ChoosePagePath(request), expected) << c.name;
        if (*c.created) {
            EXPECT_TRUE(fs::is_directory(w + "/" + c.created)) << c.name;
        }
    }
}

} // namespace
