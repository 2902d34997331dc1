/*
 * Builds the text pieces and names that tie a written page to its table key. The start and end
 * markers share one formatter, which puts the key in unchanged, whereas MakeNameKey reduces the
 * key to characters usable in names. The sound block is the one piece of shared state.
 */
#include "page_markers.h"

#include "atomic_file_writer.h"
#include "codepage.h"

#include <algorithm>
#include <string_view>

namespace qlm {

std::string FormatMarker(const char* marker, const std::string& key) {
    std::string out = marker;
    // Only the first "%s" is replaced, and the result is not scanned again, so a key that holds
    // "%s" itself stays as it is.
    const std::size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, key);
    return out;
}

std::string MarkerPrefix(const char* marker) {
    const std::string text(marker);
    const std::size_t version = text.find(" 3.0");
    // The variables markers have no " 3.0" and come back whole.
    return version == std::string::npos ? text : text.substr(0, version);
}

std::string TableStartMarker(const std::string& key) {
    return FormatMarker(kTableStartMarker, key);
}
std::string TableEndMarker(const std::string& key) {
    return FormatMarker(kTableEndMarker, key);
}
std::string AudioStartMarker(const std::string& key) {
    return FormatMarker(kAudioStartMarker, key);
}
std::string AudioEndMarker(const std::string& key) {
    return FormatMarker(kAudioEndMarker, key);
}

std::string& PageSoundBlock() {
    // One string for the whole process; callers get a reference and change it in place.
    static std::string block;
    return block;
}

bool WriteShimGif(const std::string& path) {
    AtomicFileWriter writer;
    // The chain stops at the first failure, so Commit runs only after a complete write.
    return writer.Open(path) && writer.Write(kShimGif.data(), kShimGif.size()) &&
           writer.Commit(true);
}

// Different keys can give the same name: "a-b" and "a_b" both become "A_B". "1a-b" becomes
// "QN1A_B".
std::string MakeNameKey(const std::string& tableKey) {
    std::string out;
    if (!tableKey.empty() && tableKey[0] >= '0' && tableKey[0] <= '9')
        out = "QN";
    std::size_t i = 0;
    while (i < tableKey.size()) {
        const unsigned char c = static_cast<unsigned char>(tableKey[i]);
        if (c < 0x80) {
            char u = char(c);
            if (u >= 'a' && u <= 'z')
                u = char(u - 'a' + 'A');
            out += ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z')) ? u : '_';
            ++i;
            continue;
        }
        // One underscore for each byte of the character in GB18030; a byte
        // that starts no UTF-8 character counts as one.
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        // Cut at the end of the key, so a truncated character comes out shorter than its length
        // and counts as invalid.
        const std::string_view piece(tableKey.data() + i, std::min(length, tableKey.size() - i));
        const bool valid = piece.size() == length && IsValidUtf8(piece);
        const std::size_t bytes = valid ? Gb18030Length(piece) : 1;
        // An invalid byte advances by one only, so the next byte is judged afresh: a key ending in
        // the first two bytes of a three-byte character gives two underscores.
        const std::size_t end = i + (valid ? length : 1);
        out.append(bytes, '_');
        i = end;
    }
    return out;
}

} // namespace qlm
