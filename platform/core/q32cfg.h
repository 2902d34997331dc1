// The outside configuration library: the product information block of a
// module (its function of ordinal 3). Every module of this system belongs to
// one product, so every module gets that product's block.
#pragma once

#include "module.h"
#include "wintypes.h"

// The product block: 800 bytes of NUL-terminated GB18030 texts.
constexpr int kProductBlockSize = 800;
constexpr int kProductNameOffset = 0;        // the product name
constexpr int kProductSecondNameOffset = 64; // the maker's name
constexpr int kProductVersionOffset = 128;   // the version text
constexpr int kProductLineOffset = 160;      // a line of its own (the licence)
constexpr int kProductTextRoom = 32;         // room of the version text; the others have 64

// Fills the product block of the module (module and resources are the same
// handle here); 1 on success, 0 when the block is null or smaller than
// kProductBlockSize. The block is cleared first.
int q32CfgGetProductInfo(HINSTANCE module, HINSTANCE resources, int size, BYTE* block);
