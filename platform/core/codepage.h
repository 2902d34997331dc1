// Text conversion between the program's UTF-8 strings and the GB18030 bytes
// of byte-exact records, and byte limits measured on the GB18030 form.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qlm {

// UTF-8 to GB18030. Invalid UTF-8 sequences become '?'.
std::string Utf8ToGb18030(std::string_view utf8);
// GB18030 to UTF-8. Bytes that do not form a character become U+FFFD.
std::string Gb18030ToUtf8(std::string_view gb);
// UTF-16LE bytes to UTF-8 (the wide string form of archives).
std::string Utf16LeToUtf8(std::string_view bytes);
// Latin-1 to UTF-8, and UTF-8 to Latin-1 when every character fits.
std::string Latin1ToUtf8(std::string_view latin1);
std::optional<std::string> Utf8ToLatin1(std::string_view utf8);

bool IsValidUtf8(std::string_view text);
// The character whose UTF-8 sequence starts at text[i] and the sequence's
// length; an invalid sequence gives U+FFFD with length 1.
char32_t DecodeUtf8At(std::string_view text, std::size_t i, std::size_t* length);
void AppendUtf8(std::string& out, char32_t cp);

// Length of the text in GB18030 bytes.
std::size_t Gb18030Length(std::string_view utf8);

// The longest prefix of the text, ending on a character boundary, whose
// GB18030 form is at most maxBytes long.
std::string CutToGb18030Bytes(std::string_view utf8, std::size_t maxBytes);
// The longest prefix ending on a character boundary of at most maxBytes UTF-8 bytes.
std::string CutToUtf8Bytes(std::string_view utf8, std::size_t maxBytes);

} // namespace qlm
