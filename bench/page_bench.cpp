// Times the page path on photos beside the bare decode of the photo
// (ref_decode) plus one `cjpeg -optimize` of the whole photo, interleaved run
// by run in one process: `lmdev page` slicing the photo 4 x 4 into JPEG
// cells, and `lmdev info` (loading only). Not run by CI.
//
//   page_bench [--runs N] [--lmdev PATH] PHOTO...
//
// Prints, per photo, the medians of wall and CPU time (user + system of the
// child) and the ratios to the peer, decode + cjpeg. cjpeg reads a PPM of the
// photo made once beforehand, so its figure is the encoder alone.
#include <QImage>
#include <QString>

#include "bench_child.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using bench::Median;
using bench::Run;
using bench::Times;

int main(int argc, char** argv) {
    const bench::PhotoArgs args = bench::ParsePhotoArgs(argc, argv, "page_bench");
    const int runs = args.runs;
    const std::string& lmdev = args.lmdev;
    const std::vector<std::string>& photos = args.photos;
    const std::string root = bench::ScratchFolder("page_bench");

    const std::string refDecode = bench::Folder(argv[0]) + "/ref_decode";
    std::printf("%-28s %9s %9s %9s %9s %9s %9s %7s %7s %9s %9s\n", "photo", "page s",
                "page cpu", "decode s", "dec cpu", "cjpeg s", "cjpeg cpu", "wall x", "cpu x",
                "info s", "info cpu");
    for (std::size_t p = 0; p < photos.size(); ++p) {
        const std::string& photo = photos[p];
        const QImage image(QString::fromStdString(photo));
        if (image.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", photo.c_str());
            continue;
        }
        const std::string ppm = root + "/photo" + std::to_string(p) + ".ppm";
        if (!image.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(ppm), "PPM"))
            return 1;
        const int w = image.width(), h = image.height();
        std::vector<std::string> page = {lmdev, "page", photo, root + "/out/page.htm"};
        for (int k = 1; k < 4; ++k) {
            page.insert(page.end(), {"--vline", std::to_string(w * k / 4)});
            page.insert(page.end(), {"--hline", std::to_string(h * k / 4)});
        }
        page.insert(page.end(), {"--format", "jpeg"});
        const std::vector<std::string> cjpeg = {"cjpeg", "-optimize", "-outfile",
                                                root + "/whole.jpg", ppm};
        const std::vector<std::string> info = {lmdev, "info", photo};
        const std::vector<std::string> decode = {refDecode, photo};

        std::vector<double> pageWall, pageCpu, jpegWall, jpegCpu, infoWall, infoCpu;
        std::vector<double> decodeWall, decodeCpu, peerWall, peerCpu;
        for (int r = 0; r < runs; ++r) {
            std::system(("rm -rf '" + root + "/out' && mkdir -p '" + root + "/out'").c_str());
            const Times a = Run(page), d = Run(decode), b = Run(cjpeg), c = Run(info);
            if (!a.ok || !b.ok || !c.ok || !d.ok) {
                std::fprintf(stderr, "a run failed on %s (page %d, decode %d, cjpeg %d, info %d)\n",
                             photo.c_str(), a.ok, d.ok, b.ok, c.ok);
                return 1;
            }
            decodeWall.push_back(d.wall);
            decodeCpu.push_back(d.cpu);
            peerWall.push_back(d.wall + b.wall);
            peerCpu.push_back(d.cpu + b.cpu);
            pageWall.push_back(a.wall);
            pageCpu.push_back(a.cpu);
            jpegWall.push_back(b.wall);
            jpegCpu.push_back(b.cpu);
            infoWall.push_back(c.wall);
            infoCpu.push_back(c.cpu);
        }
        const double pw = Median(pageWall), pc = Median(pageCpu);
        const double sw = Median(peerWall), sc = Median(peerCpu);
        std::string name = photo.substr(photo.rfind('/') + 1);
        name = name.substr(0, 18) + " " + std::to_string(w) + "x" + std::to_string(h);
        std::printf("%-28s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %7.2f %7.2f %9.3f %9.3f\n",
                    name.c_str(), pw, pc, Median(decodeWall), Median(decodeCpu), Median(jpegWall),
                    Median(jpegCpu), sw > 0 ? pw / sw : 0, sc > 0 ? pc / sc : 0,
                    Median(infoWall), Median(infoCpu));
    }
    std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}
