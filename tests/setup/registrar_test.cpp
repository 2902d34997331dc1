// The registrar run as a program on a temporary store.
#include "child_process.h"
#include "com.h"
#include "read_only_folder.h"
#include "registry_view.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace qlm::test {

namespace {

const std::string kProduct = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0";
const std::string kInstaller = kProduct + "\\Installer";
const std::string kClasses = "Software\\Classes\\";
// Starts with a backslash because it is appended straight to a file type, as in
// "Software\Classes\" + "pngfile" + this.
const std::string kHandler = "\\shellex\\ContextMenuHandlers\\QLumivoPro3";
const std::string kCommands = "Software\\Microsoft\\FrontPage\\Editor\\Init Commands";
const std::string kBrowser = "Software\\Quenra Systems\\Frameseek Extensions\\1.0\\Lumivo Pro 3.0";
const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const kExtensions[] = {".bmp", ".eps", ".iff", ".img", ".jpeg", ".jpg",
                                   ".gif", ".mac", ".msp", ".pcd", ".pct", ".pcx",
                                   ".png", ".psd", ".tga", ".tif"};

std::string ClassKey() { return kClasses + "CLSID\\" + GuidToString(kContextMenuHandlerClsid); }

// The folder needs its trailing slash, since the program name follows directly: "/opt/q/" gives
// "/opt/q/qlmfprun".
std::string Command(const std::string& folder) {
    return "2,,1,Insert,Insert &Quenra Lumivo Pro 3.0 Image...," + folder +
           "qlmfprun,Video...,0,\"Insert a Quenra Lumivo Pro image at the cursor position\",1000";
}

class RegistrarTest : public ::testing::Test {
protected:
    // The path has no trailing slash, while the expected entries contain "/opt/q/", so the
    // registrar has to add it. The env member is constructed before this body runs and writes to
    // the store.
    RegistrarTest() { PutText(HKEY_LOCAL_MACHINE, kInstaller, "Path", "/opt/q"); }

    // Each run is a new process and has ended when this returns, so only the store carries
    // anything from one run to the next.
    static int Run(const std::vector<std::string>& args) { return RunToEnd(QLM_QLMSHREG, args).code; }

    // Follows the extension to its type and looks for the handler there. False can therefore mean
    // an extension without a type as well as a type without a handler.
    static bool HandlerOf(const char* extension) {
        const auto type = TextValue(HKEY_LOCAL_MACHINE, kClasses + extension);
        return type && KeyExists(HKEY_LOCAL_MACHINE, kClasses + *type + kHandler);
    }

    ScopedTestEnv env;
};

} // namespace

TEST_F(RegistrarTest, InstallWritesEveryEntry) {
    // One extension already has a type, which must survive; the remaining 15 start without one and
    // are expected to get "Lumivo.Image".
    PutText(HKEY_LOCAL_MACHINE, kClasses + ".png", nullptr, "pngfile");
    ASSERT_EQ(Run({"/it"}), 0);

    EXPECT_EQ(TextValue(HKEY_LOCAL_MACHINE, kRun, "qlmshreg"),
              "\"" + std::string(QLM_QLMSHREG) + "\" /r");
    EXPECT_EQ(DwordValue(HKEY_LOCAL_MACHINE, kProduct, "ContextMenu"), 1u);
    EXPECT_EQ(TextValue(HKEY_LOCAL_MACHINE, ClassKey()), "Quenra Lumivo Context Menu Handler");
    EXPECT_EQ(TextValue(HKEY_LOCAL_MACHINE, ClassKey() + "\\InProcServer32"), "/opt/q/qlmshext.so");
    EXPECT_EQ(TextValue(HKEY_LOCAL_MACHINE, ClassKey() + "\\InProcServer32", "ThreadingModel"),
              "Apartment");
    for (const char* extension : kExtensions) {
        const auto type = TextValue(HKEY_LOCAL_MACHINE, kClasses + extension);
        // Must stop the test here, because the type is dereferenced in the next checks.
        ASSERT_TRUE(type) << extension;
        EXPECT_EQ(*type, std::string(extension) == ".png" ? "pngfile" : "Lumivo.Image");
        EXPECT_EQ(TextValue(HKEY_LOCAL_MACHINE, kClasses + *type + kHandler),
                  GuidToString(kContextMenuHandlerClsid))
            << extension;
    }
    // Comparing the full list of names also catches a second, unwanted command, which reading
    // "Command1" alone would miss.
    EXPECT_EQ(ValueNames(HKEY_CURRENT_USER, kCommands), std::vector<std::string>{"Command1"});
    EXPECT_EQ(TextValue(HKEY_CURRENT_USER, kCommands, "Command1"), Command("/opt/q/"));
    EXPECT_EQ(TextValue(HKEY_LOCAL_MACHINE, kBrowser, "Path"), "/opt/q/QlmFsExt.so");
    EXPECT_EQ(DwordValue(HKEY_LOCAL_MACHINE, kBrowser, "Executable"), 0u);
    EXPECT_EQ(DwordValue(HKEY_LOCAL_MACHINE, kBrowser, "Multiple Files"), 1u);
    EXPECT_EQ(DwordValue(HKEY_LOCAL_MACHINE, kBrowser, "Accept LFN"), 1u);
}

// The two types differ only in case and so name one registry key, yet each extension keeps its own
// spelling. The second run must recognise its command from the first and not add a "Command2".
TEST_F(RegistrarTest, SharedFileTypesAndRepeatedRunsWriteEachEntryOnce) {
    PutText(HKEY_LOCAL_MACHINE, kClasses + ".jpeg", nullptr, "jpegfile");
    PutText(HKEY_LOCAL_MACHINE, kClasses + ".jpg", nullptr, "JPEGFILE");
    ASSERT_EQ(Run({"/IT"}), 0); // upper case acts like lower case
    ASSERT_EQ(Run({"/it"}), 0);
    EXPECT_TRUE(HandlerOf(".jpeg"));
    EXPECT_TRUE(HandlerOf(".jpg"));
    EXPECT_EQ(TextValue(HKEY_LOCAL_MACHINE, kClasses + ".jpg"), "JPEGFILE");
    EXPECT_EQ(ValueNames(HKEY_CURRENT_USER, kCommands), std::vector<std::string>{"Command1"});
}

TEST_F(RegistrarTest, LogOnRunWithTheContextMenuOffWritesNoHandler) {
    // The setting is 0 before the registrar has ever run, so the log-on run has to respect it: no
    // class and no handler, while the editor command and browser entry are still written.
    PutDword(HKEY_LOCAL_MACHINE, kProduct, "ContextMenu", 0);
    ASSERT_EQ(Run({"/r"}), 0);
    EXPECT_EQ(DwordValue(HKEY_LOCAL_MACHINE, kProduct, "ContextMenu"), 0u);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ClassKey()));
    EXPECT_FALSE(HandlerOf(".png"));
    EXPECT_EQ(TextValue(HKEY_CURRENT_USER, kCommands, "Command1"), Command("/opt/q/"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kBrowser));
    // Only the install run writes the log-on entry; "/r" is what that entry starts and does not
    // create it.
    EXPECT_FALSE(TextValue(HKEY_LOCAL_MACHINE, kRun, "qlmshreg"));

    PutDword(HKEY_LOCAL_MACHINE, kProduct, "ContextMenu", 1);
    // Leading blanks and a tab before the switch are skipped, and its case does not matter.
    ASSERT_EQ(Run({"  \t/R"}), 0);
    EXPECT_TRUE(HandlerOf(".png"));
}

TEST_F(RegistrarTest, RemovingTheShellPartKeepsFileTypesAndTheOtherEntries) {
    ASSERT_EQ(Run({"/it"}), 0);
    ASSERT_TRUE(HandlerOf(".tif"));
    ASSERT_EQ(Run({"/uc"}), 0);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ClassKey()));
    for (const char* extension : kExtensions) {
        // The extensions keep pointing at their type; just the handler key below it goes.
        EXPECT_EQ(TextValue(HKEY_LOCAL_MACHINE, kClasses + extension), "Lumivo.Image");
        EXPECT_FALSE(HandlerOf(extension)) << extension;
    }
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClasses + "Lumivo.Image"));
    EXPECT_EQ(DwordValue(HKEY_LOCAL_MACHINE, kProduct, "ContextMenu"), 0u);
    EXPECT_TRUE(TextValue(HKEY_CURRENT_USER, kCommands, "Command1"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kBrowser));

    // Installing the shell part alone restores the handler and turns the setting from 0 back to 1.
    ASSERT_EQ(Run({"/ic"}), 0);
    EXPECT_TRUE(HandlerOf(".tif"));
    EXPECT_EQ(DwordValue(HKEY_LOCAL_MACHINE, kProduct, "ContextMenu"), 1u);
}

TEST_F(RegistrarTest, UninstallRemovesEverythingButAnotherProgramsCommand) {
    ASSERT_EQ(Run({"/it"}), 0);
    // A foreign command under the next number shows whether removal goes by content or simply
    // clears the key.
    PutText(HKEY_CURRENT_USER, kCommands, "Command2", "2,,1,Insert,Other,/usr/bin/other");
    // The folder comes from the command line once the installer's key is gone.
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kInstaller.c_str()), ERROR_SUCCESS);
    ASSERT_EQ(Run({"/uf", "/opt/q"}), 0);
    EXPECT_FALSE(TextValue(HKEY_LOCAL_MACHINE, kRun, "qlmshreg"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ClassKey()));
    EXPECT_FALSE(HandlerOf(".png"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kBrowser));
    EXPECT_EQ(DwordValue(HKEY_LOCAL_MACHINE, kProduct, "ContextMenu"), 0u);
    EXPECT_EQ(ValueNames(HKEY_CURRENT_USER, kCommands), std::vector<std::string>{"Command2"});

    // Registering again leaves the other program's command alone.
    PutText(HKEY_LOCAL_MACHINE, kInstaller, "Path", "/opt/q");
    ASSERT_EQ(Run({"/it"}), 0);
    EXPECT_EQ(TextValue(HKEY_CURRENT_USER, kCommands, "Command2"), "2,,1,Insert,Other,/usr/bin/other");
    // Number 1 is free again after the uninstall, but the new command is expected behind the
    // foreign one, as number 3.
    EXPECT_EQ(TextValue(HKEY_CURRENT_USER, kCommands, "Command3"), Command("/opt/q/"));
}

// The folder is cut from the command line at a fixed place. In "/uf /opt/q" the fifth character is
// the slash after the blank, giving "/opt/q". In "/uf/opt/q" it is the "o", giving "opt/q", so the
// command registered for "opt/q" is removed and the one for "/opt/q" stays.
TEST_F(RegistrarTest, TheUninstallFolderStartsAtTheFifthCharacter) {
    // Two different folders produce two different command texts, so the second install adds an
    // entry instead of finding its own.
    for (const char* path : {"/opt/q", "opt/q"}) {
        PutText(HKEY_LOCAL_MACHINE, kInstaller, "Path", path);
        ASSERT_EQ(Run({"/if"}), 0);
    }
    ASSERT_EQ(ValueNames(HKEY_CURRENT_USER, kCommands).size(), 2u);
    ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kInstaller.c_str()), ERROR_SUCCESS);
    ASSERT_EQ(Run({"/uf/opt/q"}), 0);
    // The name of the surviving value is read from the store, so the test does not depend on how
    // the commands were numbered.
    const auto left = ValueNames(HKEY_CURRENT_USER, kCommands);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(TextValue(HKEY_CURRENT_USER, kCommands, left[0].c_str()), Command("/opt/q/"));
}

// A zero says only that the registrar ran to its end, not that it did anything, which is why the
// other tests look at the store after each run.
TEST_F(RegistrarTest, AlwaysEndsWithZero) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{}, {"/x"}, {"/itx"}, {" "}, {"/UT"}})
        EXPECT_EQ(Run(args), 0);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ClassKey()));

    // The reset has to come before the folder becomes read-only, while the store can still be
    // changed. Where write protection does not take effect, the rest is skipped.
    RegistryReset();
    ReadOnlyFolder readOnly(env.RegistryDir());
    if (!readOnly.Active()) GTEST_SKIP() << readOnly.Why();
    EXPECT_EQ(Run({"/it"}), 0);
    EXPECT_EQ(Run({"/uf"}), 0);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ClassKey()));
}

} // namespace qlm::test
