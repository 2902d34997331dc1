// The fake thunk of the bridge's test variant: it connects, answers the load
// and initialise calls, and "imports" a file by handing back a metafile made
// from the scripted bytes with the scripted header and result.
#pragma once

#include "gff_thunk.h"

#include <functional>
#include <string>
#include <vector>

struct GffFakeScript {
    bool connect = true;
    bool failLoad = false;
    bool failInit = false;
    bool failDialog = false;
    int result = 1;
    std::vector<BYTE> metafile;
    qlm::GffImportHeader header;
    // Runs inside the import and the options dialog.
    std::function<void()> onImport;
    std::function<void()> onDialog;
    // What the thunk was asked.
    int loads = 0, inits = 0, imports = 0, dialogs = 0, ends = 0, frees = 0;
    std::string lastFile, lastFolder, lastFilterPath;
};

// The script of the loaded test variant (its own export).
extern "C" GffFakeScript* gffFakeScript();
using GffFakeScriptProc = GffFakeScript* (*)();
