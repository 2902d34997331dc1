/*
 * Turns the argument list into a CLaunchCommandLine. ParseLaunchArguments decides for each
 * argument whether it is a switch and passes it to ParseParam, which acts as a small state
 * machine: the mode and list flag set so far decide where a plain argument is stored. Order
 * therefore matters, and a mode switch has to come before its arguments.
 */
#include "launch_command_line.h"

#include "launch_mode.h"

#include <algorithm>

namespace {

struct SwitchEntry {
    const char* name;
    int parseMode;
    int launchMode;
};

constexpr SwitchEntry kModeSwitches[] = {
    {"aba", kParseAutoBatch, kLaunchAutoBatch},
    {"ba", kParseBatch, kLaunchBatch},
    {"uaba", kParseAutoUrlBatch, kLaunchAutoUrlBatch},
    {"uba", kParseUrlBatch, kLaunchUrlBatch},
    {"cm", kParseContextMenu, kLaunchContextMenu},
    {"fs", kParseImageBrowser, kLaunchImageBrowser},
    {"fp", kParseWebEditor, kLaunchWebEditor},
    {"aps", kParseFilterPlugin, kLaunchFilterPlugin},
    {"qpi", kParsePlugin, kLaunchPlugin},
    {"qpib", kParsePluginBatch, kLaunchPluginBatch},
};
constexpr const char* kListSwitch = "fls";

// ASCII case folding: switch names are ASCII, and bytes of multi-byte
// characters (all 0x80 and above) are left alone.
bool EqualsNoCase(const std::string& a, const char* b) {
    const std::string other(b);
    // The sizes must match before std::equal runs, as it takes no end for the second string and
    // would read past a shorter one.
    if (a.size() != other.size()) return false;
    return std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

bool IsKnownSwitch(const std::string& word) {
    if (EqualsNoCase(word, kListSwitch)) return true;
    return std::any_of(std::begin(kModeSwitches), std::end(kModeSwitches),
                       [&word](const SwitchEntry& e) { return EqualsNoCase(word, e.name); });
}

BOOL CLaunchCommandLine::ParseParam(const std::string& param, BOOL isSwitch, BOOL isLast) {
    if (!isSwitch) {
        // In "-ba 123456 -fls list.txt" the number arrives with the list flag clear and goes to
        // m_ipcNumber, then the path goes to m_listFile. Parse modes 9 to 11 take an exchange file
        // instead. A repeated argument of the same kind replaces the earlier one.
        if (m_parseMode == kParsePlain) m_fileName = param;
        else if (m_listFileFlag) m_listFile = param;
        else if (m_parseMode >= kParsePlugin && m_parseMode <= kParsePluginBatch)
            m_exchangeFile = param;
        else m_ipcNumber = param;
    } else if (EqualsNoCase(param, kListSwitch)) {
        if (m_parseMode != kParseBatch && m_parseMode != kParseAutoBatch && m_listFileFlag)
            return FALSE;
        m_listFileFlag = TRUE;
    } else {
        for (const SwitchEntry& entry : kModeSwitches) {
            if (!EqualsNoCase(param, entry.name)) continue;
            // Any mode already set refuses the line, even the same one again, as in "-ba -BA".
            if (m_parseMode != kParsePlain) return FALSE;
            m_parseMode = entry.parseMode;
            LaunchMode = entry.launchMode;
            break;
        }
        // Any other switch is ignored.
    }
    // Only the last argument can settle this, because a mode switch may still follow a path. With
    // no arguments at all the mode stays kParsePlain.
    if (isLast && m_parseMode == kParsePlain && !m_fileName.empty()) m_parseMode = kParseOpenFile;
    return TRUE;
}

BOOL ParseLaunchArguments(const std::vector<std::string>& args, CLaunchCommandLine& cmdInfo) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool isLast = i + 1 == args.size();
        bool isSwitch = false;
        std::string param = arg;
        if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) {
            // "/BA" becomes the switch "BA", while "/home/me/a.png" keeps its slash and is passed
            // on whole.
            const std::string word = arg.substr(1);
            // "/" before a word that is no switch name starts a path.
            if (arg[0] == '-' || IsKnownSwitch(word)) {
                isSwitch = true;
                param = word;
            }
        }
        if (!cmdInfo.ParseParam(param, isSwitch, isLast)) return FALSE;
    }
    return TRUE;
}
