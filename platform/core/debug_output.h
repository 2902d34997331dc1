// The debug output of modules: traces a debugger would show. They go to a
// sink tests read; without one they are dropped.
#pragma once

#include <functional>
#include <string>

void OutputDebugStringA(const char* text);

namespace qlm {
// Installs the sink (null: traces are dropped again).
void SetDebugOutputSink(std::function<void(const std::string&)> sink);
} // namespace qlm
