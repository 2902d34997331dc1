// The image scan of a web page: the images its IMG tags refer to, made
// absolute against the page's address or folder, without duplicates.
//
// A base starting with "http://" is a page fetched over HTTP: addresses
// compare without regard to case and keep the bytes the page gave (percent
// escapes decoded). Any other base is a local page's folder (ending in "/"):
// paths compare exactly, references are UTF-8 when valid, else GB18030, and
// absolute "http://" references are not local files and are left out.
#pragma once

#include "wintypes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qlm {

// The largest page read for a scan.
inline constexpr std::size_t kMaxPageBytes = std::size_t{16} << 20;

// Reads a local page up to its first zero byte; false when it cannot be
// read or holds more than limit bytes.
bool ReadPageFile(const std::string& path, std::string* text,
                  std::size_t limit = kMaxPageBytes);
// The folder of a local page with its trailing "/": the scan's base.
std::string LocalPageBase(const std::string& path);

// Scans the page text for image references. Fills names and addresses (two
// arrays of equal length, cleared first) and count; FALSE only for a page
// shorter than 7 characters. Linear in the page's length.
BOOL ScanPageImages(std::string_view page, const std::string& base, int* count,
                    std::vector<std::string>* names, std::vector<std::string>* addresses);

// The base address of a page fetched over HTTP: the address itself when it
// names a folder or only a host (with "/" added), else up to its last "/".
// FALSE for an empty address.
BOOL GetPageBaseUrl(const std::string& address, std::string* base);

// Makes the reference absolute against the base (mode 2: what the scan
// uses; mode 1 keeps only what follows the reference's second "/" when it
// starts with "/", a letter or a digit). A reference starting with "/"
// resolves against the server's root on an HTTP base and against the base
// itself on a local one.
void MakeAbsoluteUrl(const std::string& base, std::string* reference, int mode);

// Whether the reference's text from its last "." is ".gif", ".jpg", ".png"
// or ".bmp", without regard to case.
BOOL HasImageExtension(std::string_view reference);
// Whether the address contains ".gif", ".jpg", ".png" or ".bmp" in lower or
// upper case (".Gif" is neither).
BOOL IsImageUrl(std::string_view address);
// The file name of an address (after its last "/", which must follow
// "http://") or of a local path (local set: after its last "/", which must
// not be the first character). FALSE when there is none.
BOOL GetUrlFileName(const std::string& address, std::string* name, BOOL local = FALSE);

// Appends the address and its file name when it is new, names an image and
// has a file name. seen, when given, holds the comparison keys of the
// addresses listed so far and is kept up to date; without it the address is
// compared with every listed one.
BOOL AddUniqueImage(const std::string& address, std::vector<std::string>* addresses,
                    std::vector<std::string>* names, BOOL local = FALSE,
                    std::unordered_set<std::string>* seen = nullptr);

} // namespace qlm
