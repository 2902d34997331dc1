// The registrar's entries on a freedesktop.org desktop, for the current user:
// the context-menu command on the image types as a desktop entry in the
// applications folder (every file manager's "open with"), a KDE service menu
// and a Nautilus script, each running the launcher "qlmshrun" of the install
// folder with the chosen files; and the log-on entry as an XDG autostart
// entry. Folders follow XDG_DATA_HOME and XDG_CONFIG_HOME.
#pragma once

#include <string>
#include <vector>

namespace qlm {

struct XdgFolders {
    std::string dataHome;   // empty when neither the variable nor a home is known
    std::string configHome;
};
// XDG_DATA_HOME and XDG_CONFIG_HOME when absolute, else ~/.local/share and ~/.config.
XdgFolders CurrentXdgFolders();

// The files the context-menu command is made of, and the autostart entry.
std::vector<std::string> ContextMenuEntryPaths(const XdgFolders& places);
std::string AutostartEntryPath(const XdgFolders& places);

// Writes the three context-menu entries for the launcher of folder (with its
// "/"); false when one of them could not be written (those written stay).
bool WriteContextMenuEntries(const XdgFolders& places, const std::string& folder);
// Removes the entries named by ContextMenuEntryPaths.
void RemoveContextMenuEntries(const XdgFolders& places);
// Writes the autostart entry running program with the arguments.
bool WriteAutostartEntry(const XdgFolders& places, const std::string& program,
                         const std::vector<std::string>& args);
void RemoveAutostartEntry(const XdgFolders& places);

// One argument of a desktop entry's Exec key, quoted where the specification
// asks and with "%" doubled, as it is stored in the file (backslashes escaped
// once more). Empty for text a desktop entry cannot hold (control characters).
std::string DesktopExecArgument(const std::string& argument);

// The sixteen image types of the context menu in the order the registrar
// writes them, each with its type in the shared MIME database ("" for
// ".img", ".mac" and ".msp", which it does not give to an image type).
struct ContextMenuType {
    const char* extension;
    const char* mimeType;
};
inline constexpr ContextMenuType kContextMenuTypes[] = {
    {".bmp", "image/bmp"},           {".eps", "image/x-eps"},     {".iff", "image/x-ilbm"},
    {".img", ""},                    {".jpeg", "image/jpeg"},     {".jpg", "image/jpeg"},
    {".gif", "image/gif"},           {".mac", ""},                {".msp", ""},
    {".pcd", "image/x-photo-cd"},    {".pct", "image/x-pict"},    {".pcx", "image/vnd.zbrush.pcx"},
    {".png", "image/png"},           {".psd", "image/vnd.adobe.photoshop"},
    {".tga", "image/x-tga"},         {".tif", "image/tiff"}};

} // namespace qlm
