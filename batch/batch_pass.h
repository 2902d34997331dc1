// The sizes of the batch's pass over one file: the resized image
// and the even slicing grid, from the batch settings.
#pragma once

#include "batch_settings.h"
#include "geometry.h"

// The smallest side the interactive batch resizes to.
inline constexpr int kBatchMinResizedSide = 4;

// The smallest side the automatic batch resizes to.
inline constexpr int kAutoBatchMinResizedSide = 1;

// The new size of an image of the given size by the batch block and flag
// (percent rounded up, or pixels with or without kept proportions); a side
// below minSide becomes minSide.
SIZE BatchResizedSize(SIZE image, const BatchSettings& data, BatchFlag flag,
                      int minSide = kBatchMinResizedSide);
// Rows and columns of the even slicing: one cell per 16 pixels of a side
// (at least 1), capped by the block's slice rows and columns.
void BatchEvenGrid(SIZE image, const BatchSettings& data, int* rows, int* columns);
