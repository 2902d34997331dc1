/*
 * Checks helpers for temporary names, folders, paths, lists, copying, file prompts and registry
 * values, mostly through tables of inputs and expected results. The fixture supplies a work folder
 * on disk and scripted prompts, which record the requests and give back queued answers, so no
 * dialog needs a user. Refusals are checked in two places: the return value, and the error record
 * kept by the common library. That record, the message switch, the product key and the current
 * directory outlive a single test, so tests that depend on them reset or restore them.
 */
#include "files.h"

#include "message.h"
#include "q32comm.h"
#include "scripted_prompts.h"
#include "temp_files.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qlm::test::ReadFileBytes;
using qlm::test::ScopedTestEnv;
using qlm::test::ScriptedPrompts;
using qlm::test::WriteFileBytes;

class FilesTest : public ::testing::Test {
protected:
    // The message switch and the error record are global, so values left by an earlier test would
    // otherwise leak into checks such as the one that no error is set. The members below are
    // already constructed when this runs.
    void SetUp() override {
        MessageBoxesOn = 1;
        c32ResetDLLErrInfo();
    }
    ScopedTestEnv env;
    ScriptedPrompts prompts;
};

// --- temporary names and existence -------------------------------------------

TEST_F(FilesTest, TempNameIsQvSixHexDigitsInProcessFolderAndNotCreated) {
    const std::string folder = qlm::ProcessTempDir();
    ASSERT_FALSE(folder.empty());
    const std::regex pattern("qv([0-9a-f]{6})\\.(gif|tmp)");
    // The cast is needed because a braced list must deduce one element type, and a bare nullptr
    // would conflict with the string literals.
    for (const char* ext : {"gif", "", static_cast<const char*>(nullptr)}) {
        const std::string name = MakeTempFileName(ext);
        SCOPED_TRACE(name);
        EXPECT_EQ(GetFolderPart(name, TRUE), folder);
        std::smatch m;
        const std::string file = GetFileNamePart(name);
        ASSERT_TRUE(std::regex_match(file, m, pattern));
        // A null and an empty extension both give "tmp"; testing the pointer first keeps the null
        // case from being dereferenced.
        EXPECT_EQ(m[2].str(), ext && *ext ? ext : "tmp");
        // Six hex digits could reach 0xffffff, but the number stays at or below 0xf423f, which is
        // 999999 in decimal.
        EXPECT_LE(std::stoul(m[1].str(), nullptr, 16), 0xf423fUL);
        EXPECT_FALSE(FileExists(name));
    }
}

TEST_F(FilesTest, FileExistsFindsFilesFoldersAndDanglingLinks) {
    const std::string work = env.WorkDir();
    ASSERT_TRUE(WriteFileBytes(work + "/five", "12345"));
    // The link's target is deliberately absent. The link itself must still count as existing, so a
    // check that follows links would fail the third row.
    ASSERT_EQ(symlink((work + "/gone").c_str(), (work + "/dangling").c_str()), 0);
    struct Case {
        std::string path;
        BOOL found;
    } cases[] = {
        {work + "/five", TRUE}, {work, TRUE}, {work + "/dangling", TRUE},
        {work + "/missing", FALSE}, {"", FALSE},
    };
    for (const Case& c : cases) EXPECT_EQ(FileExists(c.path), c.found) << c.path;
    // The size is an optional second result: the table above omits it, and here the five bytes
    // written earlier must come back as 5.
    DWORD size = 0;
    EXPECT_TRUE(FileExists(work + "/five", &size));
    EXPECT_EQ(size, 5u);
}

// --- folder checks --------------------------------------------------------------

TEST_F(FilesTest, CheckFolderUsableTable) {
    const std::string work = env.WorkDir();
    ASSERT_TRUE(WriteFileBytes(work + "/plain", "x"));
    struct Case {
        std::string folder;
        BOOL noWriteTest;
        BOOL expected;
        UINT message; // recorded when refused
    } cases[] = {
        {work, FALSE, TRUE, 0},
        {work, TRUE, TRUE, 0},
        {"", TRUE, FALSE, 20081},
        {work + "/plain", TRUE, FALSE, 20081},
        {work + "/missing", TRUE, FALSE, 20081},
        // A folder that cannot take a file, even for root.
        {"/proc/self", FALSE, FALSE, 20084},
        {"/proc/self", TRUE, TRUE, 0},
    };
    // Existence and file type are checked even when the write test is skipped, so a plain file and
    // a missing folder give 20081. Skipping it matters for /proc/self: the folder exists but
    // cannot take a file, so it fails with 20084 when tested and passes when not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // Without this reset, the 20084 recorded for the first /proc/self row would still be set
        // when the second one expects success and no error.
        c32ResetDLLErrInfo();
        EXPECT_EQ(CheckFolderUsable(nullptr, c.folder, FALSE, FALSE, c.noWriteTest, FALSE),
                  c.expected);
        const DllErrInfo error = c32GetDLLErrInfo();
        // A usable folder must leave the record unset, so the flag is compared on success as well
        // as on refusal.
        EXPECT_EQ(error.set, c.message != 0);
        if (c.message) {
            EXPECT_EQ(error.id, c.message);
            EXPECT_NE(error.text.find("“" + c.folder + "”"), std::string::npos) << error.text;
        }
    }
    // With the flags passed in the loop, refusals are recorded but not shown, in contrast to the
    // next test.
    EXPECT_TRUE(prompts.boxes.empty());
    // The write test leaves nothing behind.
    for (const auto& entry : fs::directory_iterator(work))
        EXPECT_NE(entry.path().filename().string().rfind("nig", 0), 0u) << entry.path();
}

TEST_F(FilesTest, CheckFolderUsableShowsReadOnlyFolderInABox) {
    EXPECT_FALSE(CheckFolderUsable(nullptr, "/proc/self", TRUE, TRUE, FALSE, TRUE));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "“/proc/self”是一个只读文件夹，请另作选择。");
    // Masking keeps the icon bits alone, so button bits in the type do not affect the comparison.
    EXPECT_EQ(prompts.boxes[0].type & MB_ICONMASK, MB_ICONWARNING);
}

TEST(DriveType, NetworkAndDiscFileSystems) {
    using qlm::DriveType;
    // The same 32-bit number can arrive in a 64-bit long in two forms. 0xFF534D42 is 4283649346
    // when widened as unsigned but -11317950 when it passes through int first, and both must be
    // classed as Remote.
    struct Case {
        long magic;
        DriveType type;
    } cases[] = {
        {0x6969, DriveType::Remote},           {long(0xFF534D42u), DriveType::Remote},
        {long(0xFE534D42u), DriveType::Remote}, {0x9660, DriveType::CdRom},
        {0x15013346, DriveType::CdRom},        {0xEF53, DriveType::Fixed},
        {0x01021994, DriveType::Fixed},        {long(int(0xFF534D42u)), DriveType::Remote},
    };
    for (const Case& c : cases) EXPECT_EQ(qlm::DriveTypeOfFileSystem(c.magic), c.type) << c.magic;
}

// --- names and paths ----------------------------------------------------------

TEST(PathParts, NameTitleExtensionFolderTable) {
    // The name starts after the last slash, and the extension after the last dot in that name, so
    // x.tar.gz splits into x.tar and gz. A dot that begins the name does not start an extension,
    // which leaves .profile whole.
    struct Case {
        const char* path;
        const char* name;
        const char* title;
        const char* extension;
        const char* folder;
        const char* folderNoSlash;
    } cases[] = {
        {"/a/b/pic.gif", "pic.gif", "pic", "gif", "/a/b/", "/a/b"},
        {"/a/b/x.tar.gz", "x.tar.gz", "x.tar", "gz", "/a/b/", "/a/b"},
        {"/a/b/.profile", ".profile", ".profile", "", "/a/b/", "/a/b"},
        {".profile", ".profile", ".profile", "", "", ""},
        {"/a/b/readme", "readme", "readme", "", "/a/b/", "/a/b"},
        // A dot in a folder name is no extension of the file.
        {"/a/b.d/readme", "readme", "readme", "", "/a/b.d/", "/a/b.d"},
        {"noslash.png", "noslash.png", "noslash", "png", "", ""},
        {"/a/b/", "", "", "", "/a/b/", "/a/b"},
        {"/top.jpg", "top.jpg", "top", "jpg", "/", "/"},
        {"/图像/照片.JPG", "照片.JPG", "照片", "JPG", "/图像/", "/图像"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetFileNamePart(c.path), c.name);
        EXPECT_EQ(GetFileTitlePart(c.path), c.title);
        EXPECT_EQ(GetFileExtension(c.path), c.extension);
        EXPECT_EQ(GetFolderPart(c.path, FALSE), c.folder);
        // TRUE drops the trailing slash, except for the root: /top.jpg gives "/" in both forms,
        // since an empty string would mean that the path has no folder.
        EXPECT_EQ(GetFolderPart(c.path, TRUE), c.folderNoSlash);
    }
}

TEST(PathParts, ReplaceExtensionAndMakePath) {
    // Replacement follows the same dot rules as the splitting above: /a/.rc has no extension to
    // replace, so it becomes /a/.rc.png, and the dot in /a.b is left alone. An empty new extension
    // removes the dot too.
    struct Case {
        const char* path;
        const char* extension;
        const char* result;
    } cases[] = {
        {"/a/pic.gif", "png", "/a/pic.png"}, {"/a/pic", "png", "/a/pic.png"},
        {"/a.b/pic", "png", "/a.b/pic.png"}, {"/a/.rc", "png", "/a/.rc.png"},
        {"/a/x.tar.gz", "bz2", "/a/x.tar.bz2"}, {"/a/pic.gif", "", "/a/pic"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceFileExtension(c.path, c.extension, FALSE), c.result) << c.path;

    // A slash is added when the folder lacks one, and a dot when there is an extension to follow
    // it; null and empty extensions are treated alike.
    EXPECT_EQ(MakePath("/a", "b", "gif"), "/a/b.gif");
    EXPECT_EQ(MakePath("/a/", "b", nullptr), "/a/b");
    EXPECT_EQ(MakePath("/a", "b", ""), "/a/b");
}

TEST_F(FilesTest, ReplaceExtensionDeletesOnlyInsideTemporaryRoot) {
    const std::string inside = qlm::ProcessTempDir() + "/old.gif";
    const std::string outside = env.WorkDir() + "/old.gif";
    ASSERT_TRUE(WriteFileBytes(inside, "x"));
    ASSERT_TRUE(WriteFileBytes(outside, "x"));
    // TRUE asks for the old file to be deleted. The new name is computed the same way for both
    // paths, but the deletion applies just to the one under the process's temporary folder, which
    // protects a user's own file.
    EXPECT_EQ(ReplaceFileExtension(inside, "png", TRUE), qlm::ProcessTempDir() + "/old.png");
    EXPECT_EQ(ReplaceFileExtension(outside, "png", TRUE), env.WorkDir() + "/old.png");
    EXPECT_FALSE(FileExists(inside));
    EXPECT_TRUE(FileExists(outside));
}

TEST_F(FilesTest, ResolveRelativePathTable) {
    // Each leading ".." takes one folder off the base: "../../img" against /a/b/c goes through
    // /a/b to /a and ends as /a/img. Climbing stops at the root, so four steps up still give /img.
    // An absolute path ignores the base, a base without a slash has nothing to take off, and an
    // empty path returns the base with its slash intact.
    struct Case {
        const char* path;
        const char* base;
        const char* result;
    } cases[] = {
        {"../../img", "/a/b/c", "/a/img"},
        {"../../img", "/a/b/c/", "/a/img"},
        {"../../../../img", "/a/b/c", "/img"},
        {"/img", "/a/", "/img"},
        {"/img", "/a/b/c", "/img"},
        {".", "/a/b/c", "/a/b/c"},
        {"./", "/a/b/c/", "/a/b/c"},
        {"..", "/a/b/c", "/a/b"},
        {"../", "/a/b/c", "/a/b"},
        {"..", "/a", "/"},
        {"..", "/", "/"},
        {"..", "rel", "rel"},
        {"./x/y", "/a/b/c", "/a/b/c/x/y"},
        {"./x", "/", "/x"},
        {"../x", "/a", "/x"},
        {"", "/a/b/c/", "/a/b/c/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveRelativePath(c.path, c.base), c.result)
            << c.path << " against " << c.base;
    }
    // This must hold before the failing lookup below, so that the 20081 checked later can be
    // attributed to that lookup.
    EXPECT_FALSE(c32GetDLLErrInfo().set);

    // Anything else names a folder relative to the current directory.
    const fs::path previous = fs::current_path();
    // The current directory belongs to the whole process, so it is put back before the test goes
    // on. The checks made in between are EXPECT, which does not return early, so a failed
    // comparison cannot skip the restore.
    fs::create_directory(env.WorkDir() + "/sub");
    fs::current_path(env.WorkDir());
    EXPECT_EQ(ResolveRelativePath("sub", "/a"), "sub");
    // A name that is not a folder gives an empty result and records the error that is read after
    // the directory is restored.
    EXPECT_EQ(ResolveRelativePath("nothing-here", "/a"), "");
    fs::current_path(previous);
    EXPECT_EQ(c32GetDLLErrInfo().id, 20081u);

    // An empty base is the program's folder.
    EXPECT_EQ(ResolveRelativePath(".", ""), fs::canonical("/proc/self/exe").parent_path().string());
}

TEST(ListItems, GetListItemTable) {
    struct Case {
        const char* list;
        int index;
        char separator;
        // The optional separates an empty item from no item. In "a@b@" the final separator is
        // followed by one more, empty item at index 2, while index 3 has none; an empty list
        // likewise holds one empty item at index 0.
        std::optional<std::string> item;
    } cases[] = {
        {"a@b@", 0, '@', "a"},   {"a@b@", 1, '@', "b"},   {"a@b@", 2, '@', ""},
        {"a@b@", 3, '@', std::nullopt}, {"a|bc|d", 1, '|', "bc"}, {"a|bc|d", 2, '|', "d"},
        {"", 0, '@', ""},        {"", 1, '@', std::nullopt},
        {"图像@照片@", 1, '@', "照片"},
        {"Slicer@JavaScript@Image Map@Optimizer@Preview@", 4, '@', "Preview"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetListItem(c.list, c.index, c.separator), c.item) << c.list << " " << c.index;
}

// --- copying ------------------------------------------------------------------

TEST_F(FilesTest, CopyFileClearReadOnly) {
    const std::string work = env.WorkDir();
    const std::string source = work + "/source";
    const std::string target = work + "/target";
    ASSERT_TRUE(WriteFileBytes(source, "new contents"));
    ASSERT_EQ(chmod(source.c_str(), 0444), 0);
    const auto modeOf = [](const std::string& p) {
        // Zeroing the structure makes the mode read as 0 if stat fails, which matches none of the
        // expected modes.
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_mode & 0777;
    };

    // The third argument refuses an existing target and the fourth makes the copy writable. There
    // is no target yet, so the copy succeeds and keeps the source's read-only mode 0444.
    EXPECT_TRUE(CopyFileClearReadOnly(source, target, TRUE, FALSE));
    EXPECT_EQ(ReadFileBytes(target), "new contents");
    EXPECT_EQ(modeOf(target), 0444u);

    // The first copy left the target read-only, so it needs write permission before ordinary code
    // can put the old contents in it.
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    ASSERT_TRUE(WriteFileBytes(target, "old"));
    // Refusing must leave the existing file as it was, which the contents "old" confirm.
    EXPECT_FALSE(CopyFileClearReadOnly(source, target, TRUE, TRUE));
    EXPECT_EQ(ReadFileBytes(target), "old");

    EXPECT_TRUE(CopyFileClearReadOnly(source, target, FALSE, TRUE));
    EXPECT_EQ(ReadFileBytes(target), "new contents");
    // The source is still 0444, so 0644 shows that its read-only mode was not carried over to the
    // replaced target.
    EXPECT_EQ(modeOf(target), 0644u);

    // A missing source and a folder as source both fail, and neither may leave a target behind.
    EXPECT_FALSE(CopyFileClearReadOnly(work + "/missing", work + "/t2", FALSE, TRUE));
    EXPECT_FALSE(CopyFileClearReadOnly(work, work + "/t3", FALSE, TRUE));
    EXPECT_FALSE(FileExists(work + "/t2"));
    EXPECT_FALSE(FileExists(work + "/t3"));
    // No unfinished file is left beside the targets.
    for (const auto& entry : fs::directory_iterator(work))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// --- prompts --------------------------------------------------------------------

TEST_F(FilesTest, PromptFileNameSaveLowersTheExtension) {
    // Two answers serve three prompts; the third finds the queue empty, which acts as a cancelled
    // dialog and returns an empty name. Saving lowers PAL to pal but keeps the capitals in My.Dir
    // and Pic, while opening returns the name as chosen.
    prompts.fileAnswers = {"/x/My.Dir/Pic.PAL", "/x/Open.PAL"};
    EXPECT_EQ(PromptFileName(nullptr, 10029, 10040, "pal", TRUE), "/x/My.Dir/Pic.pal");
    EXPECT_EQ(PromptFileName(nullptr, 10029, 0, nullptr, FALSE), "/x/Open.PAL");
    EXPECT_EQ(PromptFileName(nullptr, 10029, 10040, "pal", TRUE), "");

    ASSERT_EQ(prompts.fileRequests.size(), 3u);
    // References into the recorded requests are taken after the last prompt, when the list no
    // longer grows.
    const qlm::FileDialogRequest& save = prompts.fileRequests[0];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.title, "保存调色板文件");
    EXPECT_EQ(save.defaultExtension, "pal");
    ASSERT_EQ(save.filters.size(), 2u);
    EXPECT_EQ(save.filters[0].patterns, std::vector<std::string>{"*.pal"});
    EXPECT_TRUE(save.overwritePrompt);
    EXPECT_FALSE(save.fileMustExist); // a new name must be accepted
    EXPECT_FALSE(save.imageDialog);
    const qlm::FileDialogRequest& open = prompts.fileRequests[1];
    EXPECT_FALSE(open.save);
    EXPECT_TRUE(open.fileMustExist);
    // The third argument is the title's text id, and 0 leaves the title empty.
    EXPECT_EQ(open.title, "");
}

TEST_F(FilesTest, PromptImageFileNameCarriesTheSnapOption) {
    bool snap = false;
    // The hooks capture nothing, so they reach the local flag through a static pointer. It is
    // assigned in a separate statement because an initializer would run once and keep the address
    // of a dead variable if the test were repeated in one process.
    static bool* stored;
    stored = &snap;
    qlm::SetSnapPreferenceHooks([] { return *stored; }, [](bool on) { *stored = on; });

    prompts.snapAnswer = 1;
    prompts.fileAnswers = {"/img/A.GIF"};
    EXPECT_EQ(PromptImageFileName(nullptr, 10029, 10040, FALSE, TRUE), "/img/A.GIF");
    EXPECT_TRUE(snap);
    // A click on the option counts even when the prompt is cancelled.
    prompts.snapAnswer = 0;
    EXPECT_EQ(PromptImageFileName(nullptr, 10029, 10040, TRUE, TRUE), "");
    EXPECT_FALSE(snap);
    // Here the option is not offered, so the scripted click must be ignored and the preference
    // stays off.
    prompts.snapAnswer = 1;
    EXPECT_EQ(PromptImageFileName(nullptr, 10029, 10040, TRUE, FALSE), "");
    EXPECT_FALSE(snap);
    // The hooks are removed before the flag they write to goes out of scope.
    qlm::SetSnapPreferenceHooks(nullptr, nullptr);

    ASSERT_EQ(prompts.fileRequests.size(), 3u);
    const qlm::FileDialogRequest& open = prompts.fileRequests[0];
    EXPECT_TRUE(open.imageDialog);
    EXPECT_TRUE(open.showSnapOption);
    // The request carries the preference as it stood before the prompt, so it is false although
    // the scripted click then turned it on.
    EXPECT_FALSE(open.snapToImage);
    EXPECT_TRUE(open.fileMustExist);
    EXPECT_EQ(open.initialFolder, fs::current_path().string());
    EXPECT_TRUE(prompts.fileRequests[1].save);
    EXPECT_TRUE(prompts.fileRequests[1].overwritePrompt);
    EXPECT_FALSE(prompts.fileRequests[2].showSnapOption);
}

// --- registry -------------------------------------------------------------------

class ProductKeyTest : public FilesTest {
protected:
    // The product key is process-wide, and a failed ASSERT can leave a test while another key is
    // set, so it is restored here as well as in the test body.
    void TearDown() override { qlm::SetProductKey(qlm::kProductKey); }
};

TEST_F(ProductKeyTest, OpenCreateAndDeleteUnderEitherKeyAndHive) {
    EXPECT_EQ(OpenProductKey("Sub", TRUE), nullptr);
    HKEY created = CreateProductKey("Sub", TRUE);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(WriteStringValue(created, "v", "1"));
    RegCloseKey(created);

    // The second family of functions takes the hive first and the subkey second. With the default
    // key set, both families reach the same place, so the value written through one is readable
    // through the other.
    HKEY fixed = RegOpenProductKey(TRUE, "Sub");
    ASSERT_NE(fixed, nullptr);
    std::string text;
    EXPECT_TRUE(ReadStringValue(fixed, "v", text, 0, nullptr));
    EXPECT_EQ(text, "1");
    RegCloseKey(fixed);
    EXPECT_EQ(RegOpenProductKey(FALSE, "Sub"), nullptr); // the machine's hive is another

    // The settable key moves the first family only.
    qlm::SetProductKey("Software\\Quenra Systems\\Other");
    EXPECT_EQ(OpenProductKey("Sub", TRUE), nullptr);
    HKEY other = RegCreateProductKey(FALSE, nullptr);
    ASSERT_NE(other, nullptr);
    RegCloseKey(other);
    // Sub was created under the default key, so that key must be back before the deletions below
    // can find it.
    qlm::SetProductKey(qlm::kProductKey);

    // An empty name would denote the product key itself, so it is refused; the last open in this
    // test confirms that this key outlives its subkey.
    EXPECT_FALSE(DeleteProductSubkey("", TRUE));
    EXPECT_TRUE(DeleteProductSubkey("Sub", TRUE));
    EXPECT_EQ(OpenProductKey("Sub", TRUE), nullptr);
    EXPECT_FALSE(DeleteProductSubkey("Sub", TRUE));
    HKEY product = OpenProductKey(nullptr, TRUE);
    EXPECT_NE(product, nullptr);
    RegCloseKey(product);
}

TEST_F(ProductKeyTest, BinaryValuesMustMatchTypeAndSizeExactly) {
    HKEY key = CreateProductKey("Blocks", TRUE);
    ASSERT_NE(key, nullptr);
    std::vector<BYTE> block(119);
    // The bytes wrap at 256, so index 37 holds 259 - 256 = 3. Neighbours differ, which would
    // expose a shifted copy.
    for (size_t i = 0; i < block.size(); ++i) block[i] = BYTE(i * 7);
    ASSERT_TRUE(WriteBinaryValue(key, "b119", block.data(), DWORD(block.size())));
    ASSERT_TRUE(WriteStringValue(key, "text", std::string(119, 'x')));

    std::vector<BYTE> buffer(120);
    // A larger buffer is not enough: the caller's size must equal the stored 119 bytes, so 120 and
    // 118 both fail.
    EXPECT_FALSE(ReadBinaryValue(key, "b119", buffer.data(), 120));
    EXPECT_FALSE(ReadBinaryValue(key, "b119", buffer.data(), 118));
    EXPECT_FALSE(ReadBinaryValue(key, "text", buffer.data(), 120)); // 120 bytes, but REG_SZ
    EXPECT_FALSE(ReadBinaryValue(key, "none", buffer.data(), 119));
    EXPECT_TRUE(ReadBinaryValue(key, "b119", buffer.data(), 119));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), buffer.begin()));
    RegCloseKey(key);
}

TEST_F(ProductKeyTest, ReadStringValueSizeRules) {
    HKEY key = CreateProductKey("Strings", TRUE);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(WriteStringValue(key, "abc", "abc"));
    ASSERT_TRUE(WriteStringValue(key, "cjk", "图像")); // 6 bytes UTF-8, 4 in GB18030
    ASSERT_TRUE(WriteBinaryValue(key, "bin", "abc", 4));
    // Passing no data buffer asks for the type and size alone, the way a caller learns how much
    // room it needs.
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueEx(key, "abc", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 4u); // with its terminating zero

    // The size limit counts GB18030 bytes plus the terminating zero, and 0 means no limit. The two
    // Chinese characters need 4 + 1 = 5, so 5 succeeds and 4 fails, although they take 6 bytes in
    // UTF-8. On failure the default is normally stored, but a missing value read with size 0
    // leaves the output untouched.
    struct Case {
        const char* name;
        DWORD size;
        BOOL ok;
        const char* out;
    } cases[] = {
        {"abc", 0, TRUE, "abc"},   {"abc", 4, TRUE, "abc"},    {"abc", 3, FALSE, "dflt"},
        {"cjk", 5, TRUE, "图像"},  {"cjk", 4, FALSE, "dflt"},   {"bin", 0, FALSE, "dflt"},
        {"bin", 10, FALSE, "dflt"}, {"none", 10, FALSE, "dflt"},
        {"none", 0, FALSE, "unchanged"}, // the size could not be asked for
    };
    for (const Case& c : cases) {
        std::string out = "unchanged";
        EXPECT_EQ(ReadStringValue(key, c.name, out, c.size, "dflt"), c.ok) << c.name << c.size;
        EXPECT_EQ(out, c.out) << c.name << " " << c.size;
    }
    std::string out = "x";
    EXPECT_FALSE(ReadStringValue(key, "none", out, 10, nullptr));
    // A null default clears the output on failure, so the old "x" does not survive.
    EXPECT_EQ(out, "");
    RegCloseKey(key);
}

TEST_F(ProductKeyTest, RegisterAppPathWritesProgramPathAndFolder) {
    const char* subkey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qlmpro";
    RegisterAppPath(subkey);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, subkey, &key), ERROR_SUCCESS);
    std::string path, folder;
    // A null name reads the key's unnamed default value, which holds the program's full path.
    EXPECT_TRUE(ReadStringValue(key, nullptr, path, 0, nullptr));
    EXPECT_TRUE(ReadStringValue(key, "Path", folder, 0, nullptr));
    RegCloseKey(key);
    const fs::path exe = fs::canonical("/proc/self/exe");
    EXPECT_EQ(path, exe.string());
    EXPECT_EQ(folder, exe.parent_path().string());
}

} // namespace
