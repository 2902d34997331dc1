// lmdev page-files: writes the page of an image as the project information
// does (a folder of its own in the temporary root, removed afterwards) and
// prints the files it names with their kinds and sizes, the total and the
// download time at the line speed.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "dlg_project_info.h"
#include "prefer_settings.h"
#include "slicer_doc.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace lmdev {

int RunPageFiles(int argc, char** argv) {
    if (argc < 1 || argv[0][0] == '-')
        return Fail("page-files", "the first word must be the image, not", argc ? argv[0] : "");
    // --speed is ours; the rest are the options of lmdev page.
    std::vector<char*> rest;
    int speed = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--speed") == 0) {
            std::vector<int> n;
            if (i + 1 >= argc || !ParseInts(argv[i + 1], {1}, &n) || n[0] < 0 || n[0] > 5)
                return Fail("page-files", "speed outside 0..5", i + 1 < argc ? argv[i + 1] : "");
            speed = n[0];
            ++i;
        } else {
            rest.push_back(argv[i]);
        }
    }
    std::unique_ptr<CQSlicerDoc> doc;
    if (const int code = OpenPageDocument(argv[0], int(rest.size()), rest.data(), nullptr, &doc))
        return code;
    if (speed >= 0) PreferSettings.lineSpeedIndex = speed;
    PageFileList files;
    if (!qlm::ListPageFiles(*doc, &files, nullptr)) {
        std::fprintf(stderr, "lmdev page-files: no folder for the page: %s\n",
                     FailureText().c_str());
        return 1;
    }
    for (const PageFileRow& row : files.rows)
        std::printf("%d %lu %s\n", row.kind, (unsigned long)row.size, row.name.c_str());
    std::printf("files=%zu total=%lu time=%s\n", files.rows.size(), (unsigned long)files.total,
                qlm::DownloadTimeText(files.total).c_str());
    return 0;
}

} // namespace lmdev
