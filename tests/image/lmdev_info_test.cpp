#include "child_process.h"
#include "decode_limits.h"
#include "image_test_files.h"
#include "test_env.h"

#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using qlm::test::ReadFileBytes;
using qlm::test::WriteFileBytes;

std::string RunInfo(const std::string& path, int* code) {
    qlm::test::ChildProcess child(QLM_LMDEV, {"info", path});
    EXPECT_TRUE(child.Started());
    const std::string out = child.ReadAll();
    *code = child.Finish();
    return out;
}

TEST(LmdevInfo, PrintsTheWorkingImageOrTheRefusal) {
    qlm::test::ScopedTestEnv env;
    const std::string gif = env.WorkDir() + "/anim.gif";
    ASSERT_TRUE(qlm::test::WriteAnimatedGif(gif, 3, 4, 4));
    int code = -1;
    std::string out = RunInfo(gif, &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("frames: 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("masks: 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("loop: forever\n"), std::string::npos) << out;
    EXPECT_NE(out.find("original format: GIF\n"), std::string::npos) << out;

    const std::string wide = env.WorkDir() + "/wide.bmp";
    ASSERT_TRUE(QImage(32001, 2, QImage::Format_RGB888).save(QString::fromStdString(wide), "BMP"));
    out = RunInfo(wide, &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("refused: message 20100"), std::string::npos) << out;
}

std::string Be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Le32(std::uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// The project's fuzz seed: an 8 x 8 RGB header, then an iTXt chunk whose
// length says 1.78 GB.
std::string TextPastEndSeed() {
    return ReadFileBytes(std::string(QLM_TEST_DATA) + "/fuzz/png_fuzz/png_text_past_end.png");
}

struct Peak {
    int code = -1;
    long maxRssKb = 0;
    double seconds = 0;
};

// lmdev info in a child under a cap on its address space (none under the
// sanitizers, which reserve far more); Wait gives its peak resident size.
struct CappedInfo {
    pid_t pid = -1;
    std::chrono::steady_clock::time_point start;

    explicit CappedInfo(const std::string& path) : start(std::chrono::steady_clock::now()) {
        pid = fork();
        if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
            const rlimit cap{rlim_t(4) << 30, rlim_t(4) << 30};
            setrlimit(RLIMIT_AS, &cap);
#endif
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(QLM_LMDEV, QLM_LMDEV, "info", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // The next of the children to end, whichever it is; its index in runs.
    static std::size_t WaitAny(const std::vector<CappedInfo>& runs, Peak* peak) {
        int status = 0;
        rusage usage{};
        const pid_t pid = wait4(-1, &status, 0, &usage);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (runs[i].pid != pid) continue;
            peak->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                          runs[i].start)
                                .count();
            peak->code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            peak->maxRssKb = usage.ru_maxrss;
            return i;
        }
        return runs.size();
    }
};

Peak InfoUnderCap(const std::string& path) {
    std::vector<CappedInfo> run;
    run.emplace_back(path);
    Peak peak;
    CappedInfo::WaitAny(run, &peak);
    return peak;
}

// Lengths that say more than the file holds, in every reader of chunks: each
// file is refused at once, without taking what its length says.
TEST(LmdevInfo, AChunkLongerThanItsFileIsRefusedWithoutTakingItsLength) {
    qlm::test::ScopedTestEnv env;
    const std::string seed = TextPastEndSeed();
    ASSERT_GE(seed.size(), 64u);
    const std::string head = seed.substr(0, 33); // signature and header chunk
    const std::string huge = Be32(0x6A000000);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"itxt.png", seed.substr(0, 64)},
        {"ztxt.png", head + huge + "zTXtComment" + std::string(20, '\0')},
        {"iccp.png", head + huge + "iCCPicc" + std::string(24, '\0')},
        {"exif.png", head + huge + "eXIf" + std::string(24, '\0')},
        // Colour mode data, then image resources saying 1.78 GB.
        {"section.psd", std::string("8BPS") + '\0' + '\1' + std::string(6, '\0') + '\0' + '\3' +
                            Be32(8) + Be32(8) + '\0' + '\x08' + '\0' + '\3' + Be32(0) + huge +
                            std::string(24, '\0')},
        // An animated cursor whose header chunk says 1.78 GB.
        {"chunk.ani", "RIFF" + Le32(0x6A000010) + "ACONanih" + Le32(0x6A000000) +
                          std::string(36, '\0')},
        {"list.ani", "RIFF" + Le32(0x6A000010) + "ACONLIST" + Le32(0x6A000000) + "fram" +
                         "icon" + Le32(0x6A000000) + std::string(24, '\0')},
    };
    ASSERT_EQ(cases[0].bytes.size(), 64u);

    const std::string small = env.WorkDir() + "/small.png";
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB888).save(QString::fromStdString(small), "PNG"));
    const Peak baseline = InfoUnderCap(small);
    ASSERT_EQ(baseline.code, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = env.WorkDir() + "/" + c.name;
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        const Peak peak = InfoUnderCap(path);
        EXPECT_EQ(peak.code, 1);
        EXPECT_LT(peak.maxRssKb, baseline.maxRssKb + 64 * 1024);
        EXPECT_LT(peak.seconds, baseline.seconds + 2.0);
    }
}

std::string Chunk(const char* type, const std::string& data) {
    std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return Be32(std::uint32_t(data.size())) + body + Be32(std::uint32_t(crc));
}

// An RGB PNG of side x side zeros: the same deflate block for every few
// rows (each ends with a full flush, so it does not refer back).
std::string ZeroPng(std::uint32_t side) {
    constexpr std::uint32_t kRows = 16;
    const std::string rows(std::size_t(side * 3 + 1) * kRows, '\0');
    auto deflateRaw = [](const std::string& in, int flush) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::string out(in.size() / 100 + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    const std::string block = deflateRaw(rows, Z_FULL_FLUSH);
    const uLong blockAdler =
        adler32(1, reinterpret_cast<const Bytef*>(rows.data()), uInt(rows.size()));
    std::string stream = "\x78\xda";
    uLong adler = 1;
    for (std::uint32_t y = 0; y < side; y += kRows) {
        stream += block;
        adler = adler32_combine(adler, blockAdler, z_off_t(rows.size()));
    }
    stream += deflateRaw({}, Z_FINISH) + Be32(std::uint32_t(adler));
    return "\x89PNG\r\n\x1a\n" +
           Chunk("IHDR", Be32(side) + Be32(side) + std::string("\x08\x02\0\0\0", 5)) +
           Chunk("IDAT", stream) + Chunk("IEND", "");
}

// A GIF of side x side pixels of index 0: LZW codes for ever longer runs,
// the table cleared before it fills.
std::string OneColourGif(std::uint16_t side) {
    std::string codes;
    std::uint32_t bits = 0;
    int count = 0, width = 3;
    auto put = [&](int code) {
        bits |= std::uint32_t(code) << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8) codes += char(bits & 0xFF);
    };
    constexpr int kClear = 4, kEnd = 5;
    for (std::int64_t left = std::int64_t(side) * side; left > 0;) {
        put(kClear);
        width = 3;
        int next = kEnd + 1; // the decoder's next code
        for (std::int64_t run = 1; left > 0 && next < 4094; ++run) {
            const std::int64_t n = std::min(run, left);
            put(n == 1 ? 0 : int(n) + 4); // run k was given code k + 4
            left -= n;
            if (run > 1 && ++next == (1 << width) && width < 12) ++width;
        }
    }
    put(kEnd);
    if (count > 0) codes += char(bits & 0xFF);
    std::string data;
    for (std::size_t i = 0; i < codes.size(); i += 255) {
        const std::string part = codes.substr(i, 255);
        data += char(part.size()) + part;
    }
    const std::string dims{char(side & 0xFF), char(side >> 8), char(side & 0xFF), char(side >> 8)};
    return "GIF89a" + dims + std::string("\x81\0\0", 3) + std::string(12, '\0') + "," +
           std::string(4, '\0') + dims + std::string("\0\x02", 2) + data + std::string("\0;", 2);
}

// A grey progressive JPEG of side x side: one AC scan of end-of-band runs
// over every block, the DC scan left out (the library takes zeros).
std::string ProgressiveJpeg(std::uint16_t side) {
    auto segment = [](int marker, const std::string& d) {
        const std::size_t n = d.size() + 2;
        return std::string{'\xff', char(marker), char(n >> 8), char(n & 0xFF)} + d;
    };
    const std::string s{char(side >> 8), char(side & 0xFF)};
    std::string scan;
    std::uint32_t bits = 0;
    int count = 0;
    // Code 0 is EOB14: a run of 2^14 plus 14 bits, here 32767 blocks.
    for (std::int64_t blocks = std::int64_t(side / 8) * (side / 8); blocks > 0; blocks -= 32767) {
        bits = (bits << 15) | 0x3FFF;
        for (count += 15; count >= 8; count -= 8) scan += char((bits >> (count - 8)) & 0xFF);
    }
    if (count > 0) scan += char(((bits << (8 - count)) | ((1u << (8 - count)) - 1)) & 0xFF);
    std::string stuffed;
    for (char c : scan) stuffed += c == '\xff' ? std::string("\xff\0", 2) : std::string(1, c);
    return std::string("\xff\xd8") + segment(0xDB, std::string(1, '\0') + std::string(64, '\1')) +
           segment(0xC2, "\x08" + s + s + std::string("\x01\x01\x11\0", 4)) +
           segment(0xC4, std::string("\x10\x01", 2) + std::string(15, '\0') + "\xe0") +
           segment(0xDA, std::string("\x01\x01\0\x01\x3f\0", 6)) + stuffed + "\xff\xd9";
}

// Small files whose images reach the decode limits: each is read holding no
// more than the byte limit above the program's baseline, or refused at once.
TEST(LmdevInfo, ImagesAtTheDecodeLimitsAreReadWithinTheByteLimitOrRefusedAtOnce) {
    qlm::test::ScopedTestEnv env;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"zeros.png", ZeroPng(16384)},
        {"one.gif", OneColourGif(16000)},
        {"progressive.jpg", ProgressiveJpeg(16000)},
    };
    const std::string small = env.WorkDir() + "/small.png";
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB888).save(QString::fromStdString(small), "PNG"));
    const Peak baseline = InfoUnderCap(small);
    ASSERT_EQ(baseline.code, 0);
    // All at once: the reads take a while, the refusals must not.
    std::vector<CappedInfo> runs;
    for (const auto& c : cases) {
        const std::string path = env.WorkDir() + "/" + c.name;
        ASSERT_LT(c.bytes.size(), 2u << 20) << c.name;
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        runs.emplace_back(path);
    }
    const long limitKb = long(qlm::DefaultDecodeLimits().maxBytes / 1024);
    for (std::size_t n = 0; n < runs.size(); ++n) {
        Peak peak;
        const std::size_t i = CappedInfo::WaitAny(runs, &peak);
        ASSERT_LT(i, runs.size());
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(peak.code == 0 || peak.code == 1) << peak.code;
        EXPECT_LT(peak.maxRssKb, baseline.maxRssKb + limitKb);
        if (peak.code == 1) {
            EXPECT_LT(peak.seconds, baseline.seconds + 2.0);
        }
    }
}

} // namespace
