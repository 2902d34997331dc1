// lmdev qvm: the image-map data file as the document exports and imports it.
// export opens the image, gives it the areas of the options and writes the
// file; import opens the image, imports the file (clipped to the image, with
// its undo item) and prints the map and the Undo menu text.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "afx_ids.h"
#include "cmd_ui.h"
#include "main_resources.h"
#include "prefer_settings.h"
#include "slicer_doc.h"
#include "ui_settings.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace lmdev {

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: lmdev qvm export OUT.qvm IMAGE --rect|--circle|--oval L,T,R,B|"
                 "--poly X,Y,X,Y,X,Y... [--url U] [--target T] [--name N] [--alt A] ...\n"
                 "       lmdev qvm import FILE.qvm IMAGE\n");
    return 2;
}

bool OpenImage(CQSlicerDoc& doc, const char* image) {
    // Fixed defaults, so that the output does not depend on stored settings.
    qlm::RegisterMainResources();
    SetDefaultPreferSettings();
    SetDefaultPreferFlags();
    SetDefaultUiSettings();
    SetDefaultUiFlags();
    if (doc.OnOpenDocument(image) && doc.HasImage()) return true;
    std::fprintf(stderr, "lmdev qvm: cannot open \"%s\"\n", image);
    return false;
}

int Export(int argc, char** argv) {
    if (argc < 2) return -1;
    CQImageMap areas;
    if (const int rc = BuildMapFromOptions(argc - 2, argv + 2, &areas)) return rc;
    CQSlicerDoc doc;
    if (!OpenImage(doc, argv[1])) return 1;
    doc.ImageMap().CopyFrom(&areas);
    if (!doc.ExportImageMap(argv[0])) {
        std::fprintf(stderr, "lmdev qvm: nothing written: %s\n", FailureText().c_str());
        return 1;
    }
    std::printf("wrote %s: %d areas\n", argv[0], doc.ImageMap().GetCount());
    return 0;
}

int Import(int argc, char** argv) {
    if (argc != 2) return -1;
    CQSlicerDoc doc;
    if (!OpenImage(doc, argv[1])) return 1;
    std::printf("image %dx%d\n", doc.WorkImage().Width(), doc.WorkImage().Height());
    if (!doc.ImportImageMapWithUndo(argv[0])) {
        std::fprintf(stderr, "lmdev qvm: %s not imported: %s\n", argv[0], FailureText().c_str());
        return 1;
    }
    PrintImageMap(doc.ImageMap());
    CCmdUI ui(kCmdEditUndo);
    doc.OnUpdateEditUndo(ui);
    std::printf("undo %s\n", ui.GetText().c_str());
    return 0;
}

} // namespace

int RunQvm(int argc, char** argv) {
    int rc = -1;
    if (argc >= 1 && !std::strcmp(argv[0], "export"))
        rc = Export(argc - 1, argv + 1);
    else if (argc >= 1 && !std::strcmp(argv[0], "import"))
        rc = Import(argc - 1, argv + 1);
    return rc < 0 ? Usage() : rc;
}

} // namespace lmdev
