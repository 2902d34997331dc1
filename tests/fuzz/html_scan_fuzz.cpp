// Feeds arbitrary bytes to the image scan of web pages, with an HTTP base and
// a local one, checks the lists it builds, and reads the bytes back as a page
// file.
#include "fuzz_files.h"
#include "html_scan.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    for (const char* base : {"http://h/d/", "/pages/d/"}) {
        const BOOL local = base[0] == '/' ? TRUE : FALSE;
        int count = -1;
        std::vector<std::string> names, addresses;
        const BOOL scanned = qlm::ScanPageImages(page, base, &count, &names, &addresses);
        if ((scanned != FALSE) != (size >= 7)) __builtin_trap();
        if (count < 0 || static_cast<std::size_t>(count) != names.size() ||
            names.size() != addresses.size())
            __builtin_trap();
        // The listed addresses, added again one by one against the whole
        // list, give the same list: no duplicate slipped through.
        std::vector<std::string> again, againNames;
        for (const std::string& address : addresses)
            if (!qlm::AddUniqueImage(address, &again, &againNames, local)) __builtin_trap();
        if (againNames != names) __builtin_trap();
        for (const std::string& name : names)
            if (name.empty() || name.find('/') != std::string::npos) __builtin_trap();
    }
    const qlm::fuzz::FuzzFiles& paths = qlm::fuzz::SetUpFuzzFiles("html_scan_fuzz", "unused");
    if (!qlm::fuzz::WriteFuzzInput(paths, data, size)) return 0;
    std::string text;
    if (!qlm::ReadPageFile(paths.input, &text)) return 0;
    if (text != page.substr(0, page.find('\0'))) __builtin_trap();
    return 0;
}
