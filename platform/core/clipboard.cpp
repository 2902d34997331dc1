/*
 * Maps format numbers to names and moves one block of bytes in or out of either Qt's clipboard or
 * a store in this process. Each data call first checks the format, then asks QtClipboard() which
 * of the two to use, so a set and a later get meet only when both make the same choice. Registered
 * formats travel through Qt under the MIME type built from their name, while text uses Qt's own
 * text form.
 */
#include "clipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <QThread>

#include <algorithm>
#include <mutex>

namespace {

// Guards g_names and g_local. It is not recursive, so IsKnownFormat, GetClipboardFormatName and
// ClipboardMimeType must not be called while it is held.
std::mutex g_mutex;
// An id is an index plus an offset, so entries may only be appended: removing or reordering one
// would change the meaning of ids already handed out.
std::vector<std::string> g_names; // format kFirstRegisteredFormat + i

// The in-process clipboard used without a GUI application.
struct LocalClipboard {
    UINT format = 0;
    std::vector<BYTE> data;
};
LocalClipboard g_local;

bool IsKnownFormat(UINT format) {
    if (format == CF_TEXT) return true;
    std::lock_guard<std::mutex> lock(g_mutex);
    return format >= qlm::kFirstRegisteredFormat &&
           format - qlm::kFirstRegisteredFormat < g_names.size();
}

// Qt's clipboard, when a GUI application runs and this is its thread.
QClipboard* QtClipboard() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Qt's clipboard belongs to the GUI thread; on any other thread the callers get null here and
    // fall back to g_local.
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    return QGuiApplication::clipboard();
}

// Text is taken up to its first zero byte.
QByteArray TextBytes(const std::vector<BYTE>& data) {
    const auto end = std::find(data.begin(), data.end(), BYTE(0));
    // Without a zero byte the whole block is taken. The cast to int holds because SetClipboardData
    // has already refused blocks over kClipboardMaxBytes.
    return QByteArray(reinterpret_cast<const char*>(data.data()), int(end - data.begin()));
}

} // namespace

namespace qlm {

UINT RegisterClipboardFormat(const std::string& name) {
    if (name.empty()) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (std::size_t i = 0; i < g_names.size(); ++i)
        if (g_names[i] == name) return UINT(kFirstRegisteredFormat + i);
    // Ids end at 0xFFFF, which leaves room for 0x4000 names. The search above comes first, so a
    // known name still gets its id when the table is full.
    if (kFirstRegisteredFormat + g_names.size() > 0xFFFF) return 0;
    g_names.push_back(name);
    return UINT(kFirstRegisteredFormat + g_names.size() - 1);
}

std::string GetClipboardFormatName(UINT format) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (format < kFirstRegisteredFormat || format - kFirstRegisteredFormat >= g_names.size())
        return {};
    return g_names[format - kFirstRegisteredFormat];
}

std::string ClipboardMimeType(UINT format) {
    if (format == CF_TEXT) return "text/plain";
    const std::string name = GetClipboardFormatName(format);
    if (name.empty()) return {};
    // The form Qt maps to a named clipboard format on systems that have them.
    return "application/x-qt-windows-mime;value=\"" + name + "\"";
}

BOOL SetClipboardData(UINT format, const std::vector<BYTE>& data) {
    if (!IsKnownFormat(format) || data.size() > kClipboardMaxBytes) return FALSE;
    if (QClipboard* clipboard = QtClipboard()) {
        auto* mime = new QMimeData;
        if (format == CF_TEXT)
            mime->setText(QString::fromUtf8(TextBytes(data)));
        else
            mime->setData(QString::fromStdString(ClipboardMimeType(format)),
                          QByteArray(reinterpret_cast<const char*>(data.data()),
                                     qsizetype(data.size())));
        clipboard->setMimeData(mime); // the clipboard owns it
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_local.format = format;
    g_local.data = data;
    return TRUE;
}

std::optional<std::vector<BYTE>> GetClipboardData(UINT format) {
    if (!IsKnownFormat(format)) return std::nullopt;
    if (QClipboard* clipboard = QtClipboard()) {
        const QMimeData* mime = clipboard->mimeData();
        if (!mime) return std::nullopt;
        QByteArray bytes;
        if (format == CF_TEXT) {
            if (!mime->hasText()) return std::nullopt;
            bytes = mime->text().toUtf8();
        } else {
            const QString type = QString::fromStdString(ClipboardMimeType(format));
            if (!mime->hasFormat(type)) return std::nullopt;
            bytes = mime->data(type);
        }
        // The limit is checked again on reading because another program may have put the data
        // there; text is measured in its UTF-8 form.
        if (std::size_t(bytes.size()) > kClipboardMaxBytes) return std::nullopt;
        return std::vector<BYTE>(bytes.begin(), bytes.end());
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_local.format != format) return std::nullopt;
    return g_local.data;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    if (!IsKnownFormat(format)) return FALSE;
    if (QClipboard* clipboard = QtClipboard()) {
        const QMimeData* mime = clipboard->mimeData();
        if (!mime) return FALSE;
        if (format == CF_TEXT) return mime->hasText() ? TRUE : FALSE;
        return mime->hasFormat(QString::fromStdString(ClipboardMimeType(format))) ? TRUE : FALSE;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_local.format == format ? TRUE : FALSE;
}

void EmptyClipboard() {
    if (QClipboard* clipboard = QtClipboard()) {
        clipboard->clear();
        return;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // Format 0 passes no IsKnownFormat check, so an emptied store matches no request.
    g_local = LocalClipboard{};
}

} // namespace qlm
