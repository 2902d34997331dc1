// The debug-output channel: modules pass trace texts to OutputDebugStringA;
// a sink installed by a host or a test receives them in order. Without a
// sink the texts go to standard error when QLM_DEBUG_OUTPUT is set, else
// nowhere.
#pragma once

#include <functional>
#include <string>

void OutputDebugStringA(const char* text);

namespace qlm {
using DebugOutputSink = std::function<void(const std::string&)>;
// Installs the sink (empty: none) and returns the one it replaces.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);
} // namespace qlm
