// Subcommands of the developer driver; argv holds the words after the command.
#pragma once

namespace lmdev {

int RunReg(int argc, char** argv);
int RunPal(int argc, char** argv);
int RunPresets(int argc, char** argv);
int RunSettings(int argc, char** argv);
int RunInfo(int argc, char** argv);
int RunBgAttr(int argc, char** argv);
int RunCode(int argc, char** argv);
int RunOptimise(int argc, char** argv);
int RunSizeSearch(int argc, char** argv);

int RunMap(int argc, char** argv);
int RunTrace(int argc, char** argv);
int RunWand(int argc, char** argv);
int RunCells(int argc, char** argv);
int RunDoc(int argc, char** argv);

} // namespace lmdev
