// Pages opened in a real browser: headless Chromium takes a screenshot of the
// page and the table in it must show the source image pixel for pixel. The
// browser runs at scale 1 with the sRGB profile forced, so untagged 24-bit
// PNG cells reach the screenshot unchanged; a gamma or colour-profile chunk in
// a cell would make it colour-manage them, so the cells are checked for those
// too. Without Chromium the tests are skipped (CI installs it).
#include "test_env.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSourceWidth = 200;
constexpr int kSourceHeight = 120;
// The BODY's default margin, where a page's table starts.
constexpr int kBodyMargin = 8;
constexpr int kBrowserTimeoutMs = 60000;
constexpr int kLmdevTimeoutMs = 60000;
constexpr const char* kNoChromium =
    "Chromium is not installed: none of chromium, chromium-browser, google-chrome on PATH, "
    "and QLM_CHROMIUM does not name a program";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// QLM_CHROMIUM names the browser; otherwise the usual names are looked up.
QString FindChromium() {
    if (const char* forced = std::getenv("QLM_CHROMIUM"); forced && *forced)
        return QFileInfo(QString::fromLocal8Bit(forced)).isExecutable()
                   ? QString::fromLocal8Bit(forced) : QString();
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) return path;
    }
    return {};
}

// Opaque, with smooth gradients, 8-pixel blocks and a band of one-pixel
// checks across the middle, where a resampled or shifted cell cannot hide.
QImage MakeSource() {
    QImage img(kSourceWidth, kSourceHeight, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            int r = x * 255 / (img.width() - 1);
            int g = y * 255 / (img.height() - 1);
            int b = ((x / 8 + y / 8) % 2) ? 230 : 20;
            if (y >= 56 && y < 64) r = g = b = ((x + y) % 2) ? 255 : 0;
            if (x >= 150 && x < 170 && y >= 10 && y < 30) r = 255, g = 0, b = 128;
            img.setPixel(x, y, qRgb(r, g, b));
        }
    }
    return img;
}

struct PngInfo {
    bool valid = false;
    int bitDepth = 0;
    int colourType = -1;
    std::vector<std::string> chunks;
};

uint32_t BigEndian32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

// The chunk types in file order, read from the file itself.
PngInfo ReadPngChunks(const std::string& path) {
    PngInfo info;
    const std::string bytes = qlm::test::ReadFileBytes(path);
    static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.compare(0, 8, kSignature) != 0) return info;
    size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const uint32_t length = BigEndian32(bytes, at);
        if (length > bytes.size() - at - 12) return info;
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "IHDR" && length >= 13) {
            info.bitDepth = uint8_t(bytes[at + 8 + 8]);
            info.colourType = uint8_t(bytes[at + 8 + 9]);
        }
        info.chunks.push_back(type);
        at += 12 + length;
        if (type == "IEND") {
            info.valid = info.chunks.front() == "IHDR";
            break;
        }
    }
    return info;
}

// Every PNG the page refers to must be 8-bit RGB with nothing that asks the
// browser to colour-manage it.
void ExpectPlainRgbPngs(const QString& pageFile, int expectedPngs) {
    QFile page(pageFile);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << pageFile.toStdString();
    const QString html = QString::fromLatin1(page.readAll());
    const QDir folder = QFileInfo(pageFile).absoluteDir();
    static const QRegularExpression kSrc(QStringLiteral("SRC=\"([^\"]+)\""),
                                         QRegularExpression::CaseInsensitiveOption);
    int pngs = 0;
    for (auto it = kSrc.globalMatch(html); it.hasNext();) {
        const QString ref = QUrl::fromPercentEncoding(it.next().captured(1).toUtf8());
        const std::string path = folder.absoluteFilePath(ref).toStdString();
        if (!ref.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) continue;
        ++pngs;
        const PngInfo info = ReadPngChunks(path);
        ASSERT_TRUE(info.valid) << path << " is not a readable PNG";
        EXPECT_EQ(info.bitDepth, 8) << path;
        EXPECT_EQ(info.colourType, 2) << path << " is not 24-bit RGB";
        for (const std::string& chunk : info.chunks) {
            EXPECT_TRUE(chunk != "gAMA" && chunk != "sRGB" && chunk != "iCCP" &&
                        chunk != "cHRM")
                << path << " has a " << chunk << " chunk";
        }
    }
    EXPECT_EQ(pngs, expectedPngs) << "PNG cells referred to by " << pageFile.toStdString();
}

struct RunResult {
    bool finished = false;
    int exitCode = -1;
    std::string output;
};

// Runs a program with an argument list (no shell) and a time limit; a program
// still running at the limit is killed.
RunResult RunProgram(const QString& program, const QStringList& args, int timeoutMs,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    RunResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForStarted(timeoutMs)) {
        result.output = "cannot start " + program.toStdString();
        return result;
    }
    process.closeWriteChannel();
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.output = process.readAll().toStdString();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// Opens the page in headless Chromium and loads its screenshot. The profile,
// HOME and caches live in the test's folder so that nothing of the user's is
// read or written.
QImage Screenshot(const QString& chromium, const QString& pageFile, const std::string& folder,
                  int width, int height) {
    const QString base = Q(folder) + QStringLiteral("/chromium");
    const QString shot = base + QStringLiteral("/screenshot.png");
    EXPECT_TRUE(QDir().mkpath(base + QStringLiteral("/home")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/home/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), base + QStringLiteral("/home/.cache"));
    const QStringList args{
        QStringLiteral("--headless=new"),
        QStringLiteral("--no-sandbox"), // CI runs as root
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--hide-scrollbars"),
        QStringLiteral("--force-device-scale-factor=1"),
        QStringLiteral("--force-color-profile=srgb"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--disable-extensions"),
        QStringLiteral("--user-data-dir=") + base + QStringLiteral("/profile"),
        QStringLiteral("--window-size=%1,%2").arg(width).arg(height),
        QStringLiteral("--screenshot=") + shot,
        QUrl::fromLocalFile(pageFile).toString(),
    };
    const RunResult run = RunProgram(chromium, args, kBrowserTimeoutMs, env);
    EXPECT_TRUE(run.finished) << "Chromium did not finish within "
                              << kBrowserTimeoutMs / 1000 << " s:\n" << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    QImage image(shot);
    EXPECT_FALSE(image.isNull()) << "no screenshot from Chromium:\n" << run.output;
    return image.convertToFormat(QImage::Format_RGB888);
}

bool BlockMatches(const QImage& shot, const QImage& src, int ox, int oy, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (shot.pixel(ox + x, oy + y) != src.pixel(x, y)) return false;
    return true;
}

std::string Hex(QRgb c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", unsigned(c & 0xffffff));
    return buf;
}

// Where the table lies in the screenshot: the one place where the source's
// distinctive top-left block shows exactly.
bool FindTable(const QImage& shot, const QImage& src, QPoint* at) {
    constexpr int kBlock = 16, kReach = 64;
    int found = 0;
    for (int oy = 0; oy <= std::min(kReach, shot.height() - src.height()); ++oy) {
        for (int ox = 0; ox <= std::min(kReach, shot.width() - src.width()); ++ox) {
            if (BlockMatches(shot, src, ox, oy, kBlock, kBlock)) {
                if (found++ == 0) *at = QPoint(ox, oy);
            }
        }
    }
    return found == 1;
}

// Keeps the pictures of a failed comparison for a person to look at.
void KeepForInspection(const QImage& shot, const std::string& name) {
    const QString dir = QStringLiteral(QLM_SCREENSHOT_DIR);
    if (!QDir().mkpath(dir)) return;
    const QString file = dir + QStringLiteral("/e2e-") + Q(name) + QStringLiteral(".png");
    if (shot.save(file)) std::printf("screenshot kept in %s\n", file.toStdString().c_str());
}

// The screenshot shows the source pixel for pixel at the table's offset.
void ExpectRenderedAsSource(const QImage& shot, const QImage& src, const std::string& name) {
    ASSERT_FALSE(shot.isNull());
    ASSERT_GE(shot.width(), src.width() + kBodyMargin);
    ASSERT_GE(shot.height(), src.height() + kBodyMargin);
    QPoint at(kBodyMargin, kBodyMargin);
    const bool found = FindTable(shot, src, &at);
    EXPECT_TRUE(found) << "the source's top-left corner is not found once in the screenshot; "
                          "comparing at the body margin";
    EXPECT_EQ(at, QPoint(kBodyMargin, kBodyMargin)) << "the table is not at the body margin";
    int differ = 0;
    std::string first;
    for (int y = 0; y < src.height(); ++y) {
        for (int x = 0; x < src.width(); ++x) {
            const QRgb want = src.pixel(x, y), got = shot.pixel(at.x() + x, at.y() + y);
            if (want == got) continue;
            if (differ++ == 0)
                first = "(" + std::to_string(x) + "," + std::to_string(y) + "): source " +
                        Hex(want) + ", page " + Hex(got);
        }
    }
    EXPECT_EQ(differ, 0) << differ << " pixels differ at offset (" << at.x() << "," << at.y()
                         << "), the first at " << first;
    if (!found || differ) KeepForInspection(shot, name);
}

// A page cut by hand in the writer's form, a T-junction (row span) over a
// full-width bottom row (column span): proves the browser path on its own.
TEST(PageInBrowser, HandCutTableRendersAsTheSource) {
    const QString chromium = FindChromium();
    if (chromium.isEmpty()) GTEST_SKIP() << kNoChromium;
    qlm::test::ScopedTestEnv env;
    const QImage src = MakeSource();
    ASSERT_TRUE(QDir().mkpath(Q(env.WorkDir()) + QStringLiteral("/images")));

    struct Cell {
        QRect rect;
        int rowSpan, colSpan;
    };
    const std::vector<std::vector<Cell>> rows{
        {{QRect(0, 0, 120, 50), 1, 1}, {QRect(120, 0, 80, 90), 2, 1}},
        {{QRect(0, 50, 120, 40), 1, 1}},
        {{QRect(0, 90, 200, 30), 1, 2}},
    };
    QByteArray html = "<HTML>\r\n<HEAD>\r\n<META http-equiv=\"Content-Type\" "
                      "content=\"text/html; charset=iso-8859-1\">\r\n</HEAD>\r\n\r\n"
                      "<BODY>\r\n\r\n"
                      "<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0 WIDTH=200 HEIGHT=120>\r\n";
    int index = 0;
    for (const auto& row : rows) {
        html += "<TR>\r\n";
        for (const Cell& cell : row) {
            const QString name = QStringLiteral("images/hand_%1.png").arg(index);
            QImageWriter writer(Q(env.WorkDir()) + QLatin1Char('/') + name, "png");
            ASSERT_TRUE(writer.write(src.copy(cell.rect))) << writer.errorString().toStdString();
            html += QStringLiteral("<TD ROWSPAN=%1 COLSPAN=%2 WIDTH=%3 HEIGHT=%4>\r\n"
                                   "\t<IMG NAME=\"HAND%5\" SRC=\"%6\" WIDTH=%3 HEIGHT=%4 "
                                   "BORDER=0 ></TD>\r\n")
                        .arg(cell.rowSpan).arg(cell.colSpan).arg(cell.rect.width())
                        .arg(cell.rect.height()).arg(index).arg(name)
                        .toLatin1();
            ++index;
        }
        html += "</TR>\r\n";
    }
    html += "</TABLE>\r\n\r\n</BODY>\r\n</HTML>\r\n\r\n";
    const QString page = Q(env.WorkDir()) + QStringLiteral("/hand.htm");
    ASSERT_TRUE(qlm::test::WriteFileBytes(page.toStdString(), html.toStdString()));

    ExpectPlainRgbPngs(page, index);
    const QImage shot = Screenshot(chromium, page, env.Folder(), src.width() + 2 * kBodyMargin + 48,
                                   src.height() + 2 * kBodyMargin + 48);
    ExpectRenderedAsSource(shot, src, "hand-cut");
}

// The page writer's own page: a staggered layout that needs the spacer column
// and row, every cell a 24-bit PNG.
TEST(PageInBrowser, WrittenPageRendersAsTheSource) {
    const QString chromium = FindChromium();
    if (chromium.isEmpty()) GTEST_SKIP() << kNoChromium;
    qlm::test::ScopedTestEnv env;
    const QImage src = MakeSource();
    const QString source = Q(env.WorkDir()) + QStringLiteral("/source.png");
    ASSERT_TRUE(src.save(source, "PNG"));
    const QString page = Q(env.WorkDir()) + QStringLiteral("/page.htm");

    const RunResult written = RunProgram(QStringLiteral(QLM_LMDEV),
                                  {QStringLiteral("page"), source, page,
                                   QStringLiteral("--vline"), QStringLiteral("100"),
                                   QStringLiteral("--hline"), QStringLiteral("40,0,100"),
                                   QStringLiteral("--hline"), QStringLiteral("80,100,200"),
                                   QStringLiteral("--format"), QStringLiteral("png24")},
                                  kLmdevTimeoutMs);
    ASSERT_TRUE(written.finished && written.exitCode == 0 && QFileInfo::exists(page))
        << "lmdev page did not write the page (exit " << written.exitCode << "):\n"
        << written.output;

    ExpectPlainRgbPngs(page, 4);
    const QImage shot = Screenshot(chromium, page, env.Folder(), src.width() + 2 * kBodyMargin + 48,
                                   src.height() + 2 * kBodyMargin + 48);
    ExpectRenderedAsSource(shot, src, "written-page");
}

} // namespace
