// The web-page fetch against a hostile server of our own on 127.0.0.1, with
// its caps and time-outs lowered: endless and oversized answers stop at the
// caps without the memory following them, silent and slow servers time out
// while the event loop keeps running, redirects stay bounded and on "http://",
// broken answers are refused, and nothing lands in the run folder on a
// refusal. The user's password reaches no file.
#include "batch_test_support.h"
#include "open_url_dlg.h"
#include "raw_http_server.h"
#include "scripted_fetch_ui.h"
#include "temp_files.h"
#include "test_application.h"
#include "test_env.h"
#include "url_fetch.h"

#include <QComboBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qlm::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMiB = 1 << 20;

// A line of /proc/self/status in KiB.
std::int64_t StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
    return 0;
}

// The highest resident size while it lives, above the size when it began:
// the kernel's peak, reset at the start, and samples on the event loop.
class PeakGrowth {
public:
    PeakGrowth() {
        std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
        m_reset = clear && std::fputs("5", clear) >= 0;
        if (clear) m_reset = std::fclose(clear) == 0 && m_reset;
        m_base = StatusKiB("VmRSS");
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Sample(); });
        m_timer.start(1);
    }
    std::int64_t Bytes() {
        Sample();
        if (m_reset) m_peak = std::max(m_peak, StatusKiB("VmHWM"));
        return (m_peak - m_base) * 1024;
    }

private:
    void Sample() { m_peak = std::max(m_peak, StatusKiB("VmRSS")); }
    QTimer m_timer;
    bool m_reset = false;
    std::int64_t m_base = 0;
    std::int64_t m_peak = 0;
};

// Counts its ticks while the fetch runs: the event loop stays alive.
class Ticker {
public:
    Ticker() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++ticks; });
        m_timer.start(10);
    }
    int ticks = 0;

private:
    QTimer m_timer;
};

QByteArray Head(const QByteArray& status, const QByteArray& headers = "") {
    return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n";
}

// A deflate stream of zeros in gzip's frame, one block at a time.
class ZeroGzip {
public:
    ZeroGzip() { deflateInit2(&m_z, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY); }
    ~ZeroGzip() { deflateEnd(&m_z); }
    QByteArray Block(std::size_t zeros) {
        std::vector<unsigned char> in(zeros, 0), out(zeros + 1024);
        m_z.next_in = in.data();
        m_z.avail_in = uInt(in.size());
        m_z.next_out = out.data();
        m_z.avail_out = uInt(out.size());
        deflate(&m_z, Z_SYNC_FLUSH);
        return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - m_z.avail_out));
    }

private:
    z_stream m_z{};
};

// 200 with the body and its length; the connection closes after it.
QByteArray Ok(const QByteArray& body) {
    return Head("200 OK", "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n") +
           body;
}

class HostileHttpTest : public BatchDialogTest {
protected:
    void SetUp() override {
        BatchDialogTest::SetUp();
        TempRootReset();
        m_limits = url::Limits();
        limits.waitMs = 400;
        limits.pageMs = 10000;
        limits.pageBytes = 4 * kMiB;
        limits.imageBytes = 2 * kMiB;
        limits.redirects = 5;
        url::SetLimits(limits);
    }
    void TearDown() override {
        url::SetLimits(m_limits);
        TempRootReset();
        BatchDialogTest::TearDown();
    }
    void Lower(const std::function<void(url::FetchLimits&)>& change) {
        change(limits);
        url::SetLimits(limits);
    }
    url::FetchOutcome Fetch(const std::string& path, ScriptedFetchUi& ui) {
        url::FetchRequest request;
        request.address = server.Base() + path;
        return url::FetchHttp(request, ui);
    }
    // Nothing downloaded, no run folder left.
    void ExpectNothingKept(const url::FetchOutcome& outcome, const std::string& what) {
        EXPECT_TRUE(outcome.files.empty()) << what;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(env.TempDir(), ec))
            EXPECT_FALSE(entry.is_regular_file() || entry.path().filename().string().rfind("run-", 0) == 0)
                << what << ": " << entry.path();
    }

    // The server's sockets need the application's event loop: it comes first.
    struct AppFirst {
        AppFirst() { App(); }
    } appFirst;
    RawHttpServer server;
    url::FetchLimits limits;

private:
    url::FetchLimits m_limits;
};

const std::string kCannotRead = std::to_string(url::kMsgCannotRead) + "|";
const std::string kConnect = std::to_string(url::kMsgConnectFailed) + "|";

// A page without end, however it comes, stops at the page cap: the memory
// grows by less than the cap and 64 MiB, and nothing is kept.
TEST_F(HostileHttpTest, EndlessPageStopsAtTheCap) {
    // Long enough that only the cap can end these pages.
    Lower([](url::FetchLimits& l) { l.pageMs = 60000; });
    const QByteArray chunk = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, 'p') + "\r\n";
    ZeroGzip gzip;
    const QByteArray zeros = gzip.Block(4 * 1024 * 1024);
    const struct {
        const char* what;
        QByteArray head;
        QByteArray more;
    } cases[] = {
        {"until the connection ends", Head("200 OK", "Content-Type: text/html\r\n"), {}},
        {"announcing 10 GB", Head("200 OK", "Content-Length: 10737418240\r\n"), {}},
        {"chunked", Head("200 OK", "Transfer-Encoding: chunked\r\n"), chunk},
        {"gzip of zeros", Head("200 OK", "Content-Encoding: gzip\r\n"), zeros},
    };
    for (const auto& c : cases) {
        server.handler = [&](const std::string&, const QByteArray&) {
            return RawAnswer{c.head, RawAnswer::Endless, c.more};
        };
        ScriptedFetchUi ui;
        PeakGrowth growth;
        const url::FetchOutcome outcome = Fetch("/endless.htm", ui);
        EXPECT_EQ(ui.messages, std::vector<std::string>{kCannotRead + "12"}) << c.what;
        EXPECT_LT(growth.Bytes(), limits.pageBytes + 64 * kMiB) << c.what;
        EXPECT_TRUE(ui.lists.empty()) << c.what;
        ExpectNothingKept(outcome, c.what);
        server.CutAll();
    }
}

// An image announcing 10 GB, or sending without end, is refused at the image
// cap, directly and from a page; no part of it is kept.
TEST_F(HostileHttpTest, HugeImageIsRefusedAtTheImageCap) {
    server.handler = [](const std::string& target, const QByteArray&) {
        if (target == "/page.htm") return RawAnswer{Ok("<img src=\"huge.gif\"><img src=\"endless.gif\">")};
        if (target == "/huge.gif")
            return RawAnswer{Head("200 OK", "Content-Length: 10737418240\r\n"), RawAnswer::Endless};
        return RawAnswer{Head("200 OK"), RawAnswer::Endless};
    };
    for (const std::string path : {"/huge.gif", "/endless.gif", "/page.htm"}) {
        ScriptedFetchUi ui;
        PeakGrowth growth;
        const url::FetchOutcome outcome = Fetch(path, ui);
        EXPECT_TRUE(ui.messages.empty()) << path;
        const std::size_t images = path == "/page.htm" ? 2 : 1;
        EXPECT_EQ(ui.errors, std::vector<std::string>(images, "文件太大。")) << path;
        EXPECT_LT(growth.Bytes(), limits.imageBytes + 64 * kMiB) << path;
        ExpectNothingKept(outcome, path);
        server.CutAll();
    }
}

// A server that accepts and then says nothing, or stops in the middle, is
// given up after the wait while the event loop runs on. One byte every
// 100 ms keeps each wait short and meets the page's overall limit.
TEST_F(HostileHttpTest, SilentOrSlowServerTimesOutWhileTheLoopRuns) {
    const struct {
        const char* what;
        const char* path;
        RawAnswer answer;
        std::vector<std::string> messages; // any one of them
    } cases[] = {
        {"silent page", "/p.htm", RawAnswer{"", RawAnswer::Hold}, {kCannotRead + "9", kConnect + "8"}},
        {"page stopping after its head", "/p.htm",
         RawAnswer{Head("200 OK", "Content-Length: 100\r\n") + "<html>", RawAnswer::Hold},
         {kCannotRead + "12"}},
        {"silent image", "/i.gif", RawAnswer{"", RawAnswer::Hold}, {kCannotRead + "4", kConnect + "3"}},
        {"page at one byte per 100 ms", "/p.htm", RawAnswer{Head("200 OK"), RawAnswer::Trickle, "<html>", 100},
         {kCannotRead + "12"}},
        {"head at one byte per 100 ms", "/p.htm",
         RawAnswer{"", RawAnswer::Trickle, Head("200 OK", "X-Slow: " + QByteArray(200, 's') + "\r\n"), 100},
         {kCannotRead + "12"}},
    };
    for (const auto& c : cases) {
        const bool slow = c.answer.then == RawAnswer::Trickle;
        Lower([&](url::FetchLimits& l) {
            l.waitMs = slow ? 5000 : 300;
            l.pageMs = slow ? 800 : 10000;
        });
        server.handler = [&](const std::string&, const QByteArray&) { return c.answer; };
        ScriptedFetchUi ui;
        Ticker ticker;
        const url::FetchOutcome outcome = Fetch(c.path, ui);
        ASSERT_EQ(ui.messages.size(), 1u) << c.what;
        EXPECT_NE(std::find(c.messages.begin(), c.messages.end(), ui.messages[0]), c.messages.end())
            << c.what << ": " << ui.messages[0];
        EXPECT_GE(ticker.ticks, 3) << c.what;
        EXPECT_TRUE(ui.errors.empty()) << c.what;
        ExpectNothingKept(outcome, c.what);
        server.CutAll();
    }
}

// Six redirects, a loop, and redirects away from "http://" end the page, the
// direct image and the page's downloads with 20130.
TEST_F(HostileHttpTest, RedirectsAreBoundedAndStayOnHttp) {
    const std::string base = server.Base();
    std::string away;
    server.handler = [&](const std::string& target, const QByteArray&) {
        auto moved = [](const std::string& to) {
            return RawAnswer{Head("302 Found", "Location: " + QByteArray::fromStdString(to) +
                                                  "\r\nContent-Length: 0\r\nConnection: close\r\n")};
        };
        const std::size_t dot = target.rfind('.');
        const std::string ext = target.substr(dot);
        if (target.rfind("/list-", 0) == 0) return RawAnswer{Ok(QByteArray::fromStdString(
                                                  "<img src=\"" + target.substr(6, dot - 6) + ".gif\">"))};
        if (target.rfind("/hop", 0) == 0) {
            const int n = std::atoi(target.c_str() + 4);
            if (n > 0) return moved(base + "/hop" + std::to_string(n - 1) + ext);
            return RawAnswer{Ok("GIF")};
        }
        if (target.rfind("/loop", 0) == 0) return moved(base + target);
        return moved(away);
    };
    const struct {
        const char* what;
        const char* start;
        std::string away;
    } cases[] = {
        {"six redirects", "hop6", ""},
        {"a loop", "loop", ""},
        {"a file", "away", "file:///etc/passwd"},
        {"ftp", "away", "ftp://127.0.0.1/x.gif"},
        {"https", "away", "https://127.0.0.1:" + std::to_string(server.Port()) + "/x.gif"},
        {"http without a host", "away", "http:///etc/passwd"},
    };
    for (const auto& c : cases) {
        away = c.away;
        const std::string start = c.start;
        for (const auto& [path, step] : std::vector<std::pair<std::string, int>>{
                 {"/" + start + ".htm", 12}, {"/" + start + ".gif", 7}}) {
            ScriptedFetchUi ui;
            const url::FetchOutcome outcome = Fetch(path, ui);
            EXPECT_EQ(ui.messages, std::vector<std::string>{kCannotRead + std::to_string(step)})
                << c.what << " " << path;
            ExpectNothingKept(outcome, c.what + (" " + path));
        }
        // An image of a page is reported with its cause, and the run goes on.
        ScriptedFetchUi ui;
        const url::FetchOutcome outcome = Fetch("/list-" + start + ".htm", ui);
        EXPECT_TRUE(ui.messages.empty()) << c.what;
        ASSERT_EQ(ui.errors.size(), 1u) << c.what;
        EXPECT_EQ(ui.errors[0], "重定向次数过多，或转到了 HTTP 以外的地址。") << c.what;
        ExpectNothingKept(outcome, c.what + std::string(" (page)"));
    }
}

// A broken status line, a head of 1 MiB and broken chunking are neither a
// page nor an image.
TEST_F(HostileHttpTest, BrokenAnswersAreRefused) {
    const QByteArray bigHeader = "X-Big: " + QByteArray(kMiB, 'h') + "\r\n";
    QByteArray manyHeaders;
    for (int i = 0; i < 20000; ++i) manyHeaders += "X-" + QByteArray::number(i) + ": v\r\n";
    const QByteArray chunked = Head("200 OK", "Transfer-Encoding: chunked\r\nConnection: close\r\n");
    const QByteArray img = "<img src=\"a.gif\">";
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"no status line", "<html>" + img + "</html>\r\n\r\n"},
        {"status without a number", "HTTP/1.1 OK\r\nConnection: close\r\n\r\n" + img},
        {"status out of range", "HTTP/1.1 99999999999 OK\r\nConnection: close\r\n\r\n" + img},
        {"version missing", "200 OK\r\nConnection: close\r\n\r\n" + img},
        {"a header of 1 MiB", Head("200 OK", bigHeader + "Connection: close\r\n") + img},
        {"20000 headers", Head("200 OK", manyHeaders + "Connection: close\r\n") + img},
        {"chunk size not a number", chunked + "zz\r\n" + img + "\r\n0\r\n\r\n"},
        {"chunk size beyond any length", chunked + "fffffffffffffffffff\r\n" + img},
        {"chunk longer than its size", chunked + "3\r\n" + img + "\r\n0\r\n\r\n"},
        {"chunks cut off", chunked + "100\r\n" + img},
        {"body shorter than its length", Head("200 OK", "Content-Length: 1000\r\n") + img},
    };
    for (const auto& c : cases) {
        server.handler = [&](const std::string&, const QByteArray&) { return RawAnswer{c.bytes}; };
        ScriptedFetchUi ui;
        const url::FetchOutcome outcome = Fetch("/p.htm", ui);
        EXPECT_EQ(ui.messages.size(), 1u) << c.what;
        if (!ui.messages.empty()) {
            EXPECT_EQ(ui.messages[0].rfind(kCannotRead, 0), 0u) << c.what << ": " << ui.messages[0];
        }
        EXPECT_TRUE(ui.lists.empty()) << c.what;
        ExpectNothingKept(outcome, c.what);
        // The same answer to a direct image: refused, nothing of it kept.
        ScriptedFetchUi image;
        const url::FetchOutcome direct = Fetch("/i.gif", image);
        EXPECT_EQ(image.messages.size() + image.errors.size(), 1u) << c.what;
        EXPECT_FALSE(direct.ended) << c.what;
        ExpectNothingKept(direct, c.what + std::string(" (image)"));
        server.CutAll();
    }
}

// The URL dialog with the password given and every image chosen.
class PasswordUrlDialog : public CDlgOpenUrl {
public:
    PasswordUrlDialog(std::string user, std::string password)
        : CDlgOpenUrl(nullptr, true), m_login{std::move(user), std::move(password)} {}
    int asked = 0;

protected:
    bool RunPassword(std::string* user, std::string* password) override {
        if (asked++) return false;
        *user = m_login.first;
        *password = m_login.second;
        return true;
    }
    bool RunImageList(const std::string&, const std::vector<std::string>& names,
                      std::vector<int>* chosen) override {
        for (std::size_t i = 0; i < names.size(); ++i) chosen->push_back(int(i));
        return true;
    }
    bool RunUrlError(const std::string&, const std::string&) override { return true; }

private:
    std::pair<std::string, std::string> m_login;
};

// A page behind a password whose server asks again for an image: what the
// run leaves in the store and the temporary root holds neither the password
// nor its encoded form.
TEST_F(HostileHttpTest, PasswordReachesNoFile) {
    const std::string user = "anna";
    const std::string password = "pw-51c3-hostile";
    const QByteArray encoded = QByteArray::fromStdString(user + ":" + password).toBase64();
    server.handler = [&](const std::string& target, const QByteArray& head) {
        if (!head.contains("Authorization: Basic " + encoded) || target == "/b.gif")
            return RawAnswer{Head("401 Unauthorized", "WWW-Authenticate: Basic realm=\"r\"\r\n"
                                                      "Content-Length: 0\r\nConnection: close\r\n")};
        if (target == "/p.htm") return RawAnswer{Ok("<img src=\"a.gif\"><img src=\"b.gif\">")};
        return RawAnswer{Ok("GIF89a")};
    };
    PasswordUrlDialog dialog(user, password);
    batch::ItemAs<QComboBox>(&dialog, 1000)->setEditText(QString::fromStdString(server.Base() + "/p.htm"));
    ASSERT_TRUE(dialog.PressOk());
    EXPECT_EQ(dialog.asked, 1);
    EXPECT_EQ(std::count(dialog.m_files.begin(), dialog.m_files.end(), '|'), 1);
    int files = 0;
    for (const std::string& folder : {env.RegistryDir(), env.TempDir()}) {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
            if (!entry.is_regular_file()) continue;
            ++files;
            const std::string bytes = ReadFileBytes(entry.path().string());
            for (const std::string& secret : {password, encoded.toStdString(), user + ":" + password})
                EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path() << " holds " << secret;
        }
    }
    EXPECT_GE(files, 2); // the store and the downloaded image
}

} // namespace
} // namespace qlm::test
