// Where the page of an opened image is written: the folder a batch run asks
// for, a mirror of the source folder tree below it, the current folder of a
// web-page batch, or the image's own folder.
#pragma once

#include "wintypes.h"

#include <string>

struct PageFolderRequest {
    std::string imagePath;
    int launchMode = 0;
    DWORD batchFlag = 0;
    DWORD urlBatchFlag = 0;
    std::string batchSave;         // "Batch save" of the interface settings
    std::string urlBatchSave;      // "URL Batch save"
    std::string batchSourceFolder; // "Source folder" of the batch
    std::string currentFolder;     // the process's current folder
};

// The page's path: the chosen folder, "/" and the image's file name (its
// extension kept; the document replaces it later). A missing last level of
// a mirrored folder is created.
std::string ChoosePagePath(const PageFolderRequest& request);
