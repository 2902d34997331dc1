// The fetch's view of the page scan.
#include "url_fetch.h"

namespace qlm::url {

PageImages ScanHttpPage(const std::string&, const std::string&) { return {}; }

PageImages ScanLocalPage(const std::string&, const std::string&) { return {}; }

bool NamesImage(const std::string& address) {
    for (const char* type : {".gif", ".GIF", ".jpg", ".JPG", ".png", ".PNG", ".bmp", ".BMP"})
        if (address.find(type) != std::string::npos) return true;
    return false;
}

} // namespace qlm::url
