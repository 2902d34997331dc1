#include "open_url.h"

#include "message.h"
#include "process.h"

#include <QCursor>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdlib>

namespace {

constexpr const char* kHttpHandler = "x-scheme-handler/http";

std::string Env(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::vector<std::string> SplitPaths(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = list.find(':', start);
        const std::string part = list.substr(start, end == std::string::npos ? end : end - start);
        if (!part.empty()) out.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// The lines of one group of a desktop-style ini file.
std::vector<std::pair<std::string, std::string>> ReadGroup(const std::string& path,
                                                           const std::string& group) {
    std::vector<std::pair<std::string, std::string>> entries;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return entries;
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('[')) {
            inGroup = line == QString::fromStdString("[" + group + "]");
            continue;
        }
        if (!inGroup || line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        entries.emplace_back(line.left(eq).trimmed().toStdString(),
                             line.mid(eq + 1).trimmed().toStdString());
    }
    return entries;
}

std::string HomeDir() { return QDir::homePath().toStdString(); }

std::vector<std::string> DataDirs() {
    std::vector<std::string> dirs{Env("XDG_DATA_HOME", HomeDir() + "/.local/share")};
    for (const std::string& d : SplitPaths(Env("XDG_DATA_DIRS", "/usr/local/share:/usr/share")))
        dirs.push_back(d);
    return dirs;
}

// The desktop entry named the default handler of http addresses.
std::string DefaultHandlerId() {
    std::vector<std::string> lists{Env("XDG_CONFIG_HOME", HomeDir() + "/.config") + "/mimeapps.list"};
    for (const std::string& d : SplitPaths(Env("XDG_CONFIG_DIRS", "/etc/xdg")))
        lists.push_back(d + "/mimeapps.list");
    for (const std::string& d : DataDirs()) {
        lists.push_back(d + "/applications/mimeapps.list");
        lists.push_back(d + "/applications/defaults.list");
    }
    for (const std::string& list : lists) {
        for (const auto& [key, value] : ReadGroup(list, "Default Applications")) {
            if (key != kHttpHandler) continue;
            const std::string first = value.substr(0, value.find(';'));
            if (!first.empty()) return first;
        }
    }
    return {};
}

// The Exec line split as the desktop entry format quotes it.
std::vector<std::string> SplitExec(const std::string& exec) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) word += exec[++i];
            else if (c == '"') quoted = false;
            else word += c;
        } else if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word), word.clear(), inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

} // namespace

std::vector<std::string> BrowserCommandFor(const std::string& url) {
    const std::string id = DefaultHandlerId();
    if (id.empty() || id.find('/') != std::string::npos) return {};
    std::string exec;
    for (const std::string& dir : DataDirs()) {
        for (const auto& [key, value] : ReadGroup(dir + "/applications/" + id, "Desktop Entry"))
            if (key == "Exec") exec = value;
        if (!exec.empty()) break;
    }
    std::vector<std::string> words = SplitExec(exec);
    if (words.empty()) return {};

    std::vector<std::string> command;
    bool urlPlaced = false;
    for (const std::string& w : words) {
        if (w == "%u" || w == "%U" || w == "%f" || w == "%F") {
            if (!urlPlaced) command.push_back(url);
            urlPlaced = true;
        } else if (w.size() == 2 && w[0] == '%') {
            continue; // %i %c %k and the deprecated codes take nothing here
        } else {
            std::string arg;
            for (size_t i = 0; i < w.size(); ++i) {
                if (w[i] == '%' && i + 1 < w.size() && w[i + 1] == '%') arg += '%', ++i;
                else arg += w[i];
            }
            command.push_back(arg);
        }
    }
    if (!urlPlaced) command.push_back(url);

    // The program: a path, or a name found on the search path.
    std::string program = command.front();
    if (program.find('/') == std::string::npos)
        program = QStandardPaths::findExecutable(QString::fromStdString(program)).toStdString();
    if (program.empty()) return {};
    command.front() = program;
    return command;
}

void OpenUrlInDefaultBrowser(const std::string& url) {
    if (url.empty()) return;
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (gui) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const std::vector<std::string> command = BrowserCommandFor(url);
    const bool started = !command.empty() && qlm::StartProcess(command.front(), command, nullptr);
    if (gui) QGuiApplication::restoreOverrideCursor();
    if (command.empty()) ShowMessageBox(nullptr, 20091, 0, 0, 0, 0, 0, FALSE);
    else if (!started) ShowMessageBox(nullptr, 20061, 0, 0, 0, 0, 0, FALSE);
}
