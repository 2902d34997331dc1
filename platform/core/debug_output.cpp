#include "debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_sinkLock;
qlm::DebugOutputSink g_sink;
} // namespace

void OutputDebugStringA(const char* text) {
    if (!text) return;
    std::lock_guard<std::mutex> lock(g_sinkLock);
    if (g_sink) g_sink(text);
    else if (std::getenv("QLM_DEBUG_OUTPUT")) std::fputs(text, stderr);
}

namespace qlm {
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
    std::lock_guard<std::mutex> lock(g_sinkLock);
    DebugOutputSink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}
} // namespace qlm
