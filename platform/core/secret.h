// Secrets stored "protected for the current user": AES-256-GCM under a
// per-user key kept in "secret.key" (mode 0600) beside the user hive.
#pragma once

#include "wintypes.h"

#include <optional>
#include <string>
#include <vector>

namespace qlm {

// Encrypts the text under this user's key, making the key on first use.
// Empty when no key can be had. The blob is "QLS\1", a 12-byte nonce, the
// cipher text and a 16-byte tag.
std::vector<BYTE> ProtectSecret(const std::string& clear);

// The text of a blob made by ProtectSecret for this user; nullopt when the
// blob is foreign, damaged or tampered with, or the user has no key.
std::optional<std::string> UnprotectSecret(const std::vector<BYTE>& blob);

} // namespace qlm
