/*
 * Passes debug text to one replaceable sink; one mutex covers both calling and replacing it, so a
 * sink must not trace.
 */
#include "debug_output.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::function<void(const std::string&)> g_sink;
} // namespace

void OutputDebugStringA(const char* text) {
    if (!text) return;
    std::lock_guard lock(g_mutex);
    if (g_sink) g_sink(text);
}

namespace qlm {
void SetDebugOutputSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}
} // namespace qlm
