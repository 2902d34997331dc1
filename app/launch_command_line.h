// The command line of the main program parsed into a parse mode: one mode
// switch (led by "-" or "/", any case) with its arguments, or one plain
// image path. A second mode switch refuses the whole command line.
#pragma once

#include "wintypes.h"

#include <string>
#include <vector>

// Parse modes.
inline constexpr int kParsePlain = 0;
inline constexpr int kParseOpenFile = 1;
inline constexpr int kParseBatch = 2;        // "ba"
inline constexpr int kParseAutoBatch = 3;    // "aba"
inline constexpr int kParseUrlBatch = 4;     // "uba"
inline constexpr int kParseAutoUrlBatch = 5; // "uaba"
inline constexpr int kParseContextMenu = 6;  // "cm"
inline constexpr int kParseImageBrowser = 7; // "fs"
inline constexpr int kParseWebEditor = 8;    // "fp"
inline constexpr int kParsePlugin = 9;       // "qpi"
inline constexpr int kParseFilterPlugin = 10; // "aps"
inline constexpr int kParsePluginBatch = 11; // "qpib"

class CLaunchCommandLine {
public:
    virtual ~CLaunchCommandLine() = default;

    // One argument without its lead character; FALSE refuses the command line.
    virtual BOOL ParseParam(const std::string& param, BOOL isSwitch, BOOL isLast);

    int m_parseMode = kParsePlain;
    BOOL m_listFileFlag = FALSE;
    std::string m_fileName;     // the image of a plain start
    std::string m_listFile;     // the file list of a batch
    std::string m_ipcNumber;    // the six digits of the hand-over record
    std::string m_exchangeFile; // the exchange file, or the plug-in's list file
};

// True when the word (without its lead) is one of the switch names, in any
// case; "/" followed by anything else is a path (so "/home/me/a.png" opens
// the image).
bool IsKnownSwitch(const std::string& word);

// Parses the arguments after the program's name into the command line,
// writing LaunchMode for a mode switch; FALSE at the first refused argument.
BOOL ParseLaunchArguments(const std::vector<std::string>& args, CLaunchCommandLine& cmdInfo);
