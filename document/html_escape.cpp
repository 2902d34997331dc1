/*
 * Copies text byte by byte, replacing four markup characters by references; one pass means an
 * added & is not escaped again, and multi-byte UTF-8 passes through untouched.
 */
#include "html_escape.h"

namespace qlm {

std::string EscapeHtmlAttribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

} // namespace qlm
