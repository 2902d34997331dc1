/*
 * Writes and deletes the per-user desktop files that offer the launcher on image files and start a
 * program at log-on. CurrentXdgFolders settles the two base folders, and the path helpers derive
 * the file names from them, so writing and removing agree on the places. The program of an Exec
 * line passes through DesktopExecArgument first, and an empty result stops the entry before
 * anything is written. WriteFile then creates the parent folders and commits the text. With an
 * empty base folder the writers return false and the removers do nothing.
 */
#include "desktop_entries.h"

#include "atomic_file_writer.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace qlm {

namespace {

constexpr const char* kLauncher = "qlmshrun";
// The applications entry and the KDE service menu share the file name.
constexpr const char* kMenuEntryName = "qlmshext.desktop";
constexpr const char* kAutostartName = "qlmshreg.desktop";
constexpr const char* kIconName = "qlmpro";

// String table: the shell extension's menu item and its help text, without
// the access key that desktop entries have no use for.
constexpr const char* kMenuText = "Quenra Lumivo Pro 3.0...";
constexpr const char* kMenuHelp = "以 Quenra Lumivo Pro 优化图像文件";
constexpr const char* kAutostartText = "Quenra Lumivo Pro 3.0 shell integration";

// A relative value counts as unset, as the XDG rules ask. With the variable unset and
// HOME=/home/u, "/.local/share" gives /home/u/.local/share; without an absolute HOME the result is
// empty.
std::string Folder(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + underHome;
}

std::string ApplicationsEntry(const XdgFolders& places) {
    return places.dataHome + "/applications/" + kMenuEntryName;
}
std::string ServiceMenu(const XdgFolders& places) {
    return places.dataHome + "/kio/servicemenus/" + kMenuEntryName;
}
std::string NautilusScript(const XdgFolders& places) {
    // Nautilus shows a script under its file name, so the menu text serves as the name and must
    // not contain a "/".
    return places.dataHome + "/nautilus/scripts/" + kMenuText;
}

bool WriteFile(const std::string& path, const std::string& text, int mode) {
    std::error_code ec;
    // The error code keeps a folder failure from throwing; the result rests on the writer's three
    // steps, and Commit runs only once the whole text was accepted.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    AtomicFileWriter writer;
    // The mode is set as given: a service menu only counts when it is executable.
    return writer.Open(path, mode) && writer.Write(text.data(), text.size()) && writer.Commit();
}

std::string MimeTypeList() {
    std::string list;
    for (const ContextMenuType& type : kContextMenuTypes) {
        const std::string entry = std::string(type.mimeType) + ";";
        // The ";" is part of the search, so a type that merely begins a longer one is not taken as
        // present. The sixteen extensions give twelve types: three have none, and .jpeg and .jpg
        // share one.
        if (*type.mimeType && list.find(entry) == std::string::npos) list += entry;
    }
    return list;
}

// 'text' for the shell.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

XdgFolders CurrentXdgFolders() {
    return {Folder("XDG_DATA_HOME", "/.local/share"), Folder("XDG_CONFIG_HOME", "/.config")};
}

std::vector<std::string> ContextMenuEntryPaths(const XdgFolders& places) {
    // RemoveContextMenuEntries works from this list, so a further kind of entry must be added here
    // or it would stay behind.
    return {ApplicationsEntry(places), ServiceMenu(places), NautilusScript(places)};
}

std::string AutostartEntryPath(const XdgFolders& places) {
    return places.configHome + "/autostart/" + kAutostartName;
}

std::string DesktopExecArgument(const std::string& argument) {
    // An empty argument is stored as a pair of quotes, so an empty return value means only that
    // the text was refused.
    bool quote = argument.empty();
    std::string doubled;
    for (char c : argument) {
        // The cast keeps UTF-8 bytes above 0x7F from comparing as negative and being refused. It
        // also turns away NUL, which strchr below would find as its terminator.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
        if (std::strchr(" \"'\\><~|&;$*?#()`", c)) quote = true;
        doubled += c == '%' ? std::string("%%") : std::string(1, c);
    }
    std::string exec;
    if (!quote) {
        exec = doubled;
    } else {
        exec = "\"";
        for (char c : doubled) {
            // Inside the quotes these four characters need a backslash: a$b becomes "a\$b".
            if (std::strchr("\"`$\\", c)) exec += '\\';
            exec += c;
        }
        exec += "\"";
    }
    std::string stored;
    // The file format's own escaping comes on top, so it must run last: one backslash in the
    // argument is two after the quoting and four in the file.
    for (char c : exec) stored += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return stored;
}

bool WriteContextMenuEntries(const XdgFolders& places, const std::string& folder) {
    if (places.dataHome.empty()) return false;
    const std::string launcher = folder + kLauncher;
    const std::string program = DesktopExecArgument(launcher);
    if (program.empty()) return false;
    // %F is the field code for the chosen files. It is added after the quoting, which would have
    // doubled its "%".
    const std::string exec = "Exec=" + program + " %F\n";
    const std::string types = "MimeType=" + MimeTypeList() + "\n";
    const std::string head = std::string("[Desktop Entry]\nType=Application\nName=") + kMenuText +
                             "\nComment=" + kMenuHelp + "\nIcon=" + kIconName + "\n" + exec + types;

    // Hidden from the menus, offered for the types by "open with".
    const std::string application = head + "NoDisplay=true\nTerminal=false\n";
    // The name in Actions must match the group title below, and the group needs an Exec line of
    // its own.
    const std::string serviceMenu = head +
                                    "Actions=qlmshext;\n"
                                    "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                                    "X-KDE-Priority=TopLevel\n"
                                    "\n[Desktop Action qlmshext]\nName=" +
                                    kMenuText + "\nIcon=" + kIconName + "\n" + exec;
    // Nautilus hands the selection as names in the current folder.
    const std::string script = "#!/bin/sh\n# " + std::string(kMenuHelp) + "\nexec " +
                               ShellQuoted(launcher) + " \"$@\"\n";

    bool written = WriteFile(ApplicationsEntry(places), application, 0644);
    // WriteFile stands left of the && so that an earlier failure does not skip this file.
    written = WriteFile(ServiceMenu(places), serviceMenu, 0755) && written;
    written = WriteFile(NautilusScript(places), script, 0755) && written;
    return written;
}

void RemoveContextMenuEntries(const XdgFolders& places) {
    if (places.dataHome.empty()) return;
    // The result is ignored, so an entry that is already gone does not matter.
    for (const std::string& path : ContextMenuEntryPaths(places)) unlink(path.c_str());
}

bool WriteAutostartEntry(const XdgFolders& places, const std::string& program,
                         const std::vector<std::string>& args) {
    if (places.configHome.empty()) return false;
    std::string command = DesktopExecArgument(program);
    if (command.empty()) return false;
    for (const std::string& arg : args) command += " " + DesktopExecArgument(arg);
    const std::string entry = std::string("[Desktop Entry]\nType=Application\nName=") +
                              kAutostartText + "\nExec=" + command +
                              "\nNoDisplay=true\nTerminal=false\n";
    return WriteFile(AutostartEntryPath(places), entry, 0644);
}

void RemoveAutostartEntry(const XdgFolders& places) {
    if (places.configHome.empty()) return;
    unlink(AutostartEntryPath(places).c_str());
}

} // namespace qlm
