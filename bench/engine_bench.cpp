// engine_bench: the optimisation engine against the usual tools, each run as
// its own process and interleaved image by image, with wall and CPU time and
// the peak resident size of every child. Not a test: it prints a table.
//
//   engine_bench --lmdev NEW [--old OLD] [--runs N] [--big IMAGE]... [--mp IMAGE]
//                [--rows gif,heap,png,jpeg,loss,lossyrd,search] DIR
//
// NEW and OLD are lmdev programs (this build's and the build before the
// change: bytes "vs before" and the pixel checks compare with OLD). DIR holds
// the PNG photos of the folder rows; IMAGE the large photos (GIF-256 and heap
// rows, --big repeated) and the 1-megapixel one (GIF size-search time). Peers:
// ImageMagick's convert -colors 256 then gifsicle -O3, pngquant 256,
// cjpeg -optimize; lossyrd (not in the default rows) pngquant then gifsicle
// --lossy. The peers inherit the environment: OMP_NUM_THREADS=1 and
// MAGICK_THREAD_LIMIT=1 run them on one thread.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One child's result. The default-constructed value doubles as the failure value: Exec returns it
// with ok false and zero times when no pipe can be made, the fork fails or the child cannot be
// waited for. A child that ran but exited with an error has real times and ok false, so callers
// that care must test ok and not the times.
struct Run {
    bool ok = false;
    double wall = 0; // seconds
    double cpu = 0;  // user + system seconds
    long maxRssKb = 0;
    std::string out; // standard output
};

// The folders of the new and the old lmdev's own libraries, so that copies of
// the programs run with the libraries beside them.
std::string g_newLibs, g_oldLibs;

// Runs argv as a child; its standard output is kept.
Run Exec(const std::vector<std::string>& argv, bool oldLibs = false) {
    Run r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    // The clock starts before the fork and stops after wait4, so wall time includes creating the
    // process and loading its program, for our tool and the peers alike.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's descriptor 1 becomes the pipe's write end. Both original descriptors are
        // then closed, as the copy on 1 is enough. Standard error is left alone, so a tool's error
        // messages still reach the terminal.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // Set after the fork, so it changes the child's environment and not the benchmark's own.
        // That lets one process alternate between the new and the old build with different library
        // folders. The peers get the new build's folder too, since oldLibs defaults to false.
        setenv("LD_LIBRARY_PATH", (oldLibs ? g_oldLibs : g_newLibs).c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execvp finds the end of the argument list by this null pointer. The other pointers refer
        // into argv's strings, which stay alive until the program is replaced.
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if execvp failed, for example because a peer is not installed. _exit skips
        // the parent's exit handlers and buffered output, which the child holds a copy of. The
        // status 127 makes ok false in the parent.
        _exit(127);
    }
    // The parent has to give up its write end before reading. While any copy of it is open, read
    // never reports the end of the output, and the loop below would hang after the child has
    // exited.
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    // Drained to the end before waiting. In the other order, a child that prints more than the
    // pipe can hold would block in its write while the parent blocked in wait4.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        r.out.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 hands back the usage of this one child. getrusage with RUSAGE_CHILDREN would give
    // totals, and a peak, over all the children so far, which could not be split by tool.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.maxRssKb = usage.ru_maxrss;
    // A child killed by a signal has no exit status, so WIFEXITED is tested first. Both a signal
    // and a nonzero status count as failure.
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Joins two steps of a peer pipeline that ran one after the other. Times add up, but the peak is
// the larger of the two because the processes were never resident together: 1 s at 80 MB and 2 s
// at 50 MB give 3 s at 80 MB.
Run Sum(const Run& a, const Run& b) {
    Run r;
    r.ok = a.ok && b.ok;
    r.wall = a.wall + b.wall;
    r.cpu = a.cpu + b.cpu;
    r.maxRssKb = std::max(a.maxRssKb, b.maxRssKb);
    return r;
}

// QFileInfo reports 0 for a file that does not exist, so a missing output shows up as zero bytes
// and not as an error.
long long Bytes(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).size();
}

// Takes its argument by value because it sorts it, which leaves the caller's order of runs intact.
// An odd count gives the middle value, an even one the mean of the middle two: {4, 1, 3, 2} sorts
// to 1, 2, 3, 4 and gives 2.5. An empty list gives 0, which is what the rows print when there is
// no old build.
double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Brings every file to three bytes per pixel, whatever its own format (palette, grey, with alpha),
// so that Psnr can walk the bytes of two images in step. An unreadable file gives a null image.
QImage Load(const std::string& path) {
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB888);
}

// Peak signal-to-noise ratio in dB over all the colour bytes; both images must come from Load. If
// every byte is off by 1, the mean squared error is 1 and the result is 10 * log10(65025), about
// 48.13 dB. Unequal sizes or a null image give -1, and identical pixels give 99 in place of
// infinity.
double Psnr(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return -1;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Fetched row by row because QImage pads its scan lines to a multiple of four bytes. The
        // inner loop stops at width * 3 and so leaves the padding out of the sum.
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < a.width() * 3; ++x) {
            const double d = double(p[x]) - double(q[x]);
            sum += d * d;
        }
    }
    const double mse = sum / (double(a.width()) * a.height() * 3);
    return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

bool SamePixels(const std::string& a, const std::string& b) {
    const QImage x = Load(a), y = Load(b);
    // The null test is needed because two files that both fail to load would compare equal.
    return !x.isNull() && x == y;
}

struct Options {
    // main collects every --big in bigs and copies one at a time into big before it calls the rows
    // that read it. The folder rows do not use big.
    std::string lmdev, old, big, mp, dir;
    std::vector<std::string> bigs;
    std::string rows = "gif,heap,png,jpeg,loss,search";
    int runs = 3;
    bool Row(const char* name) const {
        // List and name are both wrapped in commas, so only whole entries match. With rows set to
        // "gif,lossyrd", the search for ",loss," in ",gif,lossyrd," fails, where a plain search
        // for "loss" would wrongly hit lossyrd.
        return ("," + rows + ",").find(std::string(",") + name + ",") != std::string::npos;
    }
};

// Builds the command line that every optimise run shares, with the row's own options at the end.
// Passing o.old as the program is only half of running the old build: Exec needs its oldLibs flag
// as well.
std::vector<std::string> Optimise(const std::string& lmdev, const std::string& in,
                                  const std::string& out, const std::string& format,
                                  std::vector<std::string> fields) {
    std::vector<std::string> a = {lmdev, "optimise", in, out, "--format", format};
    a.insert(a.end(), fields.begin(), fields.end());
    return a;
}

// Shared by the GIF-256, loss and rate-distortion rows, so that their GIFs start from the same
// palette size and dithering. The loss rows append --loss to a copy.
const std::vector<std::string> kGif256 = {"--colours", "256", "--dither", "100"};

void GifRow(const Options& o, const std::string& tmp) {
    std::vector<double> ourWall, ourCpu, peerWall, peerCpu;
    long long ours = 0, old = 0, peer = 0;
    bool same = true;
    for (int run = 0; run < o.runs; ++run) {
        // Our tool and the peer's two steps alternate within each run, so a slow spell of the
        // machine falls on both sides and not on one of them.
        const Run a = Exec(Optimise(o.lmdev, o.big, tmp + "/new.gif", "gif", kGif256));
        const Run p1 = Exec({"convert", o.big, "-colors", "256", tmp + "/im.gif"});
        const Run p2 = Exec({"gifsicle", "-O3", tmp + "/im.gif", "-o", tmp + "/peer.gif"});
        if (!a.ok || !p1.ok || !p2.ok) {
            std::printf("GIF-256: a run failed\n");
            return;
        }
        const Run p = Sum(p1, p2);
        ourWall.push_back(a.wall);
        ourCpu.push_back(a.cpu);
        peerWall.push_back(p.wall);
        peerCpu.push_back(p.cpu);
        // Overwritten on each pass, so the sizes printed are those of the last run.
        ours = Bytes(tmp + "/new.gif");
        peer = Bytes(tmp + "/peer.gif");
    }
    // The old build runs once, after the timed loop, because this row takes only its size and
    // pixels. An empty o.old short-circuits the test, so no process is started.
    if (!o.old.empty() && Exec(Optimise(o.old, o.big, tmp + "/old.gif", "gif", kGif256), true).ok) {
        old = Bytes(tmp + "/old.gif");
        same = SamePixels(tmp + "/new.gif", tmp + "/old.gif");
    }
    std::printf("GIF-256 of %s: ours wall %.2f s cpu %.2f s; convert+gifsicle -O3 wall %.2f s "
                "cpu %.2f s; ratio wall %.3f cpu %.3f\n",
                QFileInfo(QString::fromStdString(o.big)).fileName().toUtf8().constData(),
                Median(ourWall), Median(ourCpu), Median(peerWall), Median(peerCpu),
                Median(ourWall) / Median(peerWall), Median(ourCpu) / Median(peerCpu));
    // Without an old size the ratio prints as 0, which avoids a division by zero.
    std::printf("  bytes ours %lld, before %lld (ratio %.4f), peer %lld; pixels as before: %s\n",
                ours, old, old ? double(ours) / double(old) : 0.0, peer, same ? "yes" : "NO");
}

void PngRow(const Options& o, const std::vector<std::string>& images, const std::string& tmp) {
    double ourCpu = 0, peerCpu = 0, oldCpu = 0, ourPsnr = 0, peerPsnr = 0;
    long long ours = 0, old = 0, peer = 0;
    int same = 0, compared = 0, dominates = 0;
    const std::vector<std::string> fields = {"--kind", "1", "--colours", "256", "--dither", "100"};
    for (const std::string& in : images) {
        std::vector<double> a, p, b;
        for (int run = 0; run < o.runs; ++run) {
            a.push_back(Exec(Optimise(o.lmdev, in, tmp + "/new.png", "png", fields)).cpu);
            if (!o.old.empty())
                b.push_back(Exec(Optimise(o.old, in, tmp + "/old.png", "png", fields), true).cpu);
            // Each run writes to the same path, and pngquant refuses to replace an existing file
            // unless given --force.
            p.push_back(
                Exec({"pngquant", "256", "--strip", "--force", "--output", tmp + "/peer.png", in})
                    .cpu);
        }
        // The median is taken per image and then summed, so one disturbed run of one photo does
        // not shift the folder's total.
        ourCpu += Median(a);
        peerCpu += Median(p);
        oldCpu += Median(b);
        const QImage source = Load(in);
        const double psnrA = Psnr(source, Load(tmp + "/new.png"));
        const double psnrP = Psnr(source, Load(tmp + "/peer.png"));
        const long long bytesA = Bytes(tmp + "/new.png"), bytesP = Bytes(tmp + "/peer.png");
        // Each photo adds its share of the mean, so the sum is the folder's mean PSNR once the
        // loop ends.
        ourPsnr += psnrA / double(images.size());
        peerPsnr += psnrP / double(images.size());
        // A tie on both counts passes. Photos where we are larger or have the lower PSNR are
        // printed one by one, ahead of the summary.
        if (bytesA <= bytesP && psnrA >= psnrP)
            ++dominates;
        else
            std::printf("  %s: ours %lld bytes %.3f dB, pngquant %lld bytes %.3f dB\n",
                        QFileInfo(QString::fromStdString(in)).fileName().toUtf8().constData(),
                        bytesA, psnrA, bytesP, psnrP);
        ours += bytesA;
        peer += bytesP;
        // A further run of the old build, outside the timing. Its exit status decides whether the
        // photo counts in compared, which is the denominator of the pixel check.
        if (!o.old.empty() && Exec(Optimise(o.old, in, tmp + "/old.png", "png", fields), true).ok) {
            old += Bytes(tmp + "/old.png");
            ++compared;
            same += SamePixels(tmp + "/new.png", tmp + "/old.png");
        }
    }
    std::printf("PNG-8, %zu images: ours cpu %.2f s, pngquant cpu %.2f s, ratio %.3f; before cpu "
                "%.2f s, ratio %.3f (medians of the runs, summed)\n",
                images.size(), ourCpu, peerCpu, ourCpu / peerCpu, oldCpu, oldCpu / peerCpu);
    std::printf("  bytes ours %lld, before %lld (ratio %.4f), pngquant %lld (ratio %.4f); mean "
                "PSNR ours %.2f dB, pngquant %.2f dB; ours no larger at no lower PSNR in %d of "
                "%zu; pixels as before: %d of %d\n",
                ours, old, old ? double(ours) / double(old) : 0.0, peer,
                double(ours) / double(peer), ourPsnr, peerPsnr, dominates, images.size(), same,
                compared);
}

void JpegRows(const Options& o, const std::vector<std::string>& images, const std::string& tmp) {
    long long ours = 0, peer = 0, old = 0;
    int samePixels = 0, compared = 0;
    // mode 0 progressive, 1 standard, 2 optimised; subsampling 1 is 2x2 as cjpeg's default.
    std::map<int, int> identicalBytes;
    for (const std::string& in : images) {
        const std::string ppm = tmp + "/in.ppm";
        // cjpeg is given a PPM, so the photo is converted first. This row compares sizes and
        // pixels and takes no times, so the conversion distorts nothing.
        Exec({"convert", in, ppm});
        const Run p =
            Exec({"cjpeg", "-optimize", "-quality", "75", "-outfile", tmp + "/peer.jpg", ppm});
        if (p.ok)
            peer += Bytes(tmp + "/peer.jpg");
        for (int mode : {0, 1, 2}) {
            const std::vector<std::string> f = {
                "--mode", std::to_string(mode), "--quality", "75", "--quality2",
                "75",     "--subsampling",      "1"};
            Exec(Optimise(o.lmdev, in, tmp + "/new.jpg", "jpeg", f));
            // Only the progressive file counts towards the bytes printed. The other two modes are
            // encoded for the comparison with the old build.
            if (mode == 0)
                ours += Bytes(tmp + "/new.jpg");
            if (o.old.empty() || !Exec(Optimise(o.old, in, tmp + "/old.jpg", "jpeg", f), true).ok)
                continue;
            // The progressive files are held to equal decoded pixels, so their bytes may differ
            // from the old build's. The other modes must match byte for byte. compared grows in
            // mode 0 only and serves as the denominator for all three.
            if (mode == 0) {
                old += Bytes(tmp + "/old.jpg");
                ++compared;
                samePixels += SamePixels(tmp + "/new.jpg", tmp + "/old.jpg");
            } else {
                std::ifstream a(tmp + "/new.jpg", std::ios::binary),
                    b(tmp + "/old.jpg", std::ios::binary);
                std::stringstream sa, sb;
                sa << a.rdbuf();
                sb << b.rdbuf();
                // The map creates a missing entry as 0, so the first addition needs no setup, and
                // the summary reads 0 for both modes when there was no old build.
                identicalBytes[mode] += sa.str() == sb.str();
            }
        }
    }
    std::printf("JPEG progressive q75, %zu images: ours %lld bytes, cjpeg -optimize %lld, ratio "
                "%.4f; before %lld (ratio %.4f); decoded pixels as before: %d of %d\n",
                images.size(), ours, peer, double(ours) / double(peer), old,
                old ? double(ours) / double(old) : 0.0, samePixels, compared);
    std::printf("  standard and optimised modes byte-identical to before: %d and %d of %d\n",
                identicalBytes[1], identicalBytes[2], compared);
}

void LossRows(const Options& o, const std::vector<std::string>& images, const std::string& tmp) {
    // Both vectors are indexed by loss level, 0 to 5: bytes holds sums over the folder and psnr
    // the running means.
    std::vector<double> bytes(6, 0), psnr(6, 0);
    int distinct = 0;
    // Images whose loss-0 file is not exact (finite PSNR) and their PSNR sums at 0 and 5.
    int inexact = 0;
    double inexactPsnr[2] = {0, 0};
    for (const std::string& in : images) {
        const QImage source = Load(in);
        std::vector<long long> sizes;
        std::vector<double> values;
        for (int loss = 0; loss <= 5; ++loss) {
            std::vector<std::string> f = kGif256;
            f.insert(f.end(), {"--loss", std::to_string(loss)});
            Exec(Optimise(o.lmdev, in, tmp + "/loss.gif", "gif", f));
            sizes.push_back(Bytes(tmp + "/loss.gif"));
            bytes[std::size_t(loss)] += double(sizes.back());
            values.push_back(Psnr(source, Load(tmp + "/loss.gif")));
            psnr[std::size_t(loss)] += values.back() / double(images.size());
        }
        // Photos that loss 0 reproduces exactly score the fixed 99, and their drop at loss 5 would
        // be measured from that arbitrary figure. The change in PSNR is therefore also averaged
        // over the remaining photos alone.
        if (values[0] < 99) {
            ++inexact;
            inexactPsnr[0] += values[0];
            inexactPsnr[1] += values[5];
        }
        // The sizes at loss 1 to 4; the end iterator is exclusive, so loss 5 stays out. Sorting
        // puts equal sizes side by side, where std::unique can find them. 900, 850, 850, 800
        // leaves three distinct values, so unique stops short of the end and the photo adds 0.
        std::vector<long long> mid(sizes.begin() + 1, sizes.begin() + 5);
        std::sort(mid.begin(), mid.end());
        distinct += std::unique(mid.begin(), mid.end()) == mid.end();
    }
    std::printf("Lossy GIF, %zu images (bytes, mean PSNR):", images.size());
    for (int loss = 0; loss <= 5; ++loss)
        std::printf(" loss %d: %.0f %.2f dB;", loss, bytes[std::size_t(loss)],
                    psnr[std::size_t(loss)]);
    std::printf("\n  loss 5 vs 0: bytes %.3f, PSNR %+.2f dB; loss 1..4 four sizes in %d of %zu "
                "images\n",
                bytes[5] / bytes[0], psnr[5] - psnr[0], distinct, images.size());
    if (inexact > 0)
        std::printf("  over the %d images whose loss-0 file is not exact (PSNR below the 99 dB "
                    "cap): PSNR %+.2f dB\n",
                    inexact, (inexactPsnr[1] - inexactPsnr[0]) / inexact);
}

// One point of a rate-distortion curve.
struct RdPoint {
    double psnr;
    double logBytes;
};

// log bytes at psnr on a curve (points sorted by PSNR, interpolated linearly
// between the two around it); false outside the curve's range.
bool LogBytesAt(const std::vector<RdPoint>& curve, double psnr, double* out) {
    // Starts at the second point because each step looks at a pair, so a curve of fewer than two
    // points gives false. Both ends of a segment count as inside, which makes the curve's own end
    // points valid levels.
    for (std::size_t i = 1; i < curve.size(); ++i) {
        const RdPoint& a = curve[i - 1];
        const RdPoint& b = curve[i];
        if (psnr < a.psnr || psnr > b.psnr)
            continue;
        // Position within the segment: between 30 dB and 34 dB, a level of 31 dB gives 0.25, and
        // log sizes of 10 and 12 then give 10.5. Two points of equal PSNR would divide zero by
        // zero, so the first one is used.
        const double t = b.psnr > a.psnr ? (psnr - a.psnr) / (b.psnr - a.psnr) : 0;
        *out = a.logBytes + t * (b.logBytes - a.logBytes);
        return true;
    }
    return false;
}

// A curve's points sorted by PSNR, keeping only those that beat every point of
// higher PSNR in size (a point both larger and worse is never chosen).
std::vector<RdPoint> Frontier(std::vector<RdPoint> points) {
    // Going from the highest PSNR down, a point stays only if it is smaller than the last one
    // kept, which is the smallest so far. With (40 dB, 12), (38 dB, 12.5) and (35 dB, 11), the
    // middle one is dropped because 40 dB is to be had for less.
    std::sort(points.begin(), points.end(),
              [](const RdPoint& a, const RdPoint& b) { return a.psnr > b.psnr; });
    std::vector<RdPoint> kept;
    for (const RdPoint& p : points)
        if (kept.empty() || p.logBytes < kept.back().logBytes)
            kept.push_back(p);
    // Back to rising PSNR, the order that LogBytesAt needs and in which front() is the lowest PSNR
    // and back() the highest.
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// Lossy GIF against pngquant then gifsicle -O3 --lossy=N: per photo both
// curves (bytes against PSNR to the source), and at five PSNR levels spread
// over the range both reach the ratio of our bytes to theirs; the medians
// over the folder per level and over all levels.
void LossRdRow(const Options& o, const std::vector<std::string>& images, const std::string& tmp) {
    const int ourLoss[] = {0, 1, 2, 3, 5, 8, 12, 20, 35, 60, 100};
    const int peerLoss[] = {0, 10, 20, 30, 45, 60, 80, 100, 140, 200, 300};
    constexpr int kLevels = 5;
    // ratios groups the results by level across the photos, perImage holds one median per photo,
    // and all pools every point; the three feed the three kinds of median in the last lines.
    std::vector<std::vector<double>> ratios(kLevels);
    std::vector<double> perImage, all;
    std::printf("Lossy GIF rate-distortion, %zu images (ours --loss 0..100, peer pngquant 256 then "
                "gifsicle -O3 --lossy 0..300):\n",
                images.size());
    for (const std::string& in : images) {
        const QImage source = Load(in);
        std::vector<RdPoint> ours, peer;
        for (int loss : ourLoss) {
            std::vector<std::string> f = kGif256;
            f.insert(f.end(), {"--loss", std::to_string(loss)});
            // A failed encode only leaves a gap in the curve, and interpolation bridges it.
            if (!Exec(Optimise(o.lmdev, in, tmp + "/rd.gif", "gif", f)).ok)
                continue;
            ours.push_back({Psnr(source, Load(tmp + "/rd.gif")),
                            std::log(double(Bytes(tmp + "/rd.gif")))});
        }
        // pngquant's palette and dithering, written as GIF without a new reduction.
        if (!Exec({"pngquant", "256", "--force", "--output", tmp + "/pq.png", in}).ok ||
            !Exec({"convert", tmp + "/pq.png", tmp + "/pq.gif"}).ok)
            continue;
        // Each level starts again from the same pq.gif, so losses do not pile up from one level to
        // the next. Level 0 leaves --lossy out altogether.
        for (int loss : peerLoss) {
            std::vector<std::string> a = {"gifsicle", "-O3"};
            if (loss > 0)
                a.push_back("--lossy=" + std::to_string(loss));
            a.insert(a.end(), {tmp + "/pq.gif", "-o", tmp + "/peer.gif"});
            if (!Exec(a).ok)
                continue;
            peer.push_back({Psnr(source, Load(tmp + "/peer.gif")),
                            std::log(double(Bytes(tmp + "/peer.gif")))});
        }
        ours = Frontier(ours);
        peer = Frontier(peer);
        // A single point has no segment to interpolate on, so the photo is skipped.
        if (ours.size() < 2 || peer.size() < 2)
            continue;
        // The range that both curves cover: from the higher of the two lowest PSNRs to the lower
        // of the two highest. Outside it, one side would have to be extrapolated.
        const double lo = std::max(ours.front().psnr, peer.front().psnr);
        const double hi = std::min(ours.back().psnr, peer.back().psnr);
        std::vector<double> mine;
        for (int k = 0; k < kLevels && hi > lo; ++k) {
            // Evenly spaced from hi down to lo. A shared range of 32 to 40 dB gives 40, 38, 36, 34
            // and 32.
            const double psnr = hi - (hi - lo) * k / (kLevels - 1);
            double a = 0, b = 0;
            if (LogBytesAt(ours, psnr, &a) && LogBytesAt(peer, psnr, &b)) {
                // The difference of two logarithms is the logarithm of the ratio, so exp gives our
                // bytes over the peer's at equal PSNR. Below 1 means ours is smaller: 0.9 is ten
                // percent fewer bytes.
                ratios[std::size_t(k)].push_back(std::exp(a - b));
                mine.push_back(std::exp(a - b));
                all.push_back(std::exp(a - b));
            }
        }
        perImage.push_back(Median(mine));
        std::printf("  %-24s PSNR %.2f..%.2f dB in both; ratio high..low PSNR:",
                    QFileInfo(QString::fromStdString(in)).fileName().toUtf8().constData(), hi, lo);
        for (double r : mine)
            std::printf(" %.3f", r);
        std::printf("\n");
    }
    std::printf("  median ratio per level (highest PSNR first):");
    for (const std::vector<double>& r : ratios)
        std::printf(" %.3f", Median(r));
    std::printf("; median of the photos' medians %.3f; median over all %zu points %.3f\n",
                Median(perImage), all.size(), Median(all));
}

// Checks the size search against targets that are known to be attainable: a photo is encoded at a
// set value, and the size of that file becomes the target. The search is not told the value, so
// any distance left over is its own.
void SearchRows(const Options& o, const std::vector<std::string>& images, const std::string& tmp) {
    struct Kind {
        const char* format;
        const char* field;
        std::vector<int> values;
    };
    const Kind kinds[] = {{"jpeg", "--quality", {20, 50, 90}}, {"gif", "--colours", {16, 64, 200}}};
    for (const Kind& k : kinds) {
        int searches = 0, trials = 0;
        double worst = 0;
        for (const std::string& in : images) {
            for (int v : k.values) {
                std::vector<std::string> f = {k.field, std::to_string(v)};
                // JPEG has a second quality setting, which is kept equal to the first for the
                // probe.
                if (std::string(k.field) == "--quality")
                    f.insert(f.end(), {"--quality2", std::to_string(v)});
                if (!Exec(Optimise(o.lmdev, in, tmp + "/probe", k.format, f)).ok)
                    continue;
                const long long target = Bytes(tmp + "/probe");
                const Run r = Exec({o.lmdev, "size-search", in, "--format", k.format, "--target",
                                    std::to_string(target)});
                int value = 0, n = 0;
                long long size = 0;
                // The search reports on standard output. Unless all three numbers parse, the
                // result is dropped and does not enter the averages.
                if (!r.ok || std::sscanf(r.out.c_str(), "value=%d size=%lld trials=%d", &value,
                                         &size, &n) != 3)
                    continue;
                ++searches;
                trials += n;
                // Distance relative to the target, with overshoot and undershoot treated alike:
                // 20300 bytes for a target of 20000 is 0.015, printed as 1.50 %.
                worst = std::max(worst, std::fabs(double(size - target)) / double(target));
            }
        }
        std::printf("Size search %s, %d searches for reachable targets: %.2f trials on average, "
                    "worst distance %.2f %%\n",
                    k.format, searches, searches ? double(trials) / searches : 0.0, worst * 100);
    }
    if (o.mp.empty())
        return;
    std::vector<double> wall;
    std::string text;
    for (int run = 0; run < o.runs; ++run) {
        // The target is a sixth of the size of the input file itself, so it scales with whichever
        // image is given.
        const Run r = Exec({o.lmdev, "size-search", o.mp, "--format", "gif", "--target",
                            std::to_string(Bytes(o.mp) / 6)});
        wall.push_back(r.wall);
        text = r.out;
    }
    // The time is the median over the runs, while the text is the first line that the last run
    // printed.
    std::printf("GIF size search on %s: %.2f s wall (%s)\n",
                QFileInfo(QString::fromStdString(o.mp)).fileName().toUtf8().constData(),
                Median(wall), text.substr(0, text.find('\n')).c_str());
}

void HeapRows(const Options& o, const std::string& tmp) {
    const QImage big(QString::fromStdString(o.big));
    // Three bytes per pixel, in units of 1048576 bytes: 4000 x 3000 is 36,000,000 bytes, or about
    // 34.3 MB. The peak is expressed as a multiple of this.
    const double decodedMb = double(big.width()) * big.height() * 3 / 1048576.0;
    // The program's baseline: the same command on a tiny image.
    QImage(16, 16, QImage::Format_RGB888).save(QString::fromStdString(tmp + "/tiny.png"));
    for (const char* format : {"gif", "jpeg"}) {
        // A tiny image costs next to nothing itself, so this run's peak is mostly the program and
        // its libraries. Subtracting it leaves the memory that grows with the picture. The old
        // build's peak is reduced by the same figure.
        const Run base = Exec(Optimise(o.lmdev, tmp + "/tiny.png", tmp + "/tiny.out", format, {}));
        const Run run = Exec(Optimise(o.lmdev, o.big, tmp + "/heap.out", format, {}));
        Run old;
        if (!o.old.empty())
            old = Exec(Optimise(o.old, o.big, tmp + "/heap.out", format, {}), true);
        const double peak = double(run.maxRssKb - base.maxRssKb) / 1024.0;
        std::printf("Peak resident size of one %s optimisation of %dx%d: %.0f MB above the "
                    "baseline (%.0f MB) = %.2f x the decoded image (%.0f MB); before %.0f MB\n",
                    format, big.width(), big.height(), peak, base.maxRssKb / 1024.0,
                    peak / decodedMb, decodedMb,
                    old.ok ? double(old.maxRssKb - base.maxRssKb) / 1024.0 : 0.0);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Line buffering makes each finished line appear at once even when the output goes to a file
    // or a pipe, which matters in a benchmark that runs for long.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Has to come before the QGuiApplication, which picks its platform plugin when constructed.
    // With offscreen no display is needed, and the children inherit the setting.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Options o;
    // Anything not taken as an option is the folder, and a later one replaces an earlier one. The
    // count for --runs is raised to at least 1, so text that atoi reads as 0 still gives one run
    // and the medians have a value.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--lmdev" && more)
            o.lmdev = argv[++i];
        else if (a == "--old" && more)
            o.old = argv[++i];
        else if (a == "--runs" && more)
            o.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--big" && more)
            o.bigs.push_back(argv[++i]);
        else if (a == "--mp" && more)
            o.mp = argv[++i];
        else if (a == "--rows" && more)
            o.rows = argv[++i];
        else
            o.dir = a;
    }
    if (o.lmdev.empty() || o.dir.empty()) {
        std::fprintf(stderr, "usage: engine_bench --lmdev NEW [--old OLD] [--runs N] [--big "
                             "IMAGE] [--mp IMAGE] [--rows LIST] DIR\n");
        return 2;
    }
    // Must be set before the first Exec, which passes these folders to the children. They are
    // absolute, so they do not depend on the working directory.
    g_newLibs = QFileInfo(QString::fromStdString(o.lmdev)).absolutePath().toStdString();
    if (!o.old.empty())
        g_oldLibs = QFileInfo(QString::fromStdString(o.old)).absolutePath().toStdString();
    std::vector<std::string> images;
    // The folder's own PNG files, without subfolders, sorted by name so that the tables list the
    // photos in the same order each time.
    for (const QFileInfo& f :
         QDir(QString::fromStdString(o.dir)).entryInfoList({"*.png"}, QDir::Files, QDir::Name))
        images.push_back(f.absoluteFilePath().toStdString());
    // Removed with its contents when main returns. The rows reuse file names in it and overwrite
    // each other's outputs, which works because they run strictly one after another.
    QTemporaryDir tmpDir;
    const std::string tmp = tmpDir.path().toStdString();
    // Put into this process's environment before any child starts, so that all of them inherit the
    // two folders.
    qputenv("QLM_TEMP_DIR", QByteArray::fromStdString(tmp));
    qputenv("QLM_REGISTRY_DIR", QByteArray::fromStdString(tmp));
    // The GIF-256 and heap rows run once per large image, so without --big they print nothing even
    // when --rows names them.
    for (const std::string& big : o.bigs) {
        o.big = big;
        if (o.Row("gif"))
            GifRow(o, tmp);
        if (o.Row("heap"))
            HeapRows(o, tmp);
    }
    if (o.Row("png"))
        PngRow(o, images, tmp);
    if (o.Row("jpeg"))
        JpegRows(o, images, tmp);
    if (o.Row("loss"))
        LossRows(o, images, tmp);
    if (o.Row("lossyrd"))
        LossRdRow(o, images, tmp);
    if (o.Row("search"))
        SearchRows(o, images, tmp);
    return 0;
}
