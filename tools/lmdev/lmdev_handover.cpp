// lmdev handover: the hand-over files of the image plug-ins, written as the
// plug-ins write them into the shared hand-over place.
#include "lmdev_commands.h"

#include "handover_image.h"

#include <QFileInfo>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The image's alpha (or a grey picture's levels) as a mask.
std::vector<BYTE> MaskBytes(const QImage& image, bool alpha) {
    // Converting to one fixed layout makes the offsets below hold for any source: in RGBA8888 the
    // alpha is byte 3 of each 4, in Grayscale8 a pixel is one byte.
    const QImage source = image.convertToFormat(alpha ? QImage::Format_RGBA8888
                                                      : QImage::Format_Grayscale8);
    // The mask is packed, width bytes to a row, whereas QImage pads its rows; hence the copy goes
    // row by row through constScanLine.
    std::vector<BYTE> mask(std::size_t(source.width()) * std::size_t(source.height()));
    for (int y = 0; y < source.height(); ++y) {
        const uchar* row = source.constScanLine(y);
        for (int x = 0; x < source.width(); ++x)
            mask[std::size_t(y) * std::size_t(source.width()) + std::size_t(x)] =
                alpha ? row[4 * x + 3] : row[x];
    }
    return mask;
}

int WriteImage(int argc, char** argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: lmdev handover write-image IMAGE [--mask GREY[=NAME]]...\n");
        return 2;
    }
    const QImage image(QString::fromLocal8Bit(argv[0]));
    if (image.isNull()) {
        std::fprintf(stderr, "lmdev: cannot read \"%s\"\n", argv[0]);
        return 1;
    }
    HandoverImageFile file;
    file.width = image.width();
    file.height = image.height();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* row = rgb.constScanLine(y);
        // Takes the pixels without Qt's padding to a multiple of 4 bytes: a row 5 pixels wide
        // gives 15 of its 16 bytes.
        file.pixels.insert(file.pixels.end(), row, row + 3 * std::size_t(rgb.width()));
    }
    std::vector<std::string> names;
    if (image.hasAlphaChannel()) {
        file.masks.push_back(MaskBytes(image, true));
        // The alpha mask has no name but still takes a place in names, so that names[i] keeps
        // belonging to masks[i].
        names.emplace_back();
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mask") != 0 || i + 1 >= argc) {
            std::fprintf(stderr, "lmdev: unknown option \"%s\"\n", argv[i]);
            return 2;
        }
        std::string option = argv[++i];
        std::string name;
        // The first "=" splits the option: "sky.png=a=b" is the file sky.png with the name "a=b".
        // Without one the whole option is the file and the name stays empty.
        if (const size_t eq = option.find('='); eq != std::string::npos) {
            name = option.substr(eq + 1);
            option.resize(eq);
        }
        const QImage grey(QString::fromLocal8Bit(option.c_str()));
        // MaskBytes sizes a mask by its own picture, so another size would not match the width and
        // height stored in the file.
        if (grey.isNull() || grey.size() != image.size()) {
            std::fprintf(stderr, "lmdev: \"%s\" is no mask of the image's size\n", option.c_str());
            return 1;
        }
        file.masks.push_back(MaskBytes(grey, false));
        names.push_back(name);
    }
    // One name that is not empty is enough to store the whole list, empty entries included, which
    // keeps it in step with the masks; without any, maskNames is left untouched.
    for (const std::string& name : names)
        if (!name.empty()) file.maskNames = names;
    const std::string path = qlm::WriteHandoverImageFile(file, "img");
    if (path.empty()) {
        std::fprintf(stderr, "lmdev: cannot write the exchange file\n");
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

int WriteList(int argc, char** argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: lmdev handover write-list FILE...\n");
        return 2;
    }
    std::vector<std::string> paths;
    // Names are made absolute against this program's working directory, so the list does not
    // depend on the directory of whoever reads it.
    for (int i = 0; i < argc; ++i)
        paths.push_back(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath().toStdString());
    const std::vector<BYTE> bytes = qlm::MakeHandoverList(paths);
    // With at least one path given, an empty result means that the list could not be made.
    if (bytes.empty()) {
        std::fprintf(stderr, "lmdev: a path is too long for a list record\n");
        return 1;
    }
    const std::string path = qlm::WriteHandoverFile(bytes, "lst");
    if (path.empty()) {
        std::fprintf(stderr, "lmdev: cannot write the list file\n");
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

} // namespace

namespace lmdev {

// The handlers receive the arguments after the sub-command, so their argv[0] is the first file.
int RunHandover(int argc, char** argv) {
    if (argc >= 1 && std::strcmp(argv[0], "write-image") == 0) return WriteImage(argc - 1, argv + 1);
    if (argc >= 1 && std::strcmp(argv[0], "write-list") == 0) return WriteList(argc - 1, argv + 1);
    std::fprintf(stderr, "usage: lmdev handover write-image IMAGE [--mask GREY[=NAME]]... | "
                         "lmdev handover write-list FILE...\n");
    return 2;
}

} // namespace lmdev
