// The registrar's entries on the desktop, run as a file manager runs them:
// their commands hand the chosen files to the program through the extension.
#include "child_process.h"
#include "file_tree.h"
#include "desktop_entries.h"
#include "shell_test_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qlm::test {

namespace {

// Debian package desktop-file-utils.
constexpr const char* kValidator = "/usr/bin/desktop-file-validate";

// The value of key in group of a desktop entry, as stored.
std::string EntryValue(const std::string& path, const std::string& group, const std::string& key) {
    // A file that does not open fails the first read, so it gives the same empty string as a key
    // that is not there.
    std::ifstream in(path);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        // A header loses its brackets: "[Desktop Entry]" has 15 characters, and the 13 from index
        // 1 are "Desktop Entry". The group is kept because the same key can stand in several
        // groups. The "=" in the prefix below keeps "Name" from matching "Name[de]=".
        if (!line.empty() && line[0] == '[') current = line.substr(1, line.size() - 2);
        else if (current == group && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

// An Exec value split as the desktop entry specification says: the string
// escapes first, then quoted arguments with their backslashes; "%F" becomes
// the files and "%%" a "%".
std::vector<std::string> ExecArguments(const std::string& stored,
                                       const std::vector<std::string>& files) {
    // The first pass turns each pair of backslashes into one and leaves other escapes as they are:
    // a stored \\$ becomes \$, which the second pass reads inside quotes as a plain $.
    std::string value;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '\\' && i + 1 < stored.size() && stored[i + 1] == '\\') ++i;
        value += stored[i];
    }
    std::vector<std::string> args;
    std::string arg;
    // inArg is kept apart from arg's length so that "" in quotes still counts as an argument, an
    // empty one.
    bool inArg = false, quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            // Inside quotes a backslash takes the next character as it is, so \" does not end the
            // quotes. Outside quotes it is an ordinary character.
            if (c == '\\' && i + 1 < value.size()) arg += value[++i];
            else if (c == '"') quoted = false;
            else arg += c;
        } else if (c == '"') {
            // A quote in the middle of an argument goes on with it: a"b c" gives the one argument
            // ab c.
            quoted = inArg = true;
        } else if (c == ' ') {
            if (inArg) args.push_back(arg);
            arg.clear();
            inArg = false;
        } else {
            arg += c;
            inArg = true;
        }
    }
    // The last argument has no space behind it to push it.
    if (inArg) args.push_back(arg);
    std::vector<std::string> expanded;
    for (const std::string& a : args) {
        // The files go in after the splitting and only for an argument that is %F and nothing
        // else, so a name with a space or a percent sign arrives unchanged.
        if (a == "%F") {
            expanded.insert(expanded.end(), files.begin(), files.end());
            continue;
        }
        std::string plain;
        // After the first of two percent signs the second is skipped: /opt/100%%/q gives
        // /opt/100%/q. A single one stays.
        for (std::size_t i = 0; i < a.size(); ++i) {
            plain += a[i];
            if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
        }
        expanded.push_back(plain);
    }
    return expanded;
}

// Follows symbolic links and looks at the owner's execute bit alone. A path that does not exist
// counts as not executable.
bool Executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

// Adds to the install folder the link to qlmshrun and two files whose names hold a space and a
// percent sign. Both characters mean something in an Exec value, so a name that was wrongly parsed
// with the command would show up in the recorded list.
class DesktopEntriesTest : public InstallFolderTest {
protected:
    DesktopEntriesTest() {
        fs::create_symlink(QLM_QLMSHRUN, m_install + "/qlmshrun");
        m_images = env.WorkDir() + "/my images";
        fs::create_directories(m_images);
        for (const char* name : {"a b.png", "100%.jpg"})
            std::ofstream(m_images + "/" + name) << "x";
    }

    // Runs command, waits for the program's run and returns its record's list.
    std::string HandOver(const std::vector<std::string>& command, int run) {
        // The first element is the program, so command must not be empty.
        const std::vector<std::string> args(command.begin() + 1, command.end());
        EXPECT_EQ(RunToEnd(command[0], args).code, 0);
        // The log grows over the whole test, so run is the number of runs expected so far, not one
        // for each call. A run leaves four lines: the program, "arg /cm", "arg " with the record's
        // digits, and "done". Counting back from the end picks the newest run.
        const auto log = WaitForRuns(run);
        // With fewer than four lines the unsigned subtractions below would wrap round and index
        // far outside the log.
        if (log.size() < 4) return "<no run>";
        EXPECT_EQ(log[log.size() - 4], "program " + m_install + "/qlmpro");
        EXPECT_EQ(log[log.size() - 3], "arg /cm");
        // Dropping the four characters of "arg " leaves the digits that name the record.
        return FileList(log[log.size() - 2].substr(4));
    }

    std::string m_images;
};

} // namespace

// Checks both directions: the exact stored text, and that ExecArguments turns it back into the one
// path it came from.
TEST(DesktopExecArgument, QuotesWhatTheSpecificationReservesAndSplitsBackToTheSame) {
    // The literals carry C++ escapes on top of the stored ones. For the dollar sign the source has
    // four backslashes and the entry two: quoting puts one before the sign and the string escape
    // doubles it. A backslash in the path therefore takes four in the entry.
    const struct {
        std::string path, stored;
    } cases[] = {
        {"/opt/q/qlmshrun", "/opt/q/qlmshrun"},
        {"/opt/Lumivo Pro/qlmshrun", "\"/opt/Lumivo Pro/qlmshrun\""},
        {"/opt/100%/qlmshrun", "/opt/100%%/qlmshrun"},
        {"/opt/$(id)`x`/q", "\"/opt/\\\\$(id)\\\\`x\\\\`/q\""},
        {"/opt/a\"b\\c/q", "\"/opt/a\\\\\"b\\\\\\\\c/q\""},
        {"/opt/line\nbreak/q", ""},
    };
    for (const auto& c : cases) {
        const std::string stored = DesktopExecArgument(c.path);
        EXPECT_EQ(stored, c.stored) << c.path;
        // An empty result stands for a path that has no stored form, here the one with a line
        // break, so there is nothing to split back.
        if (!stored.empty()) {
            EXPECT_EQ(ExecArguments(stored, {}), std::vector<std::string>{c.path}) << c.path;
        }
    }
}

// One "/ic" writes all three entries. Their commands then run one after another in the same
// install folder, which is why the run numbers go 1, 2, 3.
TEST_F(DesktopEntriesTest, EntriesValidateAndEachCommandHandsTheFilesToTheProgram) {
    ASSERT_EQ(RunToEnd(QLM_QLMSHREG, {"/ic"}).code, 0);
    const XdgFolders places = CurrentXdgFolders();
    ASSERT_EQ(places.dataHome, env.Folder() + "/xdg-data"); // never the user's own
    const auto paths = ContextMenuEntryPaths(places);
    ASSERT_EQ(paths.size(), 3u);
    const std::string application = paths[0], serviceMenu = paths[1], script = paths[2];
    EXPECT_EQ(application, places.dataHome + "/applications/qlmshext.desktop");
    EXPECT_EQ(serviceMenu, places.dataHome + "/kio/servicemenus/qlmshext.desktop");
    EXPECT_EQ(script, places.dataHome + "/nautilus/scripts/Quenra Lumivo Pro 3.0...");
    for (const std::string& desktopFile : {application, serviceMenu}) {
        // The validator can print warnings and hints and still end with 0, so its output has to be
        // empty as well.
        const ProgramRun check = RunToEnd(kValidator, {desktopFile});
        EXPECT_EQ(check.code, 0) << desktopFile << "\n" << check.output;
        EXPECT_EQ(check.output, "") << desktopFile;
        EXPECT_EQ(EntryValue(desktopFile, "Desktop Entry", "MimeType"),
                  "image/bmp;image/x-eps;image/x-ilbm;image/jpeg;image/gif;image/x-photo-cd;"
                  "image/x-pict;image/vnd.zbrush.pcx;image/png;image/vnd.adobe.photoshop;"
                  "image/x-tga;image/tiff;");
    }
    EXPECT_TRUE(Executable(serviceMenu)); // KDE passes over a user's menu otherwise
    EXPECT_TRUE(Executable(script));

    // The order matters: the record must list the files as the command received them, each
    // followed by a "|".
    const std::vector<std::string> files = {m_images + "/a b.png", m_images + "/100%.jpg"};
    const std::string list = files[0] + "|" + files[1] + "|";
    EXPECT_EQ(HandOver(ExecArguments(EntryValue(application, "Desktop Entry", "Exec"), files), 1),
              list);
    // The service menu's command is read from the group of its action, not from "Desktop Entry".
    EXPECT_EQ(HandOver(ExecArguments(EntryValue(serviceMenu, "Desktop Action qlmshext", "Exec"),
                                     files),
                       2),
              list);
    // Nautilus runs the script in the files' folder with their names.
    fs::current_path(m_images);
    // The script gets bare names but the record must hold full paths, so the folder can come only
    // from the current folder the child inherits.
    EXPECT_EQ(HandOver({script, "a b.png", "100%.jpg"}, 3), list);
}

// Follows the entries through the switches: "/it" writes three and the log-on entry, "/uc" removes
// the three, "/r" leaves them away, "/ic" brings them back and "/uf" clears everything. Each step
// starts from the state the one before it left.
TEST_F(DesktopEntriesTest, RemovingLeavesNoEntryAndTheLogOnEntryRunsTheSameCommandLine) {
    ASSERT_EQ(RunToEnd(QLM_QLMSHREG, {"/it"}).code, 0);
    const XdgFolders places = CurrentXdgFolders();
    const std::string autostart = AutostartEntryPath(places);
    EXPECT_EQ(autostart, places.configHome + "/autostart/qlmshreg.desktop");
    const ProgramRun check = RunToEnd(kValidator, {autostart});
    EXPECT_EQ(check.code, 0) << check.output;
    // There is no %F to fill here, so the file list is empty and the command must be exactly the
    // registrar and "/r".
    EXPECT_EQ(ExecArguments(EntryValue(autostart, "Desktop Entry", "Exec"), {}),
              (std::vector<std::string>{QLM_QLMSHREG, "/r"}));
    EXPECT_EQ(FilesBelow(places.dataHome).size(), 3u);

    ASSERT_EQ(RunToEnd(QLM_QLMSHREG, {"/uc"}).code, 0);
    EXPECT_EQ(FilesBelow(places.dataHome), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(autostart)); // "/uc" takes only the context menu away

    ASSERT_EQ(RunToEnd(QLM_QLMSHREG, {"/r"}).code, 0); // log-on keeps the switch off
    EXPECT_EQ(FilesBelow(places.dataHome), std::vector<std::string>{});
    ASSERT_EQ(RunToEnd(QLM_QLMSHREG, {"/ic"}).code, 0);
    EXPECT_EQ(FilesBelow(places.dataHome).size(), 3u);
    ASSERT_EQ(RunToEnd(QLM_QLMSHREG, {"/uf"}).code, 0);
    EXPECT_EQ(FilesBelow(places.dataHome), std::vector<std::string>{});
    // The log-on entry had outlived "/uc"; an empty configuration folder shows that "/uf" took it
    // too.
    EXPECT_EQ(FilesBelow(places.configHome), std::vector<std::string>{});
}

} // namespace qlm::test
