// The system clipboard as the program sees it: formats are numbers, either
// the standard text format or one registered by name, and each holds a block
// of bytes. With a running Qt GUI application the data goes through Qt's
// clipboard (a MIME type per registered name, so other programs can see it);
// without one (tools, tests without a GUI) a store in this process holds it.
//
// Whatever comes back from the clipboard may have been put there by any
// program: callers check it before they use it.
#pragma once

#include "wintypes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Plain text: bytes up to the first zero, UTF-8 here.
constexpr UINT CF_TEXT = 1;

namespace qlm {

// First id of the registered formats.
constexpr UINT kFirstRegisteredFormat = 0xC000;
// Largest block taken from the clipboard; a larger one counts as absent.
constexpr std::size_t kClipboardMaxBytes = std::size_t(64) << 20;

// The format registered under the name (the same id for the same name within
// the process, new ids counting up from 0xC000); 0 for an empty name or when
// the ids have run out.
UINT RegisterClipboardFormat(const std::string& name);
// The name of a registered format; "" for CF_TEXT and unknown ids.
std::string GetClipboardFormatName(UINT format);

// Replaces what the clipboard holds by this one format's data. FALSE for an
// unknown format or a block over kClipboardMaxBytes.
BOOL SetClipboardData(UINT format, const std::vector<BYTE>& data);
// A copy of the data of the format; nullopt when the clipboard does not hold
// it (or holds more than kClipboardMaxBytes of it).
std::optional<std::vector<BYTE>> GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
// Empties the clipboard.
void EmptyClipboard();

// The MIME type that carries a registered format through Qt's clipboard.
std::string ClipboardMimeType(UINT format);

} // namespace qlm
