// The record "Batch Slicer Preset" through which the batch sheet hands the
// chosen slicer preset to the second copy: "Name0", "Option0" (the line
// block) and the sub-key "Slice0" with "Slice Count" and one
// "Slice Option%d" cell record per cell.
#pragma once

#include "wintypes.h"

class CPresetManager;

// Writes the record from the slicer preset of that id, in one transaction;
// FALSE when the preset is missing or has no name (nothing is written then)
// or a write failed (nothing is kept then).
BOOL SaveBatchSlicerPreset(const CPresetManager& presets, int presetId);
