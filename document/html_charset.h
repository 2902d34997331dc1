// The character sets a page can be written in. Pages are built as UTF-8 and
// written in the set their META names; a character the set cannot hold
// becomes a numeric character reference.
#pragma once

#include <string>

namespace qlm {

// Number of sets of the preference's encoding list.
inline constexpr int kHtmlCharsetCount = 18;
// The preference's default (iso-8859-1).
inline constexpr int kDefaultHtmlCharset = 16;

// The META charset name of a preference index (0..17); an index outside the
// list gives the default set's name.
std::string HtmlCharsetName(int index);

// The page text in the bytes of the named set (names compare case-blind).
// Text that holds only ASCII comes out unchanged, except for the bytes a set
// gives a meaning of its own: utf-7 writes "+", "\" and "~" (and control
// bytes other than tab, CR and LF) encoded, hz-gb-2312 doubles "~". A set
// not known here keeps ASCII and writes every other character as a
// reference. Stateful sets are shifted back to ASCII before each reference
// and at the end, so blocks encoded one by one may be joined; iso-2022-kr
// puts its designation in front of each block that holds Korean text.
std::string EncodeHtml(const std::string& utf8, const std::string& charset);

} // namespace qlm
