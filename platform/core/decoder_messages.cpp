#include "decoder_messages.h"

#include "q32comm.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace qlm {

namespace {

thread_local DecoderMessages* t_current = nullptr;
std::atomic<QtMessageHandler> g_previous{nullptr};

void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (t_current && type != QtFatalMsg) {
        t_current->Keep(text.toStdString());
        return;
    }
    // Qt hands back its default handler when none was installed before.
    if (const QtMessageHandler previous = g_previous.load()) previous(type, context, text);
}

// libtiff, under Qt's TIFF reader, prints its complaints itself unless it
// is given handlers.
using TiffHandler = void (*)(const char* module, const char* format, va_list args);
using TiffSetHandler = TiffHandler (*)(TiffHandler);

void TiffMessage(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    const std::string line = module ? std::string(module) + ": " + text : std::string(text);
    if (t_current) t_current->Keep(line);
    else std::fprintf(stderr, "%s.\n", line.c_str()); // as libtiff's own handler
}

// The library the reader loads (the same one, by its name); it stays loaded
// because it holds the handlers. Without it there is nothing to quiet.
void TakeTiffMessages() {
    void* tiff = dlopen("libtiff.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!tiff) return;
    for (const char* name : {"TIFFSetWarningHandler", "TIFFSetErrorHandler"})
        if (const auto set = reinterpret_cast<TiffSetHandler>(dlsym(tiff, name))) set(TiffMessage);
}

// Installed once, in front of the handler the process has then, to which
// every other message goes on.
void InstallOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_previous.store(qInstallMessageHandler(Handler));
        TakeTiffMessages();
    });
}

} // namespace

DecoderMessages::DecoderMessages() : m_outer(t_current) {
    InstallOnce();
    t_current = this;
}

DecoderMessages::~DecoderMessages() {
    if (m_outer && !m_last.empty()) m_outer->m_last = m_last;
    t_current = m_outer;
}

void DecoderMessages::RecordAsCause() const {
    if (!m_last.empty()) c32SetDLLErrCauseText(m_last);
}

} // namespace qlm
