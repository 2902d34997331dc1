// The program's side of the image plug-ins' hand-over files: the readers are
// CQSlicerApp::ReadExchangeImage and CQSlicerApp::ReadPluginBatchList
// (handover_image.cpp); the file layout lives with the plug-ins' writer.
#pragma once

#include "handover_file.h"
