#include "child_process.h"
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
// sanitizers, which reserve far more), with its peak resident size.
Peak InfoUnderCap(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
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
    Peak peak;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return peak;
    peak.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    peak.maxRssKb = usage.ru_maxrss;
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

} // namespace
