// Times the Optimizer mode of the running program on a photo with one JPEG
// cell, driven offscreen as a user drives it: the switch to the mode until
// both panes show, and quality steps (75 -> 74 -> ...) through the call the
// optimisation panel makes, until the new picture, size and download time
// show. Beside it, in the same run: the bare decode of the photo
// (ref_decode) and cjpeg of the same pixels with the cell's JPEG settings.
// Not run by CI.
//
//   optimizer_bench PHOTO [STEPS]
//
// Ends with one line:
//   switch=S step=T cjpeg=C rss_mb=R decoded_mb=D
// S and T wall seconds (T the median of STEPS steps, default 5), C the wall
// seconds of cjpeg, R the peak resident size of this process and D the
// decoded image (width x height x 3), in MiB.
#include "bench_child.h"
#include "cell_opti.h"
#include "command_ids.h"
#include "dlg_optimizer.h"
#include "main_frame.h"
#include "option_blocks.h"
#include "prefer_settings.h"
#include "program_services.h"
#include "q32base.h"
#include "slicer_app.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "web_browser.h"

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

double CpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Wall and CPU seconds of one action with the events it posts.
struct Span {
    double wall = 0, cpu = 0;
};

template <typename Action>
Span Time(Action act) {
    const double wall = bench::Now(), cpu = CpuNow();
    act();
    Settle();
    return {bench::Now() - wall, CpuNow() - cpu};
}

// The peak resident size so far, MiB.
double PeakMb() {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    return double(self.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: optimizer_bench PHOTO [STEPS]\n");
        return 2;
    }
    const std::string photo = argv[1];
    const int steps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string root = bench::ScratchFolder("optimizer_bench");
    const std::string here = bench::Folder(argv[0]);

    // As the program starts for "qlmpro PHOTO", with the default preferences
    // (kept in the scratch folder), the Slicer mode first and a 24-bit display.
    qlm::SetUpProcessMemory();
    qlm::PrepareWebBrowser();
    int qtArgc = 2;
    char* qtArgv[] = {argv[0], argv[1], nullptr};
    QApplication qapp(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("qlmpro"));
    QApplication::setQuitOnLastWindowClosed(false);
    qlm::InstallProgramServices();
    qlm::SetDisplayDepthOverride(24);
    SetDefaultPreferSettings();
    PreferSettings.plainStartWorkMode = kWorkModeSlicer;
    SavePreferSettings();
    CQSlicerApp app;
    CMainFrame* frame = app.InitInstance() ? app.GetMainFrame() : nullptr;
    if (frame) {
        frame->showNormal();
        frame->resize(1280, 900);
        Settle();
    }
    if (!frame || !frame->GetSlicerView()) {
        std::fprintf(stderr, "cannot open %s\n", photo.c_str());
        return 1;
    }
    CDlgOptimizer* pane = frame->GetSlicerView()->Optimizer();
    const CQSlicerDoc* doc = frame->GetSlicerDoc();
    const int width = doc->WorkImage().Width(), height = doc->WorkImage().Height();

    const double openedMb = PeakMb();
    const Span switched = Time([&] { frame->ExecuteCommand(kCmdWorkModeFirst + 3); });
    CCellOpti* settings = pane->GetCurrentCellOpti();
    if (!pane->IsShown() || !settings || settings->format != 0) {
        std::fprintf(stderr, "the Optimizer mode shows no JPEG cell\n");
        return 1;
    }
    std::printf("photo %s, %d x %d, one cell\n", photo.c_str(), width, height);
    std::printf("switch to Optimizer: %.3f s wall, %.3f s CPU; optimised %s\n", switched.wall,
                switched.cpu, pane->ControlText(kOptOptimizedSize).toUtf8().constData());
    std::printf("peak resident: %.0f MiB with the photo open, %.0f MiB after the switch\n",
                openedMb, PeakMb());

    std::vector<double> stepWall, stepCpu;
    JpegOptions jpeg = settings->jpegOptions;
    const int mode = jpeg.mode, firstQuality = jpeg.quality;
    for (int i = 0; i < steps; ++i) {
        jpeg.quality = jpeg.secondQuality = BYTE(firstQuality - 1 - i);
        const QString before = pane->ControlText(kOptOptimizedSize);
        const Span step = Time([&] { pane->SetJpegOptions(&jpeg, settings->jpegPresetId); });
        stepWall.push_back(step.wall);
        stepCpu.push_back(step.cpu);
        std::printf("quality %d: %.3f s wall, %.3f s CPU; optimised %s%s\n", int(jpeg.quality),
                    step.wall, step.cpu, pane->ControlText(kOptOptimizedSize).toUtf8().constData(),
                    pane->ControlText(kOptOptimizedSize) == before ? " (unchanged)" : "");
    }
    const double rssMb = PeakMb();

    // The peers, one thread each: the bare decode, and cjpeg of the same
    // pixels (from a PPM made beforehand) in the cell's mode and quality.
    const bench::Times decode = bench::Run({here + "/ref_decode", photo});
    const std::string ppm = root + "/cell.ppm";
    if (!QImage(QString::fromStdString(photo))
             .convertToFormat(QImage::Format_RGB888)
             .save(QString::fromStdString(ppm), "PPM"))
        return 1;
    std::vector<std::string> cjpegArgs = {"cjpeg", "-quality", std::to_string(firstQuality - 1)};
    if (mode == 0) cjpegArgs.push_back("-progressive");
    if (mode != 1) cjpegArgs.push_back("-optimize");
    cjpegArgs.insert(cjpegArgs.end(), {"-outfile", root + "/cell.jpg", ppm});
    const bench::Times cjpeg = bench::Run(cjpegArgs);
    if (!decode.ok || !cjpeg.ok) {
        std::fprintf(stderr, "a peer failed (ref_decode %d, cjpeg %d)\n", decode.ok, cjpeg.ok);
        return 1;
    }
    std::printf("peers: bare decode %.3f s wall, %.3f s CPU; cjpeg (mode %d) %.3f s wall, "
                "%.3f s CPU\n",
                decode.wall, decode.cpu, mode, cjpeg.wall, cjpeg.cpu);
    const double step = bench::Median(stepWall);
    std::printf("goals: switch %.3f s against %.3f s (decode + 1.5 x cjpeg + 0.2), step %.3f s "
                "against %.3f s (1.5 x cjpeg + 0.15); step CPU %.3f s\n",
                switched.wall, decode.wall + 1.5 * cjpeg.wall + 0.2, step, 1.5 * cjpeg.wall + 0.15,
                bench::Median(stepCpu));

    if (CQSlicerDoc* d = frame->GetSlicerDoc()) d->SetModifiedFlag(FALSE);
    frame->close();
    app.ExitInstance();
    std::system(("rm -rf '" + root + "'").c_str());
    std::printf("switch=%.3f step=%.3f cjpeg=%.3f rss_mb=%.0f decoded_mb=%.1f\n", switched.wall,
                step, cjpeg.wall, rssMb, double(width) * height * 3 / (1024.0 * 1024.0));
    return 0;
}
