// Every topic of the book and every pop-up text the program and its
// libraries ask the help service for, for the book's check (lmdev help).
#pragma once

#include "wintypes.h"

#include <vector>

struct HelpUse {
    bool popup; // a pop-up text of the context-help file, else a topic of the book
    UINT id;
    UINT table; // the help table of a pop-up (a dialog id), 0 for the bars' controls
    const char* where;
};

std::vector<HelpUse> HelpUses();
