// Times the page path on photos beside one `cjpeg -optimize` of the whole
// photo, interleaved run by run in one process: `lmdev page` slicing the
// photo 4 x 4 into JPEG cells, and `lmdev info` (loading only). Not run by CI.
//
//   page_bench [--runs N] [--lmdev PATH] PHOTO...
//
// Prints, per photo, the medians of wall and CPU time (user + system of the
// child) and the ratios to cjpeg. cjpeg reads a PPM of the photo made once
// beforehand, so its figure is the encoder alone.
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Times {
    double wall = 0; // seconds
    double cpu = 0;  // seconds, user + system
    bool ok = false;
};

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the program with its output thrown away; the child's own times.
Times Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Times t;
    const double start = Now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return t;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    t.wall = Now() - start;
    t.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return t;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Folder(const char* argv0) {
    const std::string self = argv0;
    const std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string lmdev = Folder(argv[0]) + "/lmdev";
    std::vector<std::string> photos;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--lmdev") && i + 1 < argc)
            lmdev = argv[++i];
        else
            photos.push_back(argv[i]);
    }
    if (photos.empty()) {
        std::fprintf(stderr, "usage: page_bench [--runs N] [--lmdev PATH] PHOTO...\n");
        return 2;
    }
    char folder[] = "/tmp/qlm_page_bench_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string root = folder;
    setenv("QLM_REGISTRY_DIR", (root + "/registry").c_str(), 1);
    setenv("QLM_TEMP_DIR", (root + "/temp").c_str(), 1);

    std::printf("%-28s %9s %9s %9s %9s %7s %7s %9s %9s\n", "photo", "page s", "page cpu",
                "cjpeg s", "cjpeg cpu", "wall x", "cpu x", "info s", "info cpu");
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

        std::vector<double> pageWall, pageCpu, jpegWall, jpegCpu, infoWall, infoCpu;
        for (int r = 0; r < runs; ++r) {
            std::system(("rm -rf '" + root + "/out' && mkdir -p '" + root + "/out'").c_str());
            const Times a = Run(page), b = Run(cjpeg), c = Run(info);
            if (!a.ok || !b.ok || !c.ok) {
                std::fprintf(stderr, "a run failed on %s (page %d, cjpeg %d, info %d)\n",
                             photo.c_str(), a.ok, b.ok, c.ok);
                return 1;
            }
            pageWall.push_back(a.wall);
            pageCpu.push_back(a.cpu);
            jpegWall.push_back(b.wall);
            jpegCpu.push_back(b.cpu);
            infoWall.push_back(c.wall);
            infoCpu.push_back(c.cpu);
        }
        const double pw = Median(pageWall), pc = Median(pageCpu);
        const double jw = Median(jpegWall), jc = Median(jpegCpu);
        std::string name = photo.substr(photo.rfind('/') + 1);
        name = name.substr(0, 18) + " " + std::to_string(w) + "x" + std::to_string(h);
        std::printf("%-28s %9.3f %9.3f %9.3f %9.3f %7.2f %7.2f %9.3f %9.3f\n", name.c_str(), pw,
                    pc, jw, jc, jw > 0 ? pw / jw : 0, jc > 0 ? pc / jc : 0, Median(infoWall),
                    Median(infoCpu));
    }
    std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}
