// The build installed into a temporary prefix as a user installs it, the
// installed program run offscreen on a photo and an animated cursor, and the
// uninstall.
#include "child_process.h"
#include "file_tree.h"
#include "registry_view.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <filesystem>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qlm::test {

namespace {

// Debian package desktop-file-utils.
constexpr const char* kValidator = "/usr/bin/desktop-file-validate";

const std::string kProduct = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0";
const std::string kRecent = kProduct + "\\Recent File List";

bool IsElf(const fs::path& path) {
    return fs::is_regular_file(path) && ReadFileBytes(path.string()).rfind("\x7f" "ELF", 0) == 0;
}

// The installed program started on file: true once it has opened it (the
// file heads its recent-file list when start-up is done); then it is ended.
bool OpensFile(const std::string& program, const std::string& file) {
    setenv("QLM_ANNOUNCE_READY", "1", 1);
    ChildProcess run(program, {file});
    unsetenv("QLM_ANNOUNCE_READY");
    std::string line;
    while (run.ReadLine(&line) && line != "ready") {
    }
    const bool ready = line == "ready";
    kill(run.Pid(), SIGTERM);
    run.Finish();
    return ready && TextValue(HKEY_CURRENT_USER, kRecent, "File1") == file;
}

} // namespace

TEST(Install, InstalledProgramFindsItsPartsAndTheUninstallTakesThemAway) {
    ScopedTestEnv env;
    const std::string prefix = env.WorkDir() + "/pre fix";
    const ProgramRun install = RunToEnd(
        QLM_CMAKE, {"--install", QLM_BUILD_DIR, "--prefix", prefix, "--component", "qlmpro"});
    ASSERT_EQ(install.code, 0) << install.output;
    const std::string folder = prefix + "/lib/quenra-lumivo-pro";

    // Every program, library and plug-in finds the libraries it needs.
    int modules = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!IsElf(entry.path())) continue;
        ++modules;
        const ProgramRun ldd = RunToEnd("/usr/bin/ldd", {entry.path().string()});
        EXPECT_EQ(ldd.output.find("not found"), std::string::npos) << ldd.output;
    }
    EXPECT_EQ(modules, 17);
    for (const char* name : {"qlmpro", "qlmshreg", "qlmfprun", "qlmshrun", "qlmshext.so",
                             "setuphelp.so", "Q32ANI.fio", "libqlmplatform.so"})
        EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
    // The help book and the controls' pop-up texts sit beside the program, as in the build.
    for (const char* name : {"lmp.qhc", "lmp.qch", "lmpwt.txt"}) {
        ASSERT_TRUE(fs::exists(QLM_BUILD_DIR "/bin/" + std::string(name))) << name;
        EXPECT_EQ(fs::file_size(folder + "/" + name),
                  fs::file_size(QLM_BUILD_DIR "/bin/" + std::string(name))) << name;
    }

    const std::string desktopEntry = prefix + "/share/applications/qlmpro.desktop";
    const ProgramRun check = RunToEnd(kValidator, {desktopEntry});
    EXPECT_EQ(check.code, 0) << check.output;
    EXPECT_NE(ReadFileBytes(desktopEntry).find("Exec=\"" + prefix + "/bin/qlmpro\" %F\n"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(prefix + "/share/icons/hicolor/scalable/apps/qlmpro.svg"));
    EXPECT_EQ(TextValue(HKEY_LOCAL_MACHINE, kProduct + "\\Installer", "Path"), folder);

    // A photo, and an animated cursor that only the installed plug-in reads.
    const std::string photo = env.WorkDir() + "/photo.jpg";
    QImage image(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, (x * y) % 256));
    ASSERT_TRUE(image.save(QString::fromStdString(photo), "JPEG", 85));
    const std::string icon = env.WorkDir() + "/frame.bmp"; // the cursor writer takes palettes
    ASSERT_TRUE(image.scaled(32, 32).convertToFormat(QImage::Format_Indexed8).save(
        QString::fromStdString(icon), "BMP"));
    const std::string cursor = env.WorkDir() + "/cursor.ani";
    ASSERT_EQ(RunToEnd(QLM_LMDEV, {"fio", "write-ani", icon, cursor}).code, 0);
    EXPECT_TRUE(OpensFile(prefix + "/bin/qlmpro", photo));
    EXPECT_TRUE(OpensFile(prefix + "/bin/qlmpro", cursor));

    const ProgramRun uninstall = RunToEnd(
        QLM_QLMINSTALL, {"uninstall", QLM_BUILD_DIR "/install_manifest_qlmpro.txt"});
    EXPECT_EQ(uninstall.code, 0) << uninstall.output;
    EXPECT_EQ(FilesBelow(prefix), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Quenra Systems"));
}

} // namespace qlm::test
