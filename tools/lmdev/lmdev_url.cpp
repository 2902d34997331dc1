// lmdev url-fetch: the web-page fetch without its dialog. The images are
// chosen by --pick, the password comes from a file, and a 401 without --user
// fails.
#include "lmdev_commands.h"
#include "lmdev_util.h"
#include "url_fetch.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace lmdev {

namespace {

// Answers the fetch's questions from values set before it starts, so it runs unattended. It also
// keeps the first message id and step, which RunUrlFetch reads once FetchHttp has returned.
class DriverUi final : public qlm::url::IUrlFetchUi {
public:
    bool hasUser = false;
    std::string user;
    std::string password;
    std::string pick = "all";
    UINT message = 0;
    int step = 0;

    void Message(UINT id, int s, const std::string& detail) override {
        // The first message wins: a later one changes neither the id nor the step, and its detail
        // is not printed. An id of 0 means that none has come yet.
        if (message) return;
        message = id;
        step = s;
        if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
    }
    bool AskPassword(std::string* u, std::string* p) override {
        // The password is handed out once. A second request gets false, so a refused password
        // cannot be offered again and again.
        if (!hasUser || m_asked) return false;
        m_asked = true;
        *u = user;
        *p = password;
        return true;
    }
    bool ChooseImages(const std::string&, const std::vector<std::string>& names,
                      std::vector<int>* chosen) override {
        if (pick == "all") {
            for (std::size_t i = 0; i < names.size(); ++i) chosen->push_back(int(i));
        } else {
            std::stringstream list(pick);
            std::string item;
            // Entries are zero-based indices into names. With three names, "0,2,7,x" picks 0 and
            // 2: 7 is out of range and x is not a number, and both are skipped without a message.
            while (std::getline(list, item, ',')) {
                char* end = nullptr;
                const long i = std::strtol(item.c_str(), &end, 10);
                if (end && !*end && i >= 0 && std::size_t(i) < names.size()) chosen->push_back(int(i));
            }
        }
        // False when no entry of the list matched, so an empty choice is never reported as a
        // choice.
        return !chosen->empty();
    }
    void BeginProgress(std::int64_t) override {}
    void SetProgress(std::int64_t) override {}
    bool Stopped() override { return false; }
    void EndProgress() override {}
    bool ImageError(const std::string& item, const std::string& error) override {
        std::fprintf(stderr, "%s %s\n", item.c_str(), error.c_str());
        return true;
    }

private:
    bool m_asked = false;
};

} // namespace

int RunUrlFetch(int argc, char** argv) {
    if (argc < 1) return Fail("url-fetch", "missing", "URL");
    qlm::url::FetchRequest request;
    request.address = argv[0];
    DriverUi ui;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--proxy") && more) {
            const std::string proxy = argv[++i];
            // The split is at the last colon: "host:8080" gives "host" and "8080". Without a
            // colon, substr takes the whole word as the host and the port stays empty.
            const size_t colon = proxy.rfind(':');
            request.useProxy = true;
            request.proxyHost = proxy.substr(0, colon);
            request.proxyPort = colon == std::string::npos ? "" : proxy.substr(colon + 1);
        } else if (!std::strcmp(argv[i], "--user") && more) {
            ui.hasUser = true;
            ui.user = argv[++i];
        } else if (!std::strcmp(argv[i], "--password-file") && more) {
            std::ifstream file(argv[++i]);
            if (!file) return Fail("url-fetch", "cannot read", argv[i]);
            // Only the first line is the password; getline drops its newline.
            std::getline(file, ui.password);
        } else if (!std::strcmp(argv[i], "--pick") && more) {
            ui.pick = argv[++i];
        } else if (!std::strcmp(argv[i], "--deadline") && more) {
            // Milliseconds for the whole page and for each whole image.
            char* end = nullptr;
            const long ms = std::strtol(argv[++i], &end, 10);
            // The whole word must be a number, so "5000" passes and "5s" does not. The cap of one
            // day is 86,400,000 ms, which fits the int cast below.
            if (!end || *end || ms <= 0 || ms > 24l * 3600 * 1000)
                return Fail("url-fetch", "bad deadline", argv[i]);
            // Starting from the current limits keeps the fields that this option does not set.
            qlm::url::FetchLimits limits = qlm::url::Limits();
            limits.pageMs = limits.imageMs = int(ms);
            qlm::url::SetLimits(limits);
        } else {
            return Fail("url-fetch", "unknown option", argv[i]);
        }
    }
    std::unique_ptr<QCoreApplication> app;
    // QCoreApplication keeps references to argc and argv, so they are static and outlive the
    // object.
    static int qtArgc = 1;
    static char name[] = "lmdev";
    static char* qtArgv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(qtArgc, qtArgv);
    const qlm::url::FetchOutcome outcome = qlm::url::FetchHttp(request, ui);
    // An outcome that did not end, or that has no files, counts as a failure. If no message was
    // reported, one is filled in here, so the printed id and step still say whether an image (7)
    // or the page (12) failed.
    if (!outcome.ended || outcome.files.empty()) {
        // A refused password leaves the 401 as the page's or image's status.
        if (!ui.message) ui.message = qlm::url::kMsgCannotRead, ui.step = qlm::url::NamesImage(outcome.address) ? 7 : 12;
        std::printf("message=%u step=%d\n", ui.message, ui.step);
        return 1;
    }
    // Each bar is counted as the end of one path: "a|b|" gives files=2, and the loop below then
    // prints two lines.
    int count = 0;
    for (char c : outcome.files) count += c == '|';
    std::printf("files=%d\n", count);
    std::stringstream list(outcome.files);
    std::string path;
    while (std::getline(list, path, '|'))
        if (!path.empty()) std::printf("%s\n", path.c_str());
    return 0;
}

} // namespace lmdev
