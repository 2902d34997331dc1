/*
 * Chooses the folder for an opened image's page and joins the image's file name to it. The launch
 * mode selects which batch save folder may apply. If that folder is not wanted, missing or
 * unusable, the folder stays empty and the fallback at the end decides.
 */
#include "output_folder.h"

#include "batch_settings.h"
#include "files.h"
#include "launch_mode.h"
#include "q32comm.h"

#include <sys/stat.h>

namespace {

// Stops at one character, so the root "/" survives.
std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The image's folder below the source folder, mirrored below the output
// folder. Only a leading match of whole folder names counts: a source
// folder that merely appears inside the path is not replaced.
std::string MirrorFolder(const std::string& imageFolder, const std::string& sourceFolder,
                         const std::string& outputFolder) {
    const std::string source = WithoutTrailingSlash(sourceFolder);
    if (source.empty()) return imageFolder;
    // With source "/in", the image folder "/in/a" matches but "/input" does not, as the next
    // character is no slash. The equality test comes first, so that character exists when it is
    // read.
    const bool isPrefix =
        imageFolder == source ||
        (imageFolder.compare(0, source.size(), source) == 0 &&
         (source == "/" || imageFolder[source.size()] == '/'));
    if (!isPrefix) return imageFolder;
    // For "/in/a/b" the rest is "/a/b", which becomes "/out/a/b" below "/out". The root is handled
    // separately because its own slash is the separator.
    const std::string rest = source == "/" ? imageFolder.substr(1) : imageFolder.substr(source.size());
    const std::string output = WithoutTrailingSlash(outputFolder);
    if (rest.empty()) return output;
    return rest.front() == '/' ? (output == "/" ? rest : output + rest) : Join(output, rest);
}

} // namespace

std::string ChoosePagePath(const PageFolderRequest& request) {
    const int mode = request.launchMode;
    const std::string name = GetFileNamePart(request.imagePath);
    std::string ownFolder;
    bool useOwn = false;
    if (mode == kLaunchAutoBatch || mode == kLaunchBatch) {
        ownFolder = request.batchSave;
        useOwn = (request.batchFlag & kBatchSaveFolder) != 0;
    } else if (mode == kLaunchAutoUrlBatch || mode == kLaunchUrlBatch) {
        ownFolder = request.urlBatchSave;
        useOwn = (request.urlBatchFlag & kUrlBatchSaveFolder) != 0;
    }

    std::string folder;
    if (useOwn && !ownFolder.empty()) {
        // Mirroring is limited to the automatic batch over a source folder; a file list or an
        // interactive batch writes straight into the save folder.
        const bool mirrored = mode == kLaunchAutoBatch && !(request.batchFlag & kBatchFileList) &&
                              (request.batchFlag & kBatchRebuildFolders);
        if (mirrored) {
            if (qfdIsDir(ownFolder)) {
                const std::string imageFolder = GetFolderPart(request.imagePath, TRUE);
                std::string target = MirrorFolder(imageFolder, request.batchSourceFolder, ownFolder);
                // mkdir creates one level, so it fails when the parent is missing too. The cleared
                // target then leads to the fallback.
                if (!CheckFolderUsable(nullptr, target, TRUE, TRUE, FALSE, FALSE) &&
                    mkdir(target.c_str(), 0777) != 0) {
                    target.clear();
                }
                folder = target;
            }
        } else if (qfdIsDir(ownFolder)) {
            folder = WithoutTrailingSlash(ownFolder);
        }
    }

    if (folder.empty()) {
        const bool urlSource = (mode == kLaunchAutoUrlBatch || mode == kLaunchUrlBatch) &&
                               !(request.urlBatchFlag & kUrlBatchLocalPage);
        // Images of a web-page batch use the current folder unless the page is local.
        if (urlSource) {
            folder = request.currentFolder;
        } else {
            folder = GetFolderPart(request.imagePath, TRUE);
            if (folder.empty()) folder = request.currentFolder;
        }
    }
    return Join(folder, name);
}
