// The folders the visual open dialog's tree shows. The root, "Desktop",
// stands for the desktop folder (the home folder when there is none); its
// children are the desktop's sub-folders, the home folder and "/". Every
// other place is an absolute folder path. Tests install their own.
#pragma once

#include <QIcon>

#include <string>
#include <vector>

namespace qlm::vo {

class IShellNamespace {
public:
    virtual ~IShellNamespace() = default;
    // The folder the root stands for.
    virtual std::string DesktopPath() = 0;
    // The root's text ("Desktop").
    virtual std::string RootName() = 0;
    // The children of the root.
    virtual std::vector<std::string> RootChildren() = 0;
    // The sub-folders of a folder in the order shown; false when the folder
    // cannot be listed.
    virtual bool SubFolders(const std::string& folder, std::vector<std::string>* children) = 0;
    // The text of a folder in the tree (its name, "/" for the root folder).
    virtual std::string DisplayName(const std::string& folder) = 0;
    virtual QIcon Icon(const std::string& folder) = 0;
};

// The installed namespace (the file system's by default).
IShellNamespace& ShellNamespace();
// Installs one (null: the file system's again); the caller keeps it.
void SetShellNamespace(IShellNamespace* shell);

} // namespace qlm::vo
