// lmdev: the developer driver. Each subcommand runs one headless path of the
// system and prints what it found; the exit code is 0 on success.
#include "lmdev_commands.h"
#include "files.h"
#include "q32base.h"
#include "save_journal.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Looks the first command-line word up in one constant table and returns the matching handler's
// result as the exit code of the process. The same table supplies the usage text, so a row's usage
// string is what the user reads about that command. Two process-wide setup calls come before the
// arguments are examined. A handler receives just the words after the command, so its argv[0] is
// its own first argument and not a program name.
struct Command {
    const char* name;
    // argc can be 0: a bare "lmdev reg" reaches the handler with no words and argv at the
    // terminating null pointer, so a handler must check argc before it reads argv[0].
    int (*run)(int argc, char** argv);
    // Printed after "lmdev ", so the text has to begin with the command word itself.
    const char* usage;
};

// Rows are listed by the usage in this order, and the lookup stops at the first equal name, so
// names must be unique. A new command needs its declaration in lmdev_commands.h and a row here.
const Command kCommands[] = {
    {"reg", lmdev::RunReg,
     "reg get HIVE KEY [NAME] | reg set HIVE KEY NAME dword|sz|bin VALUE | reg dump [HIVE [KEY]]"},
    {"pal", lmdev::RunPal, "pal read FILE"},
    {"help", lmdev::RunHelp, "help check [COLLECTION] | help show ID"},
    {"fio", lmdev::RunFio,
     "fio list | fio info FILE | fio frames FILE | fio write-ani IN OUT [--delay D]..."},
    {"presets", lmdev::RunPresets, "presets list jpeg|gif|png|url|alt|target"},
    {"settings", lmdev::RunSettings, "settings dump"},
    {"info", lmdev::RunInfo, "info FILE"},
    {"layers", lmdev::RunLayers, "layers FILE"},
    {"bg-attr", lmdev::RunBgAttr, "bg-attr --kind K --color 0x00BBGGRR"},
    {"code", lmdev::RunCode,
     "code IN OUT --gif|--jpeg|--png [--colors N] [--dither D] [--loss L] [--quality Q] "
     "[--progressive] [--subsample S] [--png-kind K] [--interlace]"},
    {"optimise", lmdev::RunOptimise,
     "optimise IN OUT --format gif|jpeg|png [--FIELD N]... [--preset ID] "
     "[--emphasis SHAPE,LEVEL1,LEVEL2] [--lock 0x00BBGGRR]..."},
    {"size-search", lmdev::RunSizeSearch, "size-search IN --format jpeg|gif --target BYTES"},
    {"map", lmdev::RunMap,
     "map export OUT.qvm --rect L,T,R,B --url U --alt A [...] | map import FILE.qvm --image W,H "
     "| map html FILE.qvm"},
    {"qvm", lmdev::RunQvm,
     "qvm export OUT.qvm IMAGE --rect L,T,R,B [--url U] [--alt A] [...] | qvm import FILE.qvm "
     "IMAGE"},
    {"qvs", lmdev::RunQvs,
     "qvs export OUT.qvs IMAGE [--vline X]... [--hline Y]... [--lines-only] | qvs import "
     "FILE.qvs IMAGE"},
    {"qvj", lmdev::RunQvj,
     "qvj export OUT.qvj IMAGE [--vline X]... [--hline Y]... | qvj import FILE.qvj IMAGE"},
    {"trace", lmdev::RunTrace, "trace MASK [--invert]"},
    {"wand", lmdev::RunWand, "wand IMAGE X,Y TOLERANCE"},
    {"cells", lmdev::RunCells,
     "cells --size W,H [--vline X[,Y0,Y1]]... [--hline Y[,X0,X1]]... [--even ROWS,COLS]"},
    {"doc", lmdev::RunDoc,
     "doc IMAGE [--vline X]... [--hline Y]... [--crop L,T,R,B] [--resize W,H] "
     "[--snap CELL[,W,H]] [--load CELL=FILE] [--name CELL=NAME] [--undo N] [--redo N]"},
    {"page", lmdev::RunPage,
     "page IMAGE OUT.htm [--vline X[,Y0,Y1]]... [--hline Y[,X0,X1]]... "
     "[--format gif|jpeg|png|png24|CELL=FMT]... [--url CELL=URL]... [--alt CELL=TEXT]... "
     "[--map FILE.qvm] [--absolute] [--charset N] [--image-folder NAME]"},
    {"page-files", lmdev::RunPageFiles,
     "page-files IMAGE [the options of page]... [--speed 0..5]"},
    {"update", lmdev::RunUpdate, "update PAGE IMAGE [the options of page]... [--no]"},
    {"handover", lmdev::RunHandover,
     "handover write-image IMAGE [--mask GREY[=NAME]]... | handover write-list FILE..."},
    {"summary", lmdev::RunSummary, "summary jpeg|gif|png HEX"},
    {"html-scan", lmdev::RunHtmlScan, "html-scan FILE [--url ADDRESS | --local]"},
    {"qvf", lmdev::RunQvf, "qvf read FILE | qvf write FILE PATH..."},
    {"folder-search", lmdev::RunFolderSearch, "folder-search DIR [--sub] [--types GIF,JPG,...]"},
    {"url-fetch", lmdev::RunUrlFetch,
     "url-fetch URL [--proxy HOST:PORT] [--user U --password-file F] [--pick all|N,...] "
     "[--deadline MS]"},
};

// Writes to stderr even when help was asked for, which keeps the text out of redirected output.
void Usage() {
    std::fprintf(stderr, "usage: lmdev COMMAND ...\n");
    for (const Command& c : kCommands) std::fprintf(stderr, "  lmdev %s\n", c.usage);
    std::fprintf(stderr, "HIVE is HKCU (user) or HKLM (machine).\n");
}

} // namespace

int main(int argc, char** argv) {
    qlm::SetUpProcessMemory();
    qlm::SetInterruptedSavesRecord(qlm::kProductKey);
    // The count is tested first because argv[1] is null when no command was given.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        Usage();
        // A missing command counts as misuse and gives 2; help that was asked for gives 0.
        return argc < 2 ? 2 : 0;
    }
    for (const Command& c : kCommands) {
        // The whole word must match, case included. For "lmdev cells --size 10,10" argc is 4, so
        // the handler gets 2 words, starting at "--size".
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "lmdev: unknown command \"%s\"\n", argv[1]);
    Usage();
    return 2;
}
