/*
 * Finds browsers, starts them on a page, and talks to a running browser or web editor through DDE
 * and automation. Paths come from the product's settings keys or from the desktop:
 * DefaultHandlerExec goes from the default-application lists to a desktop entry and splits its
 * Exec line, ResolveProgram turns the first word into an absolute path, and ExpandExec puts the
 * page among the other words. StartBrowserProgram reports its outcome as a message number, which
 * OpenInBrowser shows. The search for installed browsers and for icons uses the same helpers.
 */
#include "browsers.h"

#include "clipboard.h"
#include "dde.h"
#include "files.h"
#include "message.h"
#include "process.h"
#include "registry.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* kCustomBrowserKey = "Custom Browser";
constexpr const char* kCustomIeKey = "Custom IE Path";
constexpr const char* kCustomNnKey = "Custom NN Path";
constexpr DWORD kCustomBrowserBytes = 1024;
constexpr const char* kHttpHandler = "x-scheme-handler/http";

constexpr int kBrowserModule = 3008;
constexpr int kBrowserSub = 600;
// These numbers are both message ids and results of StartBrowserProgram, where 0 means started, so
// none of them may be 0.
constexpr UINT kNotAProgram = 20099;
constexpr UINT kNoBrowser = 20060;
constexpr UINT kStartFailed = 20061;

constexpr const char* kDdeServiceIe = "iexplore";
constexpr const char* kDdeServiceNetscape = "nsshell";
constexpr const char* kDdeOpenUrl = "www_openurl";
constexpr const char* kDdeActivate = "www_activate";

// The editor's identifiers, newest first, with the version each stands for.
struct EditorProgId {
    const char* progId;
    int version;
};
// The order matters: AttachWebEditor stops at the first identifier it can create. Version 0 marks
// the entry without a version, which is exempt from the check for a current page.
constexpr EditorProgId kEditorProgIds[] = {
    {"FrontPage.Editor.4.0", 3},
    {"FrontPage.Editor.3.0", 2},
    {"FrontPage.Editor.2.0", 1},
    {"FrontPage.Editor", 0},
};
constexpr LONG kDispInsertHtmlFile = 19;
constexpr LONG kDispGetActivePage = 21;

std::string ReadKeyDefault(const char* subkey, DWORD size) {
    std::string value;
    HKEY key = OpenProductKey(subkey, TRUE);
    if (!key)
        return value;
    // The null name selects the key's default value. A key that cannot be opened has already given
    // an empty string above.
    ReadStringValue(key, nullptr, value, size, "");
    RegCloseKey(key);
    return value;
}

BOOL WriteKeyDefault(const char* subkey, const char* path) {
    HKEY key = CreateProductKey(subkey, TRUE);
    if (!key)
        return FALSE;
    // A null path is stored as an empty string; the value is not removed.
    const BOOL written = WriteStringValue(key, nullptr, path ? path : "");
    RegCloseKey(key);
    return written;
}

// Desktop defaults ------------------------------------------------------------

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const std::string value = Env(name);
    // A variable that is set but empty counts as unset, so the fallback applies.
    return value.empty() ? fallback : value;
}

std::vector<std::string> Split(const std::string& list, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The comparison includes the end of the list, because start may equal its size after a
    // trailing separator; substr then gives an empty part. Empty parts are dropped, so "a::b:"
    // yields "a" and "b", and callers may read the first character of a part.
    while (start <= list.size()) {
        const size_t end = list.find(separator, start);
        std::string part = list.substr(start, end == std::string::npos ? end : end - start);
        if (!part.empty())
            parts.push_back(std::move(part));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

std::string Trim(const std::string& text) {
    // The carriage return is trimmed as well, so files with CRLF line ends read like others.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value of key in [group] of a desktop-style file; "" when missing.
std::string ReadEntry(const std::string& path, const std::string& group, const std::string& key) {
    // A file that cannot be opened makes the first getline fail, which ends like a missing key.
    std::ifstream in(path);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // The next header ends the search, so a second group of the same name further down is
            // not read.
            if (inGroup)
                break;
            inGroup = line == "[" + group + "]";
            continue;
        }
        if (!inGroup)
            continue;
        // Only the first "=" splits the line, so a value may contain more of them: "Exec=env A=b
        // prog" gives "env A=b prog". The first line with the key wins.
        const size_t eq = line.find('=');
        if (eq != std::string::npos && Trim(line.substr(0, eq)) == key)
            return Trim(line.substr(eq + 1));
    }
    return {};
}

std::string Home() {
    return Env("HOME");
}

std::vector<std::string> DataDirs() {
    // The user's folder comes before the system ones, so a search that stops at its first hit
    // prefers the user's files.
    std::vector<std::string> dirs{EnvOr("XDG_DATA_HOME", Home() + "/.local/share")};
    for (std::string& d : Split(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
        dirs.push_back(std::move(d));
    return dirs;
}

// The lists of default applications, most important first.
std::vector<std::string> DefaultLists() {
    std::vector<std::string> desktops;
    for (std::string d : Split(Env("XDG_CURRENT_DESKTOP"), ':')) {
        // The desktop names are lowered to ASCII small letters for the file names: "GNOME" leads
        // to "gnome-mimeapps.list".
        for (char& c : d)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        desktops.push_back(d);
    }
    std::vector<std::string> configDirs{EnvOr("XDG_CONFIG_HOME", Home() + "/.config")};
    for (std::string& d : Split(EnvOr("XDG_CONFIG_DIRS", "/etc/xdg"), ':'))
        configDirs.push_back(std::move(d));
    std::vector<std::string> lists;
    // Within one folder the lists of the current desktops come before the general one.
    const auto addDir = [&](const std::string& dir) {
        for (const std::string& d : desktops)
            lists.push_back(dir + "/" + d + "-mimeapps.list");
        lists.push_back(dir + "/mimeapps.list");
    };
    for (const std::string& dir : configDirs)
        addDir(dir);
    for (const std::string& dir : DataDirs())
        addDir(dir + "/applications");
    // A separate loop puts the defaults.list files behind the mimeapps lists of all folders, not
    // just behind those of their own folder.
    for (const std::string& dir : DataDirs())
        lists.push_back(dir + "/applications/defaults.list");
    return lists;
}

// The installed desktop entry of a desktop file id; "" when none.
std::string FindDesktopEntry(const std::string& id) {
    // An id is a plain file name; anything else could reach outside the folders.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..")
        return {};
    for (const std::string& dir : DataDirs()) {
        const std::string path = dir + "/applications/" + id;
        struct stat st {};
        // stat follows links, so a link to a regular file counts, while a folder of that name or a
        // dangling link is passed over.
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return path;
    }
    return {};
}

// The Exec line's words, with the desktop entry format's escapes undone.
std::vector<std::string> SplitExec(const std::string& value) {
    // The string escapes of the file come first; the quoting rules of Exec
    // then see the backslashes those leave.
    std::string exec;
    // First pass: undoes the string escapes. Four backslashes in the file become two here, and
    // inside quotes the second pass turns those into one.
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 >= value.size()) {
            exec += value[i];
            continue;
        }
        switch (value[i + 1]) {
        case 's':
            exec += ' ';
            break;
        case 't':
            exec += '\t';
            break;
        case 'n':
            exec += '\n';
            break;
        case 'r':
            exec += '\r';
            break;
        case '\\':
            exec += '\\';
            break;
        default:
            // An unknown escape keeps its backslash. The continue skips the extra step over the
            // next character, so that one is looked at in the next round: a backslash before a
            // quote leaves both for the second pass.
            exec += '\\';
            continue;
        }
        ++i;
    }
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // Inside quotes a backslash takes the next character literally and blanks belong to the
        // word. Outside quotes a backslash is an ordinary character.
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size())
                word += exec[++i];
            else if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == '"') {
            // The word begins with the quote itself, so a pair of quotes with nothing between them
            // still yields an empty word.
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word), word.clear(), inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it; one with an unclosed quote is kept as far as it was
    // read.
    if (inWord)
        words.push_back(word);
    return words;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    // The test for a regular file is needed because folders commonly carry the execute permission
    // too.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A program named without a folder is looked up on PATH, as the desktop does.
std::string ResolveProgram(const std::string& program) {
    if (program.empty())
        return {};
    // A name with a slash is taken only as an absolute path; one like "bin/prog" would depend on
    // the current folder and gives an empty result.
    if (program.find('/') != std::string::npos)
        return program[0] == '/' && IsExecutableFile(program) ? program : std::string();
    for (const std::string& dir : Split(EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin"), ':')) {
        // Relative entries of PATH are skipped for the same reason. Split has dropped the empty
        // ones, so the first character exists.
        if (dir[0] != '/')
            continue;
        const std::string path = dir + "/" + program;
        if (IsExecutableFile(path))
            return path;
    }
    return {};
}

// Expands the field codes of Exec: %u %U %f %F take the target, %% is a "%",
// the others are dropped.
std::vector<std::string> ExpandExec(const std::vector<std::string>& words,
                                    const std::string& target) {
    std::vector<std::string> args;
    bool placed = false;
    // Starts at 1 because word 0 is the program. The words "browser", "--new", "%u" with the
    // target "a.html" give "--new" and "a.html".
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "%u" || w == "%U" || w == "%f" || w == "%F") {
            // When a code stands alone as a word, it adds the target only if nothing has placed it
            // yet; later ones vanish, so the page is not opened twice.
            if (!placed)
                args.push_back(target);
            placed = true;
            continue;
        }
        std::string out;
        bool dropped = false;
        for (size_t j = 0; j < w.size(); ++j) {
            if (w[j] != '%' || j + 1 >= w.size()) {
                out += w[j];
                continue;
            }
            const char code = w[++j];
            if (code == '%')
                out += '%';
            else if (code == 'u' || code == 'U' || code == 'f' || code == 'F') {
                // A code inside a longer word is replaced in place, so "--url=%u" becomes
                // "--url=a.html".
                out += target;
                placed = true;
            } else {
                dropped = true;
            }
        }
        // A word that held nothing but dropped codes, such as "%i", disappears, while a word that
        // was empty from the start is kept as an argument.
        if (!out.empty() || !dropped)
            args.push_back(out);
    }
    // An Exec line without a code for the target still has to receive the page, so it goes last.
    if (!placed)
        args.push_back(target);
    return args;
}

// Every word of the handler's Exec line; empty when the desktop names none.
std::vector<std::string> DefaultHandlerExec() {
    for (const std::string& list : DefaultLists()) {
        const std::string value = ReadEntry(list, "Default Applications", kHttpHandler);
        // The value may name several entries separated by ";". An id whose entry is not installed,
        // or has no Exec words, is passed over for the next one, then for the next list.
        for (const std::string& id : Split(value, ';')) {
            const std::string entry = FindDesktopEntry(Trim(id));
            if (entry.empty())
                continue;
            std::vector<std::string> words = SplitExec(ReadEntry(entry, "Desktop Entry", "Exec"));
            if (!words.empty())
                return words;
        }
    }
    return {};
}

// A target that starts with "-" would be read as an option.
std::string SafeTarget(const std::string& target) {
    // With "./" in front, "-page.html" still names the same file in the current folder, but no
    // longer looks like an option.
    return !target.empty() && target[0] == '-' ? "./" + target : target;
}

// Whether the file is something this system can start: an executable file
// that is a native program or a script whose interpreter exists.
bool IsRunnableProgram(const std::string& path) {
    if (!IsExecutableFile(path))
        return false;
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    in.read(head, sizeof head);
    const std::streamsize got = in.gcount();
    // The literal is split because a hex escape takes every hex digit that follows, and the "E"
    // would be read as part of it. The view carries its length, as head has no terminating zero.
    if (got == 4 && std::string_view(head, 4) == "\x7f"
                                                 "ELF")
        return true;
    if (got < 2 || head[0] != '#' || head[1] != '!')
        return false;
    // A script shorter than four bytes has set the stream's end and fail flags, and getline would
    // not read until they are cleared.
    in.clear();
    std::string line;
    in.seekg(2);
    std::getline(in, line);
    // Only the interpreter itself is checked: for "#!/usr/bin/env tool" that is /usr/bin/env, and
    // whether "tool" exists is not looked at.
    const std::vector<std::string> words = SplitExec(Trim(line));
    return !words.empty() && words[0][0] == '/' && IsExecutableFile(words[0]);
}

// Installed browsers ---------------------------------------------------------

const LONG* g_detectionField = nullptr;

// The usual browsers by the names their packages put on PATH.
constexpr const char* kUsualBrowsers[] = {
    "firefox",        "firefox-esr",
    "chromium",       "chromium-browser",
    "google-chrome",  "google-chrome-stable",
    "microsoft-edge", "brave-browser",
    "vivaldi",        "opera",
    "epiphany",       "falkon",
    "konqueror",      "seamonkey",
    "midori",
};

std::string Canonical(const std::string& path) {
    char buffer[PATH_MAX];
    // A path that cannot be resolved is returned unchanged, so comparisons still have something to
    // work with.
    return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string BaseName(const std::string& path) {
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole name is
    // returned.
    return path.substr(path.find_last_of('/') + 1);
}

// Whether every word after the program is an option or a field code, so the
// program takes the page as its own argument (not "flatpak run ..." or
// "env VAR=... program").
bool TakesPageAlone(const std::vector<std::string>& words) {
    for (size_t i = 1; i < words.size(); ++i)
        if (words[i].empty() || (words[i][0] != '-' && words[i][0] != '%'))
            return false;
    return true;
}

// The program an alternatives link stands for: its links are followed while
// they keep the link's own name (/usr/bin/x-www-browser, then
// /etc/alternatives/x-www-browser).
std::string FollowAlternative(const std::string& link) {
    namespace fs = std::filesystem;
    const std::string name = BaseName(link);
    std::string current = link;
    // The limit of eight steps ends a circle of links. The walk stops as soon as the name changes,
    // so a program that is itself a link keeps the path its package gave it.
    for (int hop = 0; hop < 8 && BaseName(current) == name; ++hop) {
        char buffer[PATH_MAX];
        // readlink writes no terminating zero, so the returned length bounds the string. It fails
        // on a file that is not a link, which ends the walk.
        const ssize_t length = readlink(current.c_str(), buffer, sizeof buffer - 1);
        if (length <= 0)
            break;
        const fs::path target(std::string(buffer, size_t(length)));
        // A relative link target counts from the folder that holds the link, not from the current
        // folder.
        current = (target.is_absolute() ? target : fs::path(current).parent_path() / target)
                      .lexically_normal()
                      .string();
    }
    // If the walk ends at something that cannot be run, the link itself is returned.
    return IsExecutableFile(current) ? current : link;
}

// The desktop entries of one applications folder, by name.
std::vector<std::string> DesktopEntriesIn(const std::string& folder) {
    std::vector<std::string> entries;
    std::error_code error;
    // The error code forms do not throw: a missing folder gives an empty list, and an error on the
    // way ends the loop with what was found so far.
    std::filesystem::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error))
        if (it->path().extension() == ".desktop")
            entries.push_back(it->path().string());
    // The order of a directory listing is unspecified; sorting makes the first match in
    // ProgramIconName the same on each run.
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

namespace qlm {

void SetBrowserDetectionField(const LONG* field) {
    // The pointer is kept, not the value behind it. The field must stay alive until another
    // pointer or null is set, and a change to it takes effect at the next GetBrowserPath call.
    g_detectionField = field;
}

std::vector<std::string> InstalledBrowsers() {
    std::vector<std::string> found, seen;
    const auto add = [&](const std::string& program) {
        if (program.empty() || !IsExecutableFile(program))
            return;
        // Duplicates are recognised by the resolved path, so two names that link to one program
        // are listed once, under the path that came first.
        std::string key = Canonical(program);
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return;
        seen.push_back(std::move(key));
        found.push_back(program);
    };
    // The order of the three sources decides the result: the desktop's default browser comes
    // first, then the system alternative, then the usual names found on PATH.
    const std::vector<std::string> words = DefaultHandlerExec();
    // Callers get a bare program path without the other Exec words, so a handler that needs those
    // words to find the browser is left out.
    if (!words.empty() && TakesPageAlone(words))
        add(ResolveProgram(words[0]));
    if (const std::string alternative = ResolveProgram("x-www-browser"); !alternative.empty())
        add(FollowAlternative(alternative));
    for (const char* name : kUsualBrowsers)
        add(ResolveProgram(name));
    return found;
}

std::string ProgramIconName(const std::string& program) {
    if (program.empty() || !IsExecutableFile(program))
        return {};
    const std::string wanted = Canonical(program);
    for (const std::string& dir : DataDirs()) {
        for (const std::string& entry : DesktopEntriesIn(dir + "/applications")) {
            const std::vector<std::string> words =
                SplitExec(ReadEntry(entry, "Desktop Entry", "Exec"));
            if (words.empty())
                continue;
            const std::string runs = ResolveProgram(words[0]);
            // Both sides are resolved, so an entry that starts the program through a link still
            // matches.
            if (runs.empty() || Canonical(runs) != wanted)
                continue;
            std::string icon = ReadEntry(entry, "Desktop Entry", "Icon");
            // An entry for the right program but without an icon does not end the search; a later
            // entry may have one.
            if (!icon.empty())
                return icon;
        }
    }
    return {};
}

} // namespace qlm

std::string* GetBrowserPath(std::string* out, int kind) {
    if (!out)
        return out;
    // Clearing first means that an unknown kind, or a browser that is not found, leaves an empty
    // string and not the caller's old text.
    out->clear();
    switch (kind) {
    case kBrowserDefault: {
        // Only the program is reported here; DefaultBrowserCommand builds the full command with
        // the other Exec words.
        const std::vector<std::string> words = DefaultHandlerExec();
        if (!words.empty())
            *out = ResolveProgram(words[0]);
        break;
    }
    case kBrowserIe:
    case kBrowserNetscape:
        // With detection switched on, the stored paths of these two kinds are not read at all,
        // even if nothing is found.
        if (g_detectionField && *g_detectionField != 0) {
            const std::vector<std::string> found = qlm::InstalledBrowsers();
            // The distance from kBrowserIe is the index into the list, so that kind gets the first
            // browser found. A list too short for the index leaves the result empty.
            const size_t index = size_t(kind - kBrowserIe);
            if (index < found.size())
                *out = found[index];
        } else {
            *out = ReadKeyDefault(kind == kBrowserIe ? kCustomIeKey : kCustomNnKey, 0);
        }
        break;
    case kBrowserCustom:
        GetCustomBrowserPath(out);
        break;
    default:
        break;
    }
    return out;
}

void GetCustomBrowserPath(std::string* out) {
    if (out)
        *out = ReadKeyDefault(kCustomBrowserKey, kCustomBrowserBytes);
}

BOOL SetCustomBrowserPath(const char* path) {
    return WriteKeyDefault(kCustomBrowserKey, path);
}
BOOL SetCustomIEPath(const char* path) {
    return WriteKeyDefault(kCustomIeKey, path);
}
BOOL SetCustomNNPath(const char* path) {
    return WriteKeyDefault(kCustomNnKey, path);
}

BOOL OpenUrlByDde(const char* browserProgram, const char* url) {
    if (!browserProgram || !*browserProgram || !url || !*url)
        return FALSE;
    std::string program = browserProgram;
    // The lowered copy serves only to recognise the browser; the address is sent unchanged.
    for (char& c : program)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Just the file name is searched, so a folder called "netscape" does not match. A part of the
    // name is enough: "iexplore.exe" is recognised too.
    const std::string name = program.substr(program.find_last_of('/') + 1);
    const char* service = nullptr;
    if (name.find("iexplore") != std::string::npos)
        service = kDdeServiceIe;
    else if (name.find("netscape") != std::string::npos)
        service = kDdeServiceNetscape;
    else
        return FALSE;

    qlm::IDdeClient& dde = qlm::DdeClient();
    // The early return needs no Uninitialize; from here on both outcomes run through the one at
    // the end, after the conversations are closed.
    if (!dde.Initialize())
        return FALSE;
    BOOL accepted = FALSE;
    if (HCONV open = dde.Connect(service, kDdeOpenUrl)) {
        // The address goes with its terminating zero.
        accepted = dde.Execute(open, std::string(url, std::strlen(url) + 1));
        // Bringing the browser forward is tried only once it has accepted the address, and a
        // failure there does not change the result.
        if (accepted) {
            // Brings the browser to the front.
            if (HCONV activate = dde.Connect(service, kDdeActivate)) {
                dde.Request(activate, kDdeActivate, CF_TEXT);
                dde.Disconnect(activate);
            }
        }
        dde.Disconnect(open);
    }
    dde.Uninitialize();
    return accepted;
}

namespace qlm {

std::vector<std::string> DefaultBrowserCommand(const std::string& target) {
    const std::vector<std::string> words = DefaultHandlerExec();
    if (words.empty())
        return {};
    // Only the first word is resolved. If it cannot be found the result is empty, which
    // StartBrowserProgram reports as no browser.
    const std::string program = ResolveProgram(words[0]);
    if (program.empty())
        return {};
    std::vector<std::string> command{program};
    for (std::string& arg : ExpandExec(words, SafeTarget(target)))
        command.push_back(std::move(arg));
    return command;
}

UINT StartBrowserProgram(const std::string& browserPath, const std::string& target, int* pid) {
    std::vector<std::string> command;
    // An empty path means the desktop's default handler with its own Exec words; a given path gets
    // the page as its one argument.
    if (browserPath.empty()) {
        command = DefaultBrowserCommand(target);
        if (command.empty())
            return kNoBrowser;
    } else {
        command = {browserPath, SafeTarget(target)};
    }
    const std::string& program = command[0];
    struct stat st {};
    // This comes before the check for a runnable program so that a missing file and an existing
    // but unsuitable one lead to different messages.
    if (stat(program.c_str(), &st) != 0)
        return kNoBrowser;
    if (!IsRunnableProgram(program))
        return kNotAProgram;
    // Leaves out the program, which StartProcess takes separately.
    const std::vector<std::string> args(command.begin() + 1, command.end());
    return StartProcess(program, args, pid) ? 0 : kStartFailed;
}

BOOL OpenInBrowser(const std::string& browserPath, const std::string& target) {
    const UINT message = StartBrowserProgram(browserPath, target);
    switch (message) {
    case 0:
        return TRUE;
    case kNotAProgram: {
        // The default handler's program is named when no path was given.
        std::string program = browserPath;
        if (program.empty()) {
            // StartBrowserProgram hands back just a number, so the default command is worked out
            // again to find the name for the message.
            const std::vector<std::string> command = DefaultBrowserCommand(target);
            if (!command.empty())
                program = command[0];
        }
        ShowMessageBox(nullptr, kNotAProgram, 0, 0, kBrowserModule, kBrowserSub, 10, FALSE,
                       program.c_str());
        break;
    }
    case kNoBrowser:
        ShowMessageBox(nullptr, kNoBrowser, 0, 0, kBrowserModule, kBrowserSub, 20, FALSE);
        break;
    default:
        ShowMessageBox(nullptr, kStartFailed, 0, 0, kBrowserModule, kBrowserSub, 30, FALSE);
        break;
    }
    return FALSE;
}

} // namespace qlm

std::string CEditorDispatch::GetActivePage() {
    const qlm::AutomationValue page = InvokeMethod(kDispGetActivePage, {});
    // A result of another type than text gives null here and is reported as an empty string, which
    // AttachWebEditor takes as no current page.
    const std::string* text = std::get_if<std::string>(&page);
    return text ? *text : std::string();
}

long CEditorDispatch::InsertHtmlFile(const char* page, const char* reserved,
                                     const char* savedPath) {
    // A null pointer is passed on as an empty automation value, which is different from a text of
    // length zero.
    const auto text = [](const char* s) {
        return s ? qlm::AutomationValue(std::string(s)) : qlm::AutomationValue();
    };
    const qlm::AutomationValue result =
        InvokeMethod(kDispInsertHtmlFile, {text(page), text(reserved), text(savedPath)});
    // A result that is not a LONG is returned as 0, so callers cannot tell it from a real 0.
    const LONG* value = std::get_if<LONG>(&result);
    return value ? *value : 0;
}

int AttachWebEditor(CEditorDispatch* driver, BOOL needPage) {
    if (!driver)
        return -1;
    // Lets go of any earlier connection first, so on failure the driver holds none.
    driver->ReleaseDispatch();
    for (const EditorProgId& editor : kEditorProgIds) {
        if (!driver->CreateDispatch(editor.progId))
            continue;
        // A versioned editor without a current page cannot take the page.
        if (needPage && editor.version > 0 && driver->GetActivePage().empty()) {
            // The search ends here instead of going on to older identifiers.
            driver->ReleaseDispatch();
            return -1;
        }
        // The driver stays connected on success, and releasing it is up to the caller. 0 is a
        // success as well, so failure has to be tested as -1.
        return editor.version;
    }
    return -1;
}

int ProbeWebEditor(BOOL needPage) {
    // Uses a driver of its own, so a caller's connection is not touched, and releases it whatever
    // the outcome.
    CEditorDispatch driver;
    const int version = AttachWebEditor(&driver, needPage);
    driver.ReleaseDispatch();
    return version;
}
