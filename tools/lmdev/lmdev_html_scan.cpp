// lmdev html-scan: the image scan of a web page read from a file.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "html_scan.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace lmdev {

int RunHtmlScan(int argc, char** argv) {
    if (argc < 1) return Fail("html-scan", "missing", "FILE [--url ADDRESS | --local]");
    std::string address;
    // Later options override earlier ones: --local empties the address, which brings back the
    // page's own place as the base.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--url") == 0 && i + 1 < argc) {
            address = argv[++i];
        } else if (std::strcmp(argv[i], "--local") == 0) {
            address.clear();
        } else {
            return Fail("html-scan", "unknown option", argv[i]);
        }
    }
    std::error_code error;
    // The error_code overload reports a failure in error instead of throwing; it is tested before
    // the path is used for reading.
    const std::string path = std::filesystem::absolute(argv[0], error).string();
    std::string page;
    if (error || !qlm::ReadPageFile(path, &page)) return Fail("html-scan", "cannot read", argv[0]);
    std::string base = qlm::LocalPageBase(path);
    // base already holds the local base here; an address given with --url replaces it, and one
    // that yields no base ends the command.
    if (!address.empty() && !qlm::GetPageBaseUrl(address, &base))
        return Fail("html-scan", "bad address", address.c_str());
    int count = 0;
    std::vector<std::string> names, addresses;
    qlm::ScanPageImages(page, base, &count, &names, &addresses);
    std::printf("count=%d\n", count);
    // names and addresses are parallel: entry i of both describes the same image.
    for (std::size_t i = 0; i < names.size(); ++i)
        std::printf("%s\t%s\n", addresses[i].c_str(), names[i].c_str());
    return 0;
}

} // namespace lmdev
