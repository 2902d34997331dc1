// memory_bench: the peak resident size of each lmdev command that reads a
// photo, above the same command on a 16 x 16 image of the photo's format
// (the program's baseline), against the decoded image (width x height x 3).
// Memory does not depend on the machine's load: one run each. Not run by CI.
//
//   memory_bench [--lmdev PATH] PHOTO|FOLDER...
//
// A folder gives its PNG and JPEG files. Prints a row per photo and command
// and, at the end, the largest ratio of each command.
#include "bench_child.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// One lmdev command as a template; Line() turns its placeholders into real arguments. The name is
// both the printed label and the key of the worst-ratio map in main, so two commands must not
// share one.
struct Command {
    const char* name;
    std::vector<std::string> args; // IN: the photo; OUT: an empty folder for the output
};

const std::vector<Command>& Commands() {
    static const std::vector<Command> kCommands = {
        {"info", {"info", "IN"}},
        {"optimise jpeg", {"optimise", "IN", "OUT/o.jpg", "--format", "jpeg"}},
        {"optimise gif", {"optimise", "IN", "OUT/o.gif", "--format", "gif"}},
        {"optimise png", {"optimise", "IN", "OUT/o.png", "--format", "png"}},
        {"code jpeg", {"code", "IN", "OUT/o.jpg", "--jpeg", "--progressive"}},
        {"code gif", {"code", "IN", "OUT/o.gif", "--gif"}},
        {"code png", {"code", "IN", "OUT/o.png", "--png"}},
        {"page 2x2 jpeg", {"page", "IN", "OUT/page.htm", "--vline", "HALFW", "--hline", "HALFH",
                           "--format", "jpeg"}},
        {"size-search jpeg", {"size-search", "IN", "--format", "jpeg", "--target", "100000"}},
    };
    return kCommands;
}

// Builds the child's argument list, program first. IN, HALFW and HALFH must match a whole
// argument, while OUT is matched as a prefix: with out "/x/out", "OUT/o.jpg" becomes
// "/x/out/o.jpg". Anything else passes through unchanged.
std::vector<std::string> Line(const std::string& lmdev, const Command& c, const std::string& in,
                              const std::string& out, int w, int h) {
    std::vector<std::string> line{lmdev};
    for (const std::string& a : c.args) {
        if (a == "IN") line.push_back(in);
        else if (a.rfind("OUT", 0) == 0) line.push_back(out + a.substr(3));
        else if (a == "HALFW") line.push_back(std::to_string(std::max(1, w / 2)));
        else if (a == "HALFH") line.push_back(std::to_string(std::max(1, h / 2)));
        else line.push_back(a);
    }
    return line;
}

// Expands folders, without descending into subfolders, and keeps the order of the arguments. A
// path that is not a folder goes through unfiltered; the extension test applies to folder entries
// only and is case-sensitive.
std::vector<std::string> Photos(const std::vector<std::string>& args) {
    std::vector<std::string> photos;
    for (const std::string& a : args) {
        if (!std::filesystem::is_directory(a)) {
            photos.push_back(a);
            continue;
        }
        std::vector<std::string> inside;
        for (const auto& e : std::filesystem::directory_iterator(a)) {
            const std::string ext = e.path().extension().string();
            if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") inside.push_back(e.path().string());
        }
        // directory_iterator gives no fixed order, so sorting keeps the rows comparable between
        // runs.
        std::sort(inside.begin(), inside.end());
        photos.insert(photos.end(), inside.begin(), inside.end());
    }
    return photos;
}

} // namespace

int main(int argc, char** argv) {
    const bench::PhotoArgs args = bench::ParsePhotoArgs(argc, argv, "memory_bench");
    const std::string root = bench::ScratchFolder("memory_bench");
    std::map<std::string, double> worst;
    std::printf("%-26s %11s %-18s %8s %8s %7s\n", "photo", "size", "command", "peak MB", "base MB",
                "mem x");
    for (const std::string& photo : Photos(args.photos)) {
        QImageReader reader(QString::fromStdString(photo));
        // The size is asked for before the pixels are read; an invalid one skips this photo only.
        const QSize size = reader.size();
        if (!size.isValid()) {
            std::fprintf(stderr, "cannot read %s\n", photo.c_str());
            continue;
        }
        const bool jpeg = photo.ends_with(".jpg") || photo.ends_with(".jpeg");
        const std::string tiny = root + (jpeg ? "/tiny.jpg" : "/tiny.png");
        // Has to precede read(). The aspect ratio is not kept: every baseline image is exactly 16
        // x 16.
        reader.setScaledSize(QSize(16, 16));
        // A failed read gives a null image, whose save fails too, so a photo with a valid size but
        // undecodable pixels ends the whole run.
        if (!reader.read().save(QString::fromStdString(tiny), jpeg ? "JPEG" : "PNG", 92)) return 1;
        // Bytes at three per pixel: 4000 x 3000 gives 36,000,000. The cast comes first so that the
        // product is not computed in int.
        const double decoded = double(size.width()) * size.height() * 3;
        for (const Command& c : Commands()) {
            const std::string out = root + "/out";
            QDir(QString::fromStdString(out)).removeRecursively();
            QDir().mkpath(QString::fromStdString(out));
            const bench::Times big =
                bench::Run(Line(args.lmdev, c, photo, out, size.width(), size.height()));
            // Emptied again so that the baseline run also starts without output files, as the
            // photo's run did.
            QDir(QString::fromStdString(out)).removeRecursively();
            QDir().mkpath(QString::fromStdString(out));
            const bench::Times base = bench::Run(Line(args.lmdev, c, tiny, out, 16, 16));
            if (!big.ok || !base.ok) {
                std::fprintf(stderr, "%s failed on %s\n", c.name, photo.c_str());
                continue;
            }
            // The sizes are in KiB, hence the 1024. With peaks of 120000 and 50000 KiB and
            // 36,000,000 decoded bytes, 71,680,000 / 36,000,000 gives 1.99.
            const double ratio = double(big.maxRssKb - base.maxRssKb) * 1024.0 / decoded;
            // A new key starts at 0, so a negative ratio never shows in the summary. Failed pairs
            // do not get here and leave no key.
            worst[c.name] = std::max(worst[c.name], ratio);
            const std::string name = photo.substr(photo.rfind('/') + 1).substr(0, 26);
            std::printf("%-26s %5dx%-5d %-18s %8.0f %8.0f %7.2f\n", name.c_str(), size.width(),
                        size.height(), c.name, big.maxRssKb / 1024.0, base.maxRssKb / 1024.0,
                        ratio);
            std::fflush(stdout);
        }
    }
    std::printf("largest peak above the baseline / decoded image:");
    // Walks the table rather than the map to keep the commands in the order of the rows; count()
    // leaves out those that never succeeded.
    for (const Command& c : Commands())
        if (worst.count(c.name)) std::printf(" %s %.2f;", c.name, worst[c.name]);
    std::printf("\n");
    return 0;
}
