/*
 * Percent-encodes a file reference byte by byte, so a space becomes %20.
 */
#include "file_reference.h"

#include <cstring>

namespace qlm {

std::string EncodeFileReference(const std::string& reference) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : reference) {
        // The percent sign is encoded too, so encoding twice turns %20 into %2520.
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"'<>&%#?", c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace qlm
