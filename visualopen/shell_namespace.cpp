/*
 * Lists the file system's folders for a tree through Qt, unless another namespace object has been
 * installed in its place. Folders travel as path strings, so what RootChildren and SubFolders
 * return can be handed back to SubFolders, DisplayName and Icon. The file system object is made on
 * first use.
 */
#include "shell_namespace.h"

#include <QCollator>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace qlm::vo {

namespace {

class FileSystemNamespace final : public IShellNamespace {
public:
    std::string DesktopPath() override {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return desktop.toStdString();
        return QDir::homePath().toStdString();
    }
    std::string RootName() override { return "Desktop"; }
    std::vector<std::string> RootChildren() override {
        std::vector<std::string> children;
        // Must come first, as SubFolders clears the list. Its result is ignored: an unreadable
        // desktop still leaves the home folder and "/".
        SubFolders(DesktopPath(), &children);
        const std::string home = QDir::homePath().toStdString();
        if (home != DesktopPath()) children.push_back(home);
        if (home != "/") children.push_back("/");
        return children;
    }
    bool SubFolders(const std::string& folder, std::vector<std::string>* children) override {
        children->clear();
        QDir dir(QString::fromStdString(folder));
        if (!dir.exists() || !dir.isReadable()) return false;
        const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
        // Without execute permission the entries cannot be examined, so an empty list then means
        // failure, not a folder without sub-folders.
        if (names.isEmpty() && !QFileInfo(dir.path()).isExecutable()) return false;
        QCollator collator;
        // Digits compare as numbers, which puts "Scan 2" before "Scan 10".
        collator.setNumericMode(true);
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(),
                  [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        const std::string prefix = folder == "/" ? "/" : folder + "/";
        for (const QString& name : sorted) children->push_back(prefix + name.toStdString());
        return true;
    }
    std::string DisplayName(const std::string& folder) override {
        if (folder == "/") return "/";
        // Starts before the last character to pass over a closing slash: "/a/b/" is searched from
        // index 3, finds the slash at 2 and yields "b/", then "b".
        const std::size_t slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
        std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
        if (!name.empty() && name.back() == '/') name.pop_back();
        return name;
    }
    QIcon Icon(const std::string& folder) override {
        const QIcon themed = QIcon::fromTheme(folder == "/" ? "drive-harddisk" : "folder");
        return themed.isNull() ? m_icons.icon(QFileIconProvider::Folder) : themed;
    }

private:
    QFileIconProvider m_icons;
};

FileSystemNamespace& FileSystem() {
    static FileSystemNamespace shell;
    return shell;
}

IShellNamespace* g_shell = nullptr;

} // namespace

IShellNamespace& ShellNamespace() { return g_shell ? *g_shell : FileSystem(); }
void SetShellNamespace(IShellNamespace* shell) { g_shell = shell; }

} // namespace qlm::vo
