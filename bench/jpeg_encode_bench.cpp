// jpeg_encode_bench: the progressive JPEG encode alone, beside cjpeg on the
// same pixels. Not a test: it prints a table.
//
//   jpeg_encode_bench [--runs N] PHOTO...
//
// Each photo is decoded once (Qt's readers) into the buffer the encoder
// takes, and those pixels are written as a PPM for the peers. Then, run by
// run and interleaved: JpegSave at quality 75, 2 x 2 chroma, progressive, in
// this process (CPU of the whole process over the call, its helper threads
// included), and `cjpeg -progressive -quality 75` of the PPM as a child (one
// thread; its CPU includes reading the PPM). Printed: medians of CPU and
// wall, the CPU ratio, the bytes against `cjpeg -optimize` of the PPM, and
// whether the progressive file decodes to the pixels of the optimised
// baseline file of the same buffer (the same coefficients, every bit sent).
#include "bench_child.h"

#include "q32base.h"
#include "qlmjpgen.h"

#include <QFileInfo>
#include <QCoreApplication>
#include <QImage>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

double ProcessCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return bench::Seconds(usage.ru_utime) + bench::Seconds(usage.ru_stime);
}

long long FileBytes(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).size();
}

bool SaveJpeg(const std::string& path, LONG mode, HBUF buffer) {
    JpegSaveRecord record;
    record.mode = mode;
    record.subsampling = kJpegSubsample411;
    record.quality = 75;
    record.secondQuality = 75;
    return JpegSave(path.c_str(), &record, buffer) != 0;
}

std::vector<BYTE> Decoded(const std::string& path) {
    HBUF buffer = 0;
    int type = 0;
    std::vector<BYTE> pixels;
    if (JpegReadFile(path.c_str(), &buffer, &type, 1, nullptr) != kJpegReadOk)
        return pixels;
    int w = 0, h = 0;
    buf32GetWHU(buffer, &w, &h, nullptr);
    pixels.resize(std::size_t(w) * std::size_t(h) * 3);
    buf32GetMem(buffer, 0, 0, w, h, pixels.data());
    buf32Free(buffer);
    return pixels;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bench::PhotoArgs args = bench::ParsePhotoArgs(argc, argv, "jpeg_encode_bench");
    const std::string scratch = bench::ScratchFolder("jpeg_encode_bench");
    const std::string ppm = scratch + "/in.ppm", ours = scratch + "/ours.jpg",
                      peer = scratch + "/peer.jpg", baseline = scratch + "/baseline.jpg";
    std::printf("%-26s %9s  %13s  %13s  %6s  %9s  %7s\n", "photo", "size", "ours cpu/wall",
                "cjpeg cpu/wall", "cpu x", "bytes x", "pixels");
    double sumOurs = 0, sumPeer = 0;
    long long allOurs = 0, allPeer = 0;
    for (const std::string& photo : args.photos) {
        const QImage image =
            QImage(QString::fromStdString(photo)).convertToFormat(QImage::Format_RGB888);
        if (image.isNull()) {
            std::printf("%-26s cannot read\n", photo.c_str());
            continue;
        }
        const int w = image.width(), h = image.height();
        std::vector<BYTE> rows(std::size_t(w) * std::size_t(h) * 3);
        for (int y = 0; y < h; ++y)
            std::copy_n(image.constScanLine(y), std::size_t(w) * 3, &rows[std::size_t(y) * w * 3]);
        qlm::ScopedBuf buffer;
        if (!buf32Alloc(buffer.Out(), 24, w, h, kBufKindPlain, nullptr) ||
            !buf32MergeMem(buffer.Get(), 0, 0, rows.data(), w, h))
            return 1;
        // The peers get what the encoder reads.
        buf32GetMem(buffer.Get(), 0, 0, w, h, rows.data());
        {
            std::ofstream out(ppm, std::ios::binary);
            out << "P6\n" << w << ' ' << h << "\n255\n";
            out.write(reinterpret_cast<const char*>(rows.data()), std::streamsize(rows.size()));
        }
        std::vector<double> ourCpu, ourWall, peerCpu, peerWall;
        for (int run = 0; run < args.runs; ++run) {
            const double cpu = ProcessCpu(), wall = bench::Now();
            if (!SaveJpeg(ours, kJpegModeProgressive, buffer.Get()))
                return 1;
            ourWall.push_back(bench::Now() - wall);
            ourCpu.push_back(ProcessCpu() - cpu);
            const bench::Times t =
                bench::Run({"cjpeg", "-progressive", "-quality", "75", "-outfile", peer, ppm});
            if (!t.ok)
                return 1;
            peerCpu.push_back(t.cpu);
            peerWall.push_back(t.wall);
        }
        bench::Run({"cjpeg", "-optimize", "-quality", "75", "-outfile", peer, ppm});
        SaveJpeg(baseline, kJpegModeStandardOptimised, buffer.Get());
        const bool same = Decoded(ours) == Decoded(baseline) && !Decoded(ours).empty();
        const double oc = bench::Median(ourCpu), pc = bench::Median(peerCpu);
        sumOurs += oc;
        sumPeer += pc;
        allOurs += FileBytes(ours);
        allPeer += FileBytes(peer);
        const std::string name = QFileInfo(QString::fromStdString(photo)).fileName().toStdString();
        std::printf("%-26s %4dx%-4d  %6.3f/%6.3f  %6.3f/%6.3f  %6.2f  %9.4f  %7s\n", name.c_str(), w,
                    h, oc, bench::Median(ourWall), pc, bench::Median(peerWall), oc / pc,
                    double(FileBytes(ours)) / double(FileBytes(peer)), same ? "same" : "DIFFER");
        std::fflush(stdout);
    }
    std::printf("all: cpu %.3f s against %.3f s (%.2f x); bytes %lld against cjpeg -optimize %lld "
                "(%.4f x)\n",
                sumOurs, sumPeer, sumPeer > 0 ? sumOurs / sumPeer : 0.0, allOurs, allPeer,
                allPeer ? double(allOurs) / double(allPeer) : 0.0);
    return 0;
}
