// Serves the input as the raw answer of a web server on 127.0.0.1 to the
// page fetch (and to the downloads of the images it lists) and to a direct
// image download. The fetch goes through the server as its proxy, so no
// address an answer names is ever looked up. A refused answer leaves no file
// in the run folder; every file kept is listed; every image requested is an
// "http://" address and every listed name a plain name.
#include "../hostile_http/raw_http_server.h"
#include "../hostile_http/scripted_fetch_ui.h"
#include "fuzz_files.h"
#include "temp_files.h"
#include "url_fetch.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks the names the page gives; chooses a few, enough to try the
// downloads; gives the password once.
class FuzzUi final : public qlm::test::ScriptedFetchUi {
public:
    FuzzUi() {
        most = 3;
        login = {{"user", "secret"}};
    }
    bool ChooseImages(const std::string& page, const std::vector<std::string>& names,
                      std::vector<int>* chosen) override {
        for (const std::string& name : names)
            if (name.empty() || name.find_first_of(std::string("/\0", 2)) != std::string::npos)
                __builtin_trap();
        return ScriptedFetchUi::ChooseImages(page, names, chosen);
    }
};

// Every regular file below the folder.
std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
    return files;
}

void FetchOnce(qlm::test::RawHttpServer& server, const std::string& address) {
    server.targets.clear();
    FuzzUi ui;
    qlm::url::FetchRequest request;
    request.address = address;
    request.useProxy = true;
    request.proxyHost = "127.0.0.1";
    request.proxyPort = std::to_string(server.Port());
    const qlm::url::FetchOutcome outcome = qlm::url::FetchHttp(request, ui);
    server.CutAll();
    // Every request named a whole "http://" address to the proxy.
    for (const std::string& target : server.targets)
        if (target.rfind("http://", 0) != 0) __builtin_trap();
    // The files kept are exactly those listed, inside the download place;
    // nothing is kept without a result.
    const std::string place = qlm::SharedTempDir("QLMP30");
    std::vector<std::string> listed;
    std::size_t from = 0;
    for (std::size_t bar; (bar = outcome.files.find('|', from)) != std::string::npos; from = bar + 1)
        listed.push_back(outcome.files.substr(from, bar - from));
    std::vector<std::string> kept = FilesUnder(place);
    std::sort(listed.begin(), listed.end());
    std::sort(kept.begin(), kept.end());
    if (listed != kept) __builtin_trap();
    std::error_code ec;
    if (outcome.files.empty() && !fs::is_empty(place, ec)) __builtin_trap();
    for (const std::string& file : kept) qlm::url::DeleteDownloadedFile(file);
    if (!fs::is_empty(place, ec)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qlm::fuzz::SetUpFuzzFiles("http_answer_fuzz", "unused");
    static int argc = 1;
    static char name[] = "http_answer_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    static qlm::test::RawHttpServer* server = [] {
        qlm::url::FetchLimits limits;
        limits.waitMs = 2000;
        limits.pageMs = 4000;
        limits.pageBytes = 64 * 1024;
        limits.imageBytes = 64 * 1024;
        qlm::url::SetLimits(limits);
        return new qlm::test::RawHttpServer;
    }();
    const QByteArray answer(reinterpret_cast<const char*>(data), qsizetype(size));
    server->handler = [&answer](const std::string&, const QByteArray&) {
        return qlm::test::RawAnswer{answer};
    };
    FetchOnce(*server, "http://pages.invalid/d/p.htm");
    FetchOnce(*server, "http://pages.invalid/d/i.gif");
    return 0;
}
