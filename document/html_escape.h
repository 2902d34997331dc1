// Text put into HTML attributes: the characters that would end an attribute
// or start markup become character references.
#pragma once

#include <string>
#include <string_view>

namespace qlm {

// & < > " as &amp; &lt; &gt; &quot;; everything else as it is.
std::string EscapeHtmlAttribute(std::string_view text);

} // namespace qlm
