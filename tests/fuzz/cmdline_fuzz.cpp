// Feeds arbitrary bytes, split at zero bytes into arguments, to the program's
// command-line parser. Whatever it accepts gives a known parse mode, and every
// name it keeps (image, list file, hand-over number, exchange file) is one of
// the arguments as given.
#include "launch_command_line.h"
#include "launch_mode.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += char(data[i]);
    }
    LaunchMode = 0;
    CLaunchCommandLine line;
    if (!ParseLaunchArguments(args, line)) return 0;
    if (line.m_parseMode < kParsePlain || line.m_parseMode > kParsePluginBatch) __builtin_trap();
    for (const std::string* kept : {&line.m_fileName, &line.m_listFile, &line.m_ipcNumber,
                                    &line.m_exchangeFile})
        if (!kept->empty() && std::find(args.begin(), args.end(), *kept) == args.end())
            __builtin_trap();
    return 0;
}
