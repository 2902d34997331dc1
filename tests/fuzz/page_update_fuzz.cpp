// Feeds arbitrary bytes as the existing page to the page update, with the
// block of a plain, a rollover or a sound page (picked by the first byte).
// The update either refuses with 61283 and no page, or gives a page holding
// the new table that a second update leaves as it is but for blank lines (the
// block of a plain page brings its own before the table) and the case of end
// tags.
#include "page_update.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <strings.h>

namespace {

const std::string kTableStart = "<! TableStart -- Quenra Lumivo Pro 3.0 -- Key=";
const std::string kTableEnd = "<! TableEnd -- Quenra Lumivo Pro 3.0 -- Key=";
const std::string kTable = kTableStart + "page>\r\n<TABLE>NEW</TABLE>\r\n" + kTableEnd + "page>\r\n";
const std::string kVariables =
    "<! Java Variable Start *** ONLY 1 copie needed in a HTML file *** LMP3>\r\n<SCRIPT>V</SCRIPT>\r\n"
    "<! Java Variable End *** ONLY 1 copie needed in a HTML file *** LMP3>\r\n";
const std::string kScript = "<! Java Start -- Quenra Lumivo Pro 3.0 -->\r\n<SCRIPT>S</SCRIPT>\r\n"
                            "<! Java End -- Quenra Lumivo Pro 3.0 -->\r\n";
const std::string kSounds = "<SCRIPT>F\r\n// AudioStart -- Quenra Lumivo Pro 3.0 -- Key=page/\r\nA\r\n"
                            "// AudioEnd -- Quenra Lumivo Pro 3.0 -- Key=page/\r\n</SCRIPT>\r\n";
const std::string kBlocks[] = {"\r\n" + kTable, kVariables + "\r\n" + kScript + kTable,
                               kVariables + "\r\n" + kSounds + kTable};

// The page without its blank lines, every "</HEAD>" and "</BODY>" in upper
// case: the update writes only the first of each on a line in upper case, and
// a line it splits may bring another one first.
std::string Condensed(const std::string& page) {
    std::string out;
    out.reserve(page.size());
    for (std::size_t i = 0; i < page.size(); ++i) {
        const bool lineEnd = page.compare(i, 2, "\r\n") == 0;
        if (lineEnd && out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) {
            ++i;
            continue;
        }
        out += page[i];
    }
    for (const std::string_view tag : {"</HEAD>", "</BODY>"}) {
        for (std::size_t at = 0; at + tag.size() <= out.size(); ++at) {
            if (strncasecmp(out.data() + at, tag.data(), tag.size()) == 0)
                out.replace(at, tag.size(), tag);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string& block = kBlocks[data[0] % 3];
    const bool audio = data[0] % 3 == 2;
    const std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);
    const qlm::PageUpdateResult first = qlm::UpdatePageText(page, block, "page", audio);
    if (first.error != 0) {
        if (first.error != qlm::kPageMarkersMissingMessage || !first.page.empty()) __builtin_trap();
        return 0;
    }
    if (first.page.find(kTable) == std::string::npos) __builtin_trap();
    const qlm::PageUpdateResult second = qlm::UpdatePageText(first.page, block, "page", audio);
    if (second.error != 0 || second.askInsert || Condensed(second.page) != Condensed(first.page))
        __builtin_trap();
    return 0;
}
