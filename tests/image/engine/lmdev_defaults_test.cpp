// The developer driver's starting blocks: the format's default preset, the
// presets it lists, and sources decoded as the engine decodes them.
#include "aik_image.h"
#include "cell_opti.h"
#include "child_process.h"
#include "engine_test_util.h"
#include "optimized_writer.h"
#include "q32base.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using LmdevRun = qlm::test::ProgramRun;

// Each element of args reaches the driver as one argument, so an option and its value are two
// elements. The result carries the exit code and the text printed.
LmdevRun Lmdev(const std::vector<std::string>& args) {
    return qlm::test::RunToEnd(QLM_LMDEV, args);
}

class LmdevDefaults : public ::testing::Test {
protected:
    // Saves the source picture through the engine itself, so each test starts from a PNG the
    // driver can load. A failed ASSERT here keeps the test body from running on a half-made input.
    void SetUp() override {
        CQAikImage picture;
        ASSERT_TRUE(picture.AllocFrames(1, 48, 32, 24));
        // The 48 x 32 pixels are 1536 different colours, since x * 5 (at most 235) and y * 7 (at
        // most 217) never wrap. A 256-colour palette can't hold them, so the indexed formats have
        // to reduce.
        qlm::test::PaintFrame(picture, 0, [](int x, int y) {
            return RGB(BYTE(x * 5), BYTE(y * 7), BYTE((x * y) & 0xFF));
        });
        CCellOpti png;
        png.format = 2;
        ASSERT_EQ(qlm::engine::SaveOptimizedImage(&png, nullptr, nullptr, &picture, nullptr,
                                                  In().c_str(), 1),
                  1);
    }
    std::string In() const { return env.Folder() + "/in.png"; }
    std::string Out(const std::string& name) const { return env.Folder() + "/" + name; }
    // The optimised file's bytes; "" when lmdev failed.
    std::string Optimise(const std::string& name, std::vector<std::string> options) {
        std::vector<std::string> args{"optimise", In(), Out(name)};
        args.insert(args.end(), options.begin(), options.end());
        const LmdevRun run = Lmdev(args);
        EXPECT_EQ(run.code, 0) << name << ": " << run.output;
        // An empty string stands for failure, so a caller comparing two results must first check
        // that one of them isn't empty.
        return run.code == 0 ? qlm::test::ReadFileBytes(Out(name)) : std::string();
    }

    // Each test gets a new fixture object, so this environment is made before SetUp uses its
    // folder.
    qlm::test::ScopedTestEnv env;
};

// Every id `presets list` prints, built-ins included, is a preset --preset takes.
TEST_F(LmdevDefaults, PresetTakesEveryListedId) {
    for (const char* format : {"jpeg", "gif", "png"}) {
        const LmdevRun list = Lmdev({"presets", "list", format});
        ASSERT_EQ(list.code, 0) << list.output;
        std::vector<int> ids;
        std::istringstream lines(list.output);
        for (std::string line; std::getline(lines, line);) {
            int id = 0;
            // A tab in a scanf format matches any run of white space, even none, so only a leading
            // number decides. Lines without one, such as headings, are skipped.
            if (std::sscanf(line.c_str(), "%d\t", &id) == 1)
                ids.push_back(id);
        }
        EXPECT_NE(std::find(ids.begin(), ids.end(), 9471), ids.end()) << list.output;
        // Ids below 9471 are counted as the built-ins; the default id checked above isn't among
        // them.
        EXPECT_GE(std::count_if(ids.begin(), ids.end(), [](int id) { return id < 9471; }), 4)
            << "built-ins listed: " << list.output;
        // Each id goes back with the format it was listed under. The same output name is used
        // again, so every run writes over the one before.
        for (int id : ids)
            EXPECT_FALSE(
                Optimise("preset", {"--format", format, "--preset", std::to_string(id)}).empty())
                << format << " " << id;
    }
}

// Without fields the blocks are the default preset's (9471 JPEG, 9472 GIF,
// 9471 PNG); fields given change that block.
TEST_F(LmdevDefaults, OptimiseStartsFromTheDefaultPreset) {
    // The last pair gives the quality on both sides, so it matches only if the fields left alone
    // also come from the preset.
    const struct {
        std::vector<std::string> plain, preset;
    } cases[] = {
        {{"--format", "jpeg"}, {"--format", "jpeg", "--preset", "9471"}},
        {{"--format", "gif"}, {"--format", "gif", "--preset", "9472"}},
        {{"--format", "png"}, {"--format", "png", "--preset", "9471"}},
        {{"--format", "jpeg", "--quality", "30"},
         {"--format", "jpeg", "--preset", "9471", "--quality", "30"}},
    };
    for (const auto& c : cases) {
        const std::string plain = Optimise("plain", c.plain);
        // Two failed runs would both return "" and compare equal below, so the first must have
        // produced bytes.
        EXPECT_FALSE(plain.empty());
        // The argument count in the message tells the two JPEG cases apart: 2 without a quality, 4
        // with one.
        EXPECT_EQ(plain, Optimise("preset", c.preset)) << c.plain[1] << " " << c.plain.size();
    }
}

// Replays the value the search printed through optimise on top of the default preset. The same
// byte count shows that the search had started from that preset too.
TEST_F(LmdevDefaults, SizeSearchStartsFromTheDefaultPreset) {
    const struct {
        const char* format;
        const char* preset;
        const char* field;
    } cases[] = {{"jpeg", "9471", "--quality"}, {"gif", "9472", "--colours"}};
    for (const auto& c : cases) {
        const LmdevRun search =
            Lmdev({"size-search", In(), "--format", c.format, "--target", "1500"});
        ASSERT_EQ(search.code, 0) << search.output;
        int value = 0;
        long long size = 0;
        ASSERT_EQ(std::sscanf(search.output.c_str(), "value=%d size=%lld", &value, &size), 2)
            << search.output;
        std::vector<std::string> options{"--format", c.format, "--preset",
                                         c.preset,   c.field,  std::to_string(value)};
        // JPEG has two quality fields and the search prints one value for both. If it prints
        // value=40, the replay needs --quality 40 and --quality2 40.
        if (std::string(c.format) == "jpeg") {
            options.push_back("--quality2");
            options.push_back(std::to_string(value));
        }
        EXPECT_EQ(Optimise("found", options).size(), std::size_t(size)) << c.format;
    }
}

// A 16-bit PNG decodes as the engine's loader decodes it (high byte of each
// sample), not one level away.
TEST_F(LmdevDefaults, CodeDecodesSixteenBitPngAsTheEngine) {
    // Only red tells the two conversions apart: 0x80F0 and 0xC0F0 give 0x80 and 0xC0 whether
    // rounded or cut. The picture is one colour, so pixel (0, 0) here can be compared with (3, 2)
    // of the output.
    QImage wide(8, 4, QImage::Format_RGBX64);
    // 0x12F0 rounds to 0x13 but its high byte is 0x12.
    wide.fill(QColor::fromRgba64(0x12F0, 0x80F0, 0xC0F0));
    ASSERT_TRUE(wide.save(QString::fromStdString(Out("wide.png"))));
    CQAikImage loaded;
    ASSERT_GT(loaded.Load(Out("wide.png").c_str(), TRUE, TRUE), 0);
    BYTE engine[3] = {};
    ASSERT_TRUE(buf32GetMem(loaded.GetFrame(0)->buffer, 0, 0, 1, 1, engine));
    // The loader's own result is the reference, so it must first be shown to keep the high byte.
    // With 0x13 here the comparison below would prove nothing.
    ASSERT_EQ(engine[0], 0x12);

    const LmdevRun run =
        Lmdev({"code", Out("wide.png"), Out("narrow.png"), "--png", "--png-kind", "0"});
    ASSERT_EQ(run.code, 0) << run.output;
    const QImage written(QString::fromStdString(Out("narrow.png")));
    ASSERT_FALSE(written.isNull());
    const QColor pixel = written.pixelColor(3, 2);
    EXPECT_EQ(pixel.red(), engine[0]);
    EXPECT_EQ(pixel.green(), engine[1]);
    EXPECT_EQ(pixel.blue(), engine[2]);
}

} // namespace
