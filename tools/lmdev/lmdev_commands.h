// Subcommands of the developer driver; argv holds the words after the command.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CQImageMap;
class CQSlicerDoc;

namespace lmdev {

int RunReg(int argc, char** argv);
int RunFio(int argc, char** argv);
int RunLayers(int argc, char** argv);
int RunPal(int argc, char** argv);
int RunPresets(int argc, char** argv);
int RunSettings(int argc, char** argv);
int RunInfo(int argc, char** argv);
int RunBgAttr(int argc, char** argv);
int RunCode(int argc, char** argv);
int RunOptimise(int argc, char** argv);
int RunSizeSearch(int argc, char** argv);

int RunMap(int argc, char** argv);
int RunQvm(int argc, char** argv);
int RunQvs(int argc, char** argv);
int RunQvj(int argc, char** argv);
int RunTrace(int argc, char** argv);
int RunWand(int argc, char** argv);
int RunCells(int argc, char** argv);
int RunDoc(int argc, char** argv);
int RunPage(int argc, char** argv);
int RunPageFiles(int argc, char** argv);
int RunUpdate(int argc, char** argv);
int RunHandover(int argc, char** argv);
int RunSummary(int argc, char** argv);
int RunHtmlScan(int argc, char** argv);
int RunQvf(int argc, char** argv);
int RunFolderSearch(int argc, char** argv);
int RunUrlFetch(int argc, char** argv);
int RunHelp(int argc, char** argv);

// The image and the options of lmdev page (argv from the first option on),
// shared with lmdev update: fixed defaults, then the document opened, cut and
// given its formats, links, ALT texts and image map. extraFlag takes the
// caller's own flags. 0 with *doc set, else the exit code (reason printed).
int OpenPageDocument(const char* image, int argc, char** argv,
                     const std::function<bool(const std::string&)>& extraFlag,
                     std::unique_ptr<CQSlicerDoc>* doc);

// Areas from --rect|--circle|--oval|--poly options, each followed by its
// --url, --target, --name and --alt: 0 done, -1 bad usage, 1 failure (said).
int BuildMapFromOptions(int argc, char** argv, CQImageMap* map);
void PrintImageMap(const CQImageMap& map);
} // namespace lmdev
