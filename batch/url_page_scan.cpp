// The fetch's view of the page scan.
#include "html_scan.h"
#include "url_fetch.h"

namespace qlm::url {

// Collects the images a page names, with their addresses, resolving them against a base taken from
// the page's web address or its local path. Without a base for the web address, the scan is
// skipped.
PageImages ScanHttpPage(const std::string& page, const std::string& address) {
    PageImages images;
    std::string base;
    int count = 0;
    if (GetPageBaseUrl(address, &base))
        ScanPageImages(page, base, &count, &images.names, &images.addresses);
    return images;
}

PageImages ScanLocalPage(const std::string& page, const std::string& path) {
    PageImages images;
    int count = 0;
    ScanPageImages(page, LocalPageBase(path), &count, &images.names, &images.addresses);
    return images;
}

bool NamesImage(const std::string& address) { return IsImageUrl(address) != FALSE; }

} // namespace qlm::url
