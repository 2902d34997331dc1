#include "launch_command_line.h"
#include "launch_mode.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    std::vector<std::string> args;
    bool accepted;
    int parseMode;
    int launchMode;
    const char* fileName;
    const char* listFile;
    const char* ipcNumber;
    const char* exchangeFile;
};

TEST(LaunchCommandLine, Table) {
    const ParseCase cases[] = {
        {{}, true, kParsePlain, 0, "", "", "", ""},
        {{"/home/me/a.png"}, true, kParseOpenFile, 0, "/home/me/a.png", "", "", ""},
        {{"a.png", "b.png"}, true, kParseOpenFile, 0, "b.png", "", "", ""},
        // Switch names in any case, with either lead.
        {{"/ba", "123456", "/fls", "/tmp/l.txt"}, true, kParseBatch, 2, "", "/tmp/l.txt", "123456", ""},
        {{"-ABA", "000001", "-FlS", "l.txt"}, true, kParseAutoBatch, 1, "", "l.txt", "000001", ""},
        {{"/uaba", "42", "/fls", "l"}, true, kParseAutoUrlBatch, 32, "", "l", "42", ""},
        {{"/uba", "42", "-fls", "l"}, true, kParseUrlBatch, 64, "", "l", "42", ""},
        {{"/cm", "654321"}, true, kParseContextMenu, 4, "", "", "654321", ""},
        {{"/fs", "654321"}, true, kParseImageBrowser, 8, "", "", "654321", ""},
        {{"/fp"}, true, kParseWebEditor, 256, "", "", "", ""},
        {{"/aps", "/tmp/x.tmp"}, true, kParseFilterPlugin, 8192, "", "", "", "/tmp/x.tmp"},
        {{"/qpi", "x.tmp"}, true, kParsePlugin, 4096, "", "", "", "x.tmp"},
        {{"/qpib", "x.lst"}, true, kParsePluginBatch, 16, "", "", "", "x.lst"},
        // A second mode switch refuses the command line.
        {{"/ba", "1", "/fls", "l", "/aba"}, false, kParseBatch, 2, "", "l", "1", ""},
        {{"/cm", "/fs"}, false, kParseContextMenu, 4, "", "", "", ""},
        // A second "fls" outside the batch modes is refused; inside them it is not.
        {{"/cm", "/fls", "/fls"}, false, kParseContextMenu, 4, "", "", "", ""},
        {{"/ba", "/fls", "/fls", "l"}, true, kParseBatch, 2, "", "l", "", ""},
        // Every switch in mixed case; a list path with a space arrives as one argument.
        {{"-Uaba", "7", "/FLS", "/tmp/my lists/l 1.txt"}, true, kParseAutoUrlBatch, 32, "",
         "/tmp/my lists/l 1.txt", "7", ""},
        {{"/bA", "7", "-fLs", "my list.txt"}, true, kParseBatch, 2, "", "my list.txt", "7", ""},
        {{"-cM", "1"}, true, kParseContextMenu, 4, "", "", "1", ""},
        {{"/Fs", "1"}, true, kParseImageBrowser, 8, "", "", "1", ""},
        {{"-FP"}, true, kParseWebEditor, 256, "", "", "", ""},
        {{"/APS", "x"}, true, kParseFilterPlugin, 8192, "", "", "", "x"},
        {{"-QpI", "x"}, true, kParsePlugin, 4096, "", "", "", "x"},
        {{"/QPIB", "x"}, true, kParsePluginBatch, 16, "", "", "", "x"},
        {{"-UBA", "7"}, true, kParseUrlBatch, 64, "", "", "7", ""},
        // A second "fls" in a URL batch is refused.
        {{"/uba", "7", "/fls", "l", "-fls"}, false, kParseUrlBatch, 64, "", "l", "7", ""},
        {{"/uaba", "7", "/fls", "l", "/FLS"}, false, kParseAutoUrlBatch, 32, "", "l", "7", ""},
        // A path beginning with "/" that starts like a switch name is still a path.
        {{"/fsimages/a.png"}, true, kParseOpenFile, 0, "/fsimages/a.png", "", "", ""},
        // An unknown switch led by "-" is ignored; led by "/" it is a path.
        {{"-xyz", "a.png"}, true, kParseOpenFile, 0, "a.png", "", "", ""},
        {{"/xyz"}, true, kParseOpenFile, 0, "/xyz", "", "", ""},
        // The image comes before the switch: the plain start stays.
        {{"a.png", "/cm", "1"}, true, kParseContextMenu, 4, "a.png", "", "1", ""},
    };
    for (const ParseCase& c : cases) {
        LaunchMode = 0;
        CLaunchCommandLine info;
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        EXPECT_EQ(ParseLaunchArguments(c.args, info) != 0, c.accepted) << joined;
        EXPECT_EQ(info.m_parseMode, c.parseMode) << joined;
        EXPECT_EQ(LaunchMode, c.launchMode) << joined;
        EXPECT_EQ(info.m_fileName, c.fileName) << joined;
        EXPECT_EQ(info.m_listFile, c.listFile) << joined;
        EXPECT_EQ(info.m_ipcNumber, c.ipcNumber) << joined;
        EXPECT_EQ(info.m_exchangeFile, c.exchangeFile) << joined;
    }
    LaunchMode = 0;
}

} // namespace
