// The record "Batch Slicer Preset" through which the batch sheet hands the
// chosen slicer preset to the second copy: "Name0", "Option0" (the line
// block) and the sub-key "Slice0" with "Slice Count" and one
// "Slice Option%d" cell record per cell.
#pragma once

#include "doc_preset_item.h"
#include "wintypes.h"

#include <memory>

class CPresetManager;

// Writes the record from the slicer preset of that id, in one transaction;
// FALSE when the preset is missing or has no name (nothing is written then)
// or a write failed (nothing is kept then).
BOOL SaveBatchSlicerPreset(const CPresetManager& presets, int presetId);

// Reads the record: null when it is missing or damaged (no name, a line block
// of no or more than 4096 bytes, a cell count the lines cannot make, a cell
// record missing).
std::unique_ptr<CDocPresetItem> ReadBatchSlicerPreset();
