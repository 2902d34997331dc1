// File references written into HTML attributes (images, sounds, folders).
#pragma once

#include <string>

namespace qlm {

// A reference inside a double-quoted attribute: bytes outside plain ASCII,
// controls, spaces and the characters that end or confuse an attribute are
// percent-encoded; "/" and the rest stay as they are.
std::string EncodeFileReference(const std::string& reference);

} // namespace qlm
