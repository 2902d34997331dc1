// The sizes of the interactive batch's pass over one file: the resized image
// and the even slicing grid, from the batch settings.
#pragma once

#include "batch_settings.h"
#include "geometry.h"

// The smallest side the interactive batch resizes to.
inline constexpr int kBatchMinResizedSide = 4;

// The new size of an image of the given size by the batch block and flag
// (percent, or pixels with or without kept proportions).
SIZE BatchResizedSize(SIZE image, const BatchSettings& data, BatchFlag flag);
// Rows and columns of the even slicing: one cell per 16 pixels of a side
// (at least 1), capped by the block's slice rows and columns.
void BatchEvenGrid(SIZE image, const BatchSettings& data, int* rows, int* columns);
