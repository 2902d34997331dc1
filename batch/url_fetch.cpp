/*
 * Turns an entered address into local image files: a Fetch completes the address, gets either that
 * one image or a page whose images the user picks, and stores them in a DownloadFolder. Its
 * requests go through HttpSession, which uses a new socket for each hop and runs a local event
 * loop until the answer, a timer or a stop ends it. AnswerReader parses the bytes and hands body
 * data on to the request's sink. Dialogs, progress and the stop flag are reached through
 * IUrlFetchUi, whose callbacks run in the middle of a transfer.
 */
#include "url_fetch.h"

#include "temp_files.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlm::url {

namespace {

// One set for the whole process, read at each use without a lock; a change during a transfer is
// seen the next time a limit is consulted, for instance when the idle timer restarts.
FetchLimits g_limits;

constexpr std::size_t kMaxNameBytes = 255;

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The prefix must be in lower case, since only the text is lowered. A text shorter than the prefix
// simply does not match.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return Lower(text.substr(0, std::strlen(prefix))) == prefix;
}

// The extension of a name for a substitute file name: letters and digits
// only, else none.
std::string SafeExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    // The difference counts the dot too, so an extension has at most 15 characters: "a.jpeg" gives
    // 6 - 1 = 5 and passes, "a." gives none.
    if (dot == std::string::npos || dot + 1 >= name.size() || name.size() - dot > 16) return "";
    const std::string ext = name.substr(dot + 1);
    for (unsigned char c : ext)
        if (!std::isalnum(c)) return "";
    return ext;
}

bool FitsAsFileName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
    // A slash would name another folder, and '|' ends each path in the result list, so a name
    // holding it would split there.
    for (unsigned char c : name)
        if (c == '/' || c == '|' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// "name.ext" with "-n" before the extension.
std::string Numbered(const std::string& name, int n) {
    const size_t dot = name.rfind('.');
    const std::string tag = "-" + std::to_string(n);
    // "a.gif" with 2 becomes "a-2.gif"; a name without a dot, or with its only dot in front, gets
    // the tag at its end.
    if (dot == std::string::npos || dot == 0) return name + tag;
    return name.substr(0, dot) + tag + name.substr(dot);
}

// The outcome of one GET, redirects followed.
struct GetResult {
    // Status is a complete head outside 2xx, Truncated a 2xx answer whose body ended early or
    // broke. Failed is also GetOnce's inner mark for a wait that ran out, which it replaces by
    // RequestFailed or Truncated before it returns.
    enum Kind { Done, Status, ConnectFailed, RequestFailed, BadRedirect, TooLarge, Truncated,
                TimedOut, Stopped, SinkFailed, Failed };
    Kind kind = Failed;
    int status = 0;
    QUrl finalUrl;
    std::string error; // the network's own text
};

// Each callback may be left empty, as GetOnce tests it before the call. A maxBytes of 0 means no
// cap.
struct GetOptions {
    bool acceptImage = false;
    std::int64_t maxBytes = 0;
    int overallMs = 0; // 0: no limit of the whole
    // Credentials go only to this host and port.
    std::string user;
    std::string password;
    QString credHost;
    int credPort = 80;
    // Body bytes of a 2xx answer; false stops with SinkFailed.
    std::function<bool(const char*, qint64)> sink;
    // Called when a 2xx answer starts, with the announced length (-1: none).
    std::function<void(qint64)> started;
    // Bytes so far; the caller's stop flag is read here.
    std::function<void(qint64)> progress;
    std::function<bool()> stopped;
};

// Reads one HTTP/1.x answer strictly as it comes: a head of at most
// kMaxHead bytes (interim 1xx heads skipped), then the body of a 2xx answer
// by its length, in chunks, or up to the end of the connection. Whatever
// does not follow these rules is a broken answer.
class AnswerReader {
public:
    enum State { ReadingHead, ReadingBody, Complete, Broken };
    static constexpr qsizetype kMaxHead = 64 * 1024;
    static constexpr qsizetype kMaxLine = 4 * 1024;

    State state = ReadingHead;
    bool headDone = false; // the final head was read
    int status = 0;
    qint64 length = -1; // announced (-1: none)
    bool chunked = false;
    QByteArray location;
    std::string problem;

    // Takes the bytes that came; body bytes go to the sink, which returns
    // false to stop reading.
    void Feed(const QByteArray& bytes, const std::function<bool(const char*, qint64)>& body) {
        // Drops what the last call consumed. Body data reaches the sink as a pointer into m_in, so
        // Feed must not be entered again from a sink; GetOnce's feeding flag sees to that.
        m_in.remove(0, m_pos);
        m_pos = 0;
        m_in += bytes;
        m_body = &body;
        while (state == ReadingHead || state == ReadingBody) {
            const bool progressed = state == ReadingHead ? Head() : Body();
            if (!progressed || m_stopped) break;
        }
    }
    // The connection ended; cut: it failed.
    void End(bool cut = false) {
        // Only a body with neither length nor chunks may end with the connection, and only if it
        // closed in the normal way; elsewhere the end comes too early. In the states Complete and
        // Broken nothing changes.
        if (state == ReadingHead) Break("The connection closed before the answer's head.");
        else if (state == ReadingBody && !chunked && length < 0 && !cut) state = Complete;
        else if (state == ReadingBody) Break("The connection closed before the whole answer came.");
    }

private:
    void Break(const char* why) {
        state = Broken;
        problem = why;
    }
    bool Give(const char* data, qint64 n) {
        // An empty piece never reaches the sink, so an answer without body bytes makes no call
        // from here; take() in GetOnce makes up for that.
        if (n <= 0) return true;
        if (!(*m_body)(data, n)) {
            m_stopped = true;
            return false;
        }
        return true;
    }

    bool Head() {
        const qsizetype end = Rest().indexOf("\r\n\r\n");
        if (end < 0) {
            // The limit is tested also while the end of the head is missing, or a server that
            // never sends the blank line could fill memory without bound.
            if (Rest().size() > kMaxHead) Break("The answer's head is too long.");
            return false;
        }
        if (end > kMaxHead) {
            Break("The answer's head is too long.");
            return false;
        }
        const QByteArray head = Rest().first(end).toByteArray();
        m_pos += end + 4;
        if (!ParseHead(head)) return false;
        if (status >= 100 && status <= 199) {
            // Five interim heads are skipped and the sixth breaks the answer. 101 would switch to
            // another protocol, which this reader cannot follow.
            if (status == 101 || ++m_interim > 5) {
                Break("The answer is not HTTP.");
                return false;
            }
            // Fields of an interim head must not leak into the final one: a chunked flag left set
            // would make the final Transfer-Encoding look like a duplicate and break the answer.
            location.clear();
            length = -1;
            chunked = false;
            return true;
        }
        headDone = true;
        // Redirects and errors are finished with their head; their body is left unread, as the
        // connection is dropped anyway.
        if (status < 200 || status > 299) {
            state = Complete;
            return false;
        }
        if (status == 204 || status == 205) length = 0;
        // Chunks win over a Content-Length. The length then counts as not announced, so the size
        // cap works on the bytes received instead.
        if (chunked) length = -1;
        // -1 here means that the body runs until the connection closes.
        m_left = length;
        state = ReadingBody;
        return true;
    }

    static bool IsToken(const QByteArray& name) {
        if (name.isEmpty()) return false;
        for (char c : name)
            if (c <= 0x20 || c >= 0x7f || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
        return true;
    }

    bool ParseHead(const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        for (const QByteArray& line : lines)
            if (!line.endsWith('\r') && &line != &lines.last()) {
                Break("The answer's head is broken.");
                return false;
            }
        // "HTTP/1.x NNN reason"
        const QByteArray first = lines.first().chopped(lines.size() > 1 ? 1 : 0);
        // Twelve characters are the shortest status line, as in "HTTP/1.1 200"; the size is tested
        // first so that the fixed positions up to 11 exist.
        if (first.size() < 12 || !first.startsWith("HTTP/1.") || (first[7] != '0' && first[7] != '1') ||
            first[8] != ' ' || !std::isdigit(uchar(first[9])) || !std::isdigit(uchar(first[10])) ||
            !std::isdigit(uchar(first[11])) || (first.size() > 12 && first[12] != ' ')) {
            Break("The answer is not HTTP.");
            return false;
        }
        status = first.mid(9, 3).toInt();
        bool sawLength = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r')) line.chop(1);
            const qsizetype colon = line.indexOf(':');
            // A folded line, which begins with a space or tab, also ends here: either it has no
            // colon or the part before it is no token.
            if (colon <= 0 || !IsToken(line.left(colon))) {
                Break("The answer's head is broken.");
                return false;
            }
            const QByteArray name = line.left(colon).toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            for (char c : value)
                if ((uchar(c) < 0x20 && c != '\t') || c == 0x7f) {
                    Break("The answer's head is broken.");
                    return false;
                }
            if (name == "content-length") {
                // 18 digits always fit in 64 bits, so the conversion cannot overflow. A repeated
                // field is accepted only with the same number.
                bool digits = !value.isEmpty() && value.size() <= 18;
                for (char c : value) digits = digits && std::isdigit(uchar(c));
                const qint64 n = digits ? value.toLongLong() : -1;
                if (!digits || (sawLength && n != length)) {
                    Break("The answer's length is broken.");
                    return false;
                }
                sawLength = true;
                length = n;
            } else if (name == "transfer-encoding") {
                // Just the plain "chunked" coding, given once, is understood; "gzip, chunked"
                // breaks the answer.
                if (value.toLower() != "chunked" || chunked) {
                    Break("The answer's transfer encoding is not supported.");
                    return false;
                }
                chunked = true;
            } else if (name == "location" && location.isEmpty()) {
                location = value;
            }
        }
        return true;
    }

    bool Body() {
        if (!chunked) {
            const QByteArrayView rest = Rest();
            // Bytes beyond the announced length are not taken: with 10 left and 14 waiting, 10 go
            // to the sink and the other 4 are never read.
            const qint64 n = m_left < 0 ? rest.size() : std::min<qint64>(m_left, rest.size());
            m_pos += n;
            if (m_left > 0) m_left -= n;
            // The state is set before the sink is called. A length of 0 completes here at once,
            // while -1 never does and waits for End.
            if (m_left == 0) state = Complete;
            Give(rest.data(), n);
            return false;
        }
        // Each step returns true when another may follow with the bytes at hand, and false when
        // more bytes are needed, the answer broke or the sink refused. The order is size, data,
        // line end, size again, and after size 0 the trailer.
        switch (m_chunk) {
        case ChunkSize: {
            const qsizetype end = Rest().indexOf("\r\n");
            if (end < 0) {
                if (Rest().size() > kMaxLine) Break("The answer's chunks are broken.");
                return false;
            }
            QByteArray line = Rest().first(end).toByteArray();
            m_pos += end + 2;
            const qsizetype ext = line.indexOf(';');
            if (ext >= 0) line.truncate(ext);
            line = line.trimmed();
            // Any extension after ';' was cut off, so "1a;x=1" reads as 1a, 26 bytes. 15 hex
            // digits stay below the limit of a signed 64-bit number.
            bool hex = !line.isEmpty() && line.size() <= 15;
            for (char c : line) hex = hex && std::isxdigit(uchar(c));
            if (!hex) {
                Break("The answer's chunks are broken.");
                return false;
            }
            m_left = line.toLongLong(nullptr, 16);
            m_chunk = m_left == 0 ? Trailer : ChunkData;
            return true;
        }
        case ChunkData: {
            const QByteArrayView rest = Rest();
            const qint64 n = std::min<qint64>(m_left, rest.size());
            // The chunk goes on with the next Feed; going round again without a byte would loop
            // forever.
            if (n == 0) return false;
            m_pos += n;
            m_left -= n;
            if (m_left == 0) m_chunk = ChunkEnd;
            return Give(rest.data(), n);
        }
        case ChunkEnd:
            // The line end may be split between two reads, so a lone '\r' waits for its partner.
            if (Rest().size() < 2) return false;
            if (!Rest().startsWith("\r\n")) {
                Break("The answer's chunks are broken.");
                return false;
            }
            m_pos += 2;
            m_chunk = ChunkSize;
            return true;
        case Trailer: {
            const qsizetype end = Rest().indexOf("\r\n");
            if (end < 0) {
                if (Rest().size() > kMaxLine) Break("The answer's chunks are broken.");
                return false;
            }
            m_pos += end + 2;
            // An empty line ends the answer. Trailer fields are skipped unread, and the 101st
            // breaks it.
            if (end == 0) state = Complete;
            else if (++m_trailers > 100) Break("The answer's chunks are broken.");
            return true;
        }
        }
        return false;
    }

    // The bytes not read yet.
    QByteArrayView Rest() const { return QByteArrayView(m_in).sliced(m_pos); }

    enum Chunk { ChunkSize, ChunkData, ChunkEnd, Trailer };
    QByteArray m_in;
    // Start of the unread bytes in m_in. Parsing only moves it, and the next Feed removes what
    // lies before it.
    qsizetype m_pos = 0;
    const std::function<bool(const char*, qint64)>* m_body = nullptr;
    bool m_stopped = false;
    int m_interim = 0;
    int m_trailers = 0;
    // Bytes left in the body, or in the current chunk when the answer is chunked.
    qint64 m_left = -1;
    Chunk m_chunk = ChunkSize;
};

// One request at a time over its own connection (closed after the answer),
// directly or through an HTTP proxy.
class HttpSession {
public:
    HttpSession(std::string proxyHost, quint16 proxyPort)
        : m_proxyHost(std::move(proxyHost)), m_proxyPort(proxyPort) {}

    GetResult Get(QUrl url, const GetOptions& options) {
        GetResult result;
        bool credentials = !options.user.empty() || !options.password.empty();
        for (int hop = 0;; ++hop) {
            // Once a hop leaves the host and port the credentials belong to, they stay off for the
            // rest of the chain, even if a later redirect leads back.
            if (url.host() != options.credHost || url.port(80) != options.credPort)
                credentials = false;
            result = GetOnce(url, options, credentials);
            result.finalUrl = url;
            // A 3xx without a Location, and 304, which is no redirect, are returned as a plain
            // Status for the caller to report.
            if (result.kind != GetResult::Status || result.status < 300 || result.status > 399 ||
                result.status == 304 || m_location.isEmpty())
                return result;
            // A redirect: only to another "http://" address, and not too many.
            const QUrl next = url.resolved(QUrl(m_location, QUrl::StrictMode));
            // With a limit of 5, hops 0 to 4 may each follow a redirect and the sixth redirect
            // fails. A relative Location was resolved against the current address first.
            if (hop >= Limits().redirects || !next.isValid() || next.scheme() != "http" ||
                next.host().isEmpty()) {
                result.kind = GetResult::BadRedirect;
                return result;
            }
            url = next;
        }
    }

private:
    QByteArray Request(const QUrl& url, const GetOptions& options, bool credentials) const {
        QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
        // QUrl gives an IPv6 host without its brackets, and without them its colons would run into
        // the port.
        if (host.contains(':')) host = "[" + host + "]";
        if (url.port(80) != 80) host += ":" + QByteArray::number(url.port(80));
        QByteArray target;
        if (m_proxyHost.empty()) {
            target = url.path(QUrl::FullyEncoded).toUtf8();
            if (target.isEmpty()) target = "/";
            if (url.hasQuery()) target += "?" + url.query(QUrl::FullyEncoded).toUtf8();
        } else {
            // A proxy needs the whole address in the request line, while a server asked directly
            // gets just path and query.
            target = url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
        }
        QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        if (options.acceptImage) request += "Accept: image/*\r\n";
        if (credentials) {
            const QByteArray pair =
                QByteArray::fromStdString(options.user) + ':' + QByteArray::fromStdString(options.password);
            request += "Authorization: Basic " + pair.toBase64() + "\r\n";
        }
        // With the connection closed after each answer, a body without length or chunks has a
        // clear end.
        return request + "Connection: close\r\n\r\n";
    }

    GetResult GetOnce(const QUrl& url, const GetOptions& options, bool credentials) {
        GetResult result;
        m_location.clear();
        QTcpSocket socket;
        // The proxy is handled here by connecting to it and writing the whole address, so a proxy
        // set for the application must not come in between as well.
        socket.setProxy(QNetworkProxy::NoProxy);
        AnswerReader answer;
        QEventLoop loop;
        QTimer wait, whole, poll;
        wait.setSingleShot(true);
        whole.setSingleShot(true);
        bool connected = false;
        bool startedBody = false;
        qint64 received = 0;
        // Done means that nothing has cut the request off. The first cause given to stop() stays;
        // later ones are ignored, so a timer cannot replace an error already found.
        GetResult::Kind forced = GetResult::Done;
        bool ended = false;
        auto quit = [&] {
            ended = true;
            loop.quit();
        };
        auto stop = [&](GetResult::Kind kind, std::string error) {
            if (forced != GetResult::Done) return;
            forced = kind;
            result.error = std::move(error);
            quit();
        };
        // Body bytes in blocks of 1024: the stop flag, the cap, the sink and
        // the progress for each.
        const std::function<bool(const char*, qint64)> body = [&](const char* data, qint64 n) {
            if (!startedBody) {
                startedBody = true;
                // An announced length above the cap ends the request before started is called, so
                // no file is opened for it.
                if (options.maxBytes > 0 && answer.length > options.maxBytes) {
                    stop(GetResult::TooLarge, "The image is too large.");
                    return false;
                }
                if (options.started) options.started(answer.length);
            }
            // 2500 bytes become blocks of 1024, 1024 and 452, and the progress reports 1024, 2048
            // and 2500.
            for (qint64 at = 0; at < n; at += 1024) {
                const qint64 block = std::min<qint64>(1024, n - at);
                if (options.stopped && options.stopped()) {
                    stop(GetResult::Stopped, "Stopped.");
                    return false;
                }
                received += block;
                // Needed besides the test of the announced length, for answers that announce none.
                // The block that goes over the cap is not passed on.
                if (options.maxBytes > 0 && received > options.maxBytes) {
                    stop(GetResult::TooLarge, "The image is too large.");
                    return false;
                }
                if (options.sink && !options.sink(data + at, block)) {
                    stop(GetResult::SinkFailed, "");
                    return false;
                }
                if (options.progress) options.progress(received);
            }
            return true;
        };
        // Reads what came, once at a time: the callbacks may run the event
        // loop, and the bytes wait in the socket meanwhile.
        bool feeding = false;
        bool closed = false;
        bool cut = false;
        auto take = [&] {
            // A sink or progress callback that runs the event loop can bring readyRead in here
            // again. That call returns at once, and the outer loop picks up the new bytes when it
            // asks bytesAvailable() again.
            if (feeding || forced != GetResult::Done) return;
            feeding = true;
            while (forced == GetResult::Done && socket.bytesAvailable() > 0 &&
                   (answer.state == AnswerReader::ReadingHead || answer.state == AnswerReader::ReadingBody)) {
                // The idle wait starts anew with each read, so a slow but steady answer is limited
                // only by the overall timer.
                wait.start(Limits().waitMs);
                answer.Feed(socket.read(64 * 1024), body);
                // A 2xx answer starts with its head, also when no body follows.
                if (forced == GetResult::Done && answer.headDone && answer.status >= 200 &&
                    answer.status <= 299 && !startedBody)
                    body(nullptr, 0);
            }
            // Runs after all waiting bytes were parsed, so the last data before a close is not
            // lost. A close that arrived while feeding was set is dealt with here by the outer
            // call.
            if (closed && forced == GetResult::Done) answer.End(cut);
            feeding = false;
            if (forced == GetResult::Done &&
                (answer.state == AnswerReader::Complete || answer.state == AnswerReader::Broken))
                quit();
        };
        QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
            connected = true;
            wait.start(Limits().waitMs);
            socket.write(Request(url, options, credentials));
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, &loop, take);
        QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
            closed = true;
            take();
        });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
            // Before the connection stands, an error ends the request at once. Refused, unknown
            // host and network errors count as a failed connection, the others as a failed
            // request.
            if (!connected) {
                const bool refused = error == QAbstractSocket::ConnectionRefusedError ||
                                     error == QAbstractSocket::HostNotFoundError ||
                                     error == QAbstractSocket::NetworkError;
                stop(refused ? GetResult::ConnectFailed : GetResult::RequestFailed,
                     socket.errorString().toStdString());
                return;
            }
            if (error == QAbstractSocket::RemoteHostClosedError) return; // disconnected follows
            // The first text is kept for the result. Bytes received before the error are still
            // parsed, and cut keeps End from taking a body without length as complete.
            if (m_socketError.empty()) m_socketError = socket.errorString().toStdString();
            closed = true;
            cut = true;
            take();
        });
        // Failed marks a wait that ran out after the connection was made.
        QObject::connect(&wait, &QTimer::timeout, &loop, [&] {
            stop(connected ? GetResult::Failed : GetResult::ConnectFailed, "The server did not answer in time.");
        });
        QObject::connect(&whole, &QTimer::timeout, &loop,
                         [&] { stop(GetResult::TimedOut, "The answer took too long."); });
        // Stop is also seen while the server sends nothing.
        if (options.stopped) {
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (options.stopped()) stop(GetResult::Stopped, "Stopped.");
            });
            // Every 100 ms, besides the test made for each body block.
            poll.start(100);
        }
        m_socketError.clear();
        wait.start(Limits().waitMs);
        if (options.overallMs > 0) whole.start(options.overallMs);
        if (m_proxyHost.empty()) socket.connectToHost(url.host(), quint16(url.port(80)));
        else socket.connectToHost(QString::fromStdString(m_proxyHost), m_proxyPort);
        // connectToHost may fail at once, and a quit() before exec() has no effect. Without this
        // test the loop would then run on, since stop() ignores every further cause.
        if (!ended) loop.exec();
        wait.stop();
        whole.stop();
        poll.stop();
        // Must come before abort(), which can emit disconnected and would run take() again on a
        // finished request.
        QObject::disconnect(&socket, nullptr, &loop, nullptr);
        socket.abort();

        if (forced == GetResult::Failed) {
            // The wait ran out: before the head the request failed, in the
            // body the answer is cut short.
            result.kind = answer.state == AnswerReader::ReadingHead ? GetResult::RequestFailed
                                                                     : GetResult::Truncated;
            return result;
        }
        if (forced != GetResult::Done) {
            result.kind = forced;
            return result;
        }
        // The connection ended or broke before a final head. The socket's own text is preferred to
        // the reader's, being nearer to the cause.
        if (!answer.headDone) {
            result.kind = GetResult::RequestFailed;
            result.error = m_socketError.empty() ? answer.problem : m_socketError;
            return result;
        }
        result.status = answer.status;
        if (result.status < 200 || result.status > 299) {
            // Kept in the member for Get, which decides about the redirect; it is cleared at the
            // start of each request.
            m_location = QString::fromUtf8(answer.location);
            result.kind = GetResult::Status;
            return result;
        }
        // Reached when the body broke its framing or closed early; the head was good, so this is a
        // cut answer and not a failed request.
        if (answer.state != AnswerReader::Complete) {
            result.kind = GetResult::Truncated;
            result.error = m_socketError.empty() ? answer.problem : m_socketError;
            return result;
        }
        result.kind = GetResult::Done;
        return result;
    }

    std::string m_proxyHost;
    quint16 m_proxyPort = 0;
    QString m_location;
    std::string m_socketError;
};

// Why a request failed, as the user reads it; fileError is the errno of a
// download file that could not be written.
std::string Cause(const GetResult& result, int fileError = 0) {
    // The file error goes first because the request itself may be Done: a close that fails in
    // Finish shows up only in the errno.
    if (fileError || result.kind == GetResult::SinkFailed) return "无法写入下载的文件。";
    switch (result.kind) {
    case GetResult::Status:
        return "服务器应答 HTTP 状态 " + std::to_string(result.status) + "。";
    case GetResult::ConnectFailed:
        return "无法连接到服务器。";
    case GetResult::RequestFailed:
        return "服务器没有给出有效的应答。";
    case GetResult::BadRedirect:
        return "重定向次数过多，或转到了 HTTP 以外的地址。";
    case GetResult::TooLarge:
        return "文件太大。";
    case GetResult::Truncated:
        return "连接在数据传完之前中断。";
    case GetResult::TimedOut:
        return "下载超过了时限。";
    case GetResult::Stopped:
        return "已停止。";
    default:
        return "无法读取数据。";
    }
}

// Where and how a request went wrong, for the messages.
struct Steps {
    int connect;
    int request;
    int status;
};

// The local file of one image: opened when the answer starts, deleted
// again when the image fails.
class ImageFile {
public:
    ImageFile(DownloadFolder& folder, std::string name) : m_folder(folder), m_name(std::move(name)) {}
    ~ImageFile() { Discard(); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    void Open() {
        // Does nothing for a file already open or one that failed before, so both started and
        // Finish may call it.
        if (m_fd >= 0 || m_error) return;
        m_fd = m_folder.Ensure() ? m_folder.Create(m_name, &m_path) : -1;
        // Ensure and Create can fail without setting errno, and 0 would look like no error to
        // Cause.
        if (m_fd < 0) m_error = errno ? errno : EIO;
    }
    bool Write(const char* data, qint64 n) {
        if (m_fd < 0) return false;
        // write() may take fewer bytes than asked, so the rest is sent again; an interrupted call
        // is repeated.
        while (n > 0) {
            const ssize_t w = ::write(m_fd, data, std::size_t(n));
            if (w < 0) {
                if (errno == EINTR) continue;
                m_error = errno;
                return false;
            }
            data += w;
            n -= w;
        }
        return true;
    }
    // Closes a complete file (an empty answer still makes one); false on failure.
    bool Finish() {
        Open();
        if (m_fd < 0) return false;
        const int fd = m_fd;
        // Given up before close(), as the descriptor must not be closed a second time by Discard
        // even when close() reports an error.
        m_fd = -1;
        if (::close(fd) != 0) {
            m_error = errno;
            return false;
        }
        // From here on Discard and the destructor leave the file alone. If close() failed this
        // stays false and the file is deleted.
        m_done = true;
        return true;
    }
    void Discard() {
        // May be called more than once: after the first time the descriptor and the path are
        // cleared.
        if (m_done) return;
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        if (!m_path.empty()) ::unlink(m_path.c_str());
        m_path.clear();
    }
    const std::string& Path() const { return m_path; }
    int Error() const { return m_error; }

private:
    DownloadFolder& m_folder;
    std::string m_name;
    std::string m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_done = false;
};

// One run for one address. It keeps references to the request and the user interface, so both must
// outlive it. The outcome's ended flag stays false wherever the dialog is to remain open.
class Fetch {
public:
    Fetch(const FetchRequest& request, IUrlFetchUi& ui) : m_request(request), m_ui(ui) {
        m_out.address = request.address;
        m_out.user = request.user;
        m_out.password = request.password;
    }

    FetchOutcome Run() {
        const std::string& text = m_out.address;
        if (text.empty()) return m_out;
        const bool http = StartsWithNoCase(text, "http://");
        if (!http && text.find("://") != std::string::npos) {
            m_ui.Message(kMsgUnsupportedUrl, 22, "");
            return m_out;
        }
        HttpAddress address;
        if (!ParseHttpAddress(text, &address)) {
            // A bare host and path get the scheme in front and are tried once more. A text that
            // already had it is not, since the first parse has judged it.
            if (http || !ParseHttpAddress("http://" + text, &address)) {
                m_ui.Message(kMsgInvalidUrl, 1, "");
                return m_out;
            }
            m_out.address = "http://" + text;
        }
        m_page = address;
        m_out.useProxy = m_request.useProxy && !m_request.proxyHost.empty() &&
                         !m_request.proxyPort.empty();
        std::string proxyHost;
        quint16 proxyPort = 0;
        if (m_out.useProxy) {
            char* end = nullptr;
            const long port = std::strtol(m_request.proxyPort.c_str(), &end, 10);
            proxyHost = m_request.proxyHost;
            // Text that is no whole number from 1 to 65535 gives port 0: "8080" stays 8080, while
            // "80x" and "70000" become 0.
            proxyPort = quint16(port > 0 && port < 65536 && end && !*end ? port : 0);
        }
        m_session = std::make_unique<HttpSession>(proxyHost, proxyPort);
        const QUrl url(QString::fromStdString(address.text));
        // Decided by the address alone, before anything is requested.
        if (NamesImage(m_out.address)) FetchDirectImage(url);
        else FetchPage(url);
        CloseProgress();
        // The fetch functions have returned, so their ImageFile objects have already deleted
        // unfinished files. The folder goes only if no image was kept.
        m_folder.RemoveIfEmpty();
        return m_out;
    }

private:
    GetOptions Options(bool image) const {
        GetOptions options;
        options.acceptImage = image;
        // Only after the server asked for them.
        if (m_authUsed) {
            options.user = m_out.user;
            options.password = m_out.password;
        }
        // The page's own host and port. Images on another server are therefore requested without
        // the password.
        options.credHost = QString::fromStdString(m_page.host);
        options.credPort = m_page.port;
        options.stopped = [this] { return m_ui.Stopped(); };
        return options;
    }

    void OpenProgress(std::int64_t total) {
        m_ui.BeginProgress(total);
        m_progressOpen = true;
    }
    void CloseProgress() {
        if (!m_progressOpen) return;
        m_progressOpen = false;
        m_ui.EndProgress();
    }
    // The message's detail: the cause, then the address.
    static std::string Detail(const GetResult& result, const std::string& address) {
        return Cause(result) + "\n" + address;
    }

    // The request under the progress with its Stop, again after each 401
    // with the password asked. False when the dialog stays: the password
    // was cancelled, or the connection or the request failed (the message
    // is shown).
    bool GetWithPassword(const QUrl& url, const std::function<GetOptions()>& options,
                         const Steps& first, const Steps& again, GetResult* result) {
        // The options are built anew for each attempt, because the password and m_authUsed change
        // between them. Each 401 asks again until the server accepts or the user cancels; other
        // statuses return true and are left to the caller.
        const Steps* steps = &first;
        const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
        for (;;) {
            OpenProgress(0);
            *result = m_session->Get(url, options());
            // Closed before any dialog opens, so a question or message never appears over a
            // running progress.
            CloseProgress();
            if (result->kind == GetResult::Status && result->status == 401) {
                if (!m_ui.AskPassword(&m_out.user, &m_out.password)) return false;
                m_authUsed = true;
                steps = &again;
                continue;
            }
            if (result->kind == GetResult::ConnectFailed) {
                m_ui.Message(kMsgConnectFailed, steps->connect, Detail(*result, address));
                return false;
            }
            if (result->kind == GetResult::RequestFailed) {
                m_ui.Message(kMsgCannotRead, steps->request, Detail(*result, address));
                return false;
            }
            return true;
        }
    }

    void FetchDirectImage(const QUrl& url) {
        const std::string name = url.fileName(QUrl::FullyDecoded).toStdString();
        ImageFile file(m_folder, name);
        auto options = [&] {
            GetOptions o = Options(true);
            o.maxBytes = Limits().imageBytes;
            o.overallMs = Limits().imageMs;
            o.started = [&](qint64 announced) {
                // Only a 2xx answer gets this far, so a 401 or a redirect on the way creates no
                // file.
                file.Open();
                // With an announced length the progress begins again with that total; at 0 or -1
                // the one that GetWithPassword began with total 0 stays.
                if (announced > 0) OpenProgress(announced);
            };
            o.sink = [&](const char* data, qint64 n) { return file.Write(data, n); };
            o.progress = [&](qint64 done) { m_ui.SetProgress(done); };
            return o;
        };
        GetResult result;
        // After a password was asked, steps 3 and 4 of the messages become 5 and 6.
        const bool answered = GetWithPassword(url, options, {3, 4, 7}, {5, 6, 7}, &result);
        if (!answered) {
            file.Discard();
            return;
        }
        switch (result.kind) {
        case GetResult::Done:
            if (file.Finish()) {
                m_out.files = file.Path() + "|";
                m_out.ended = true;
                return;
            }
            break;
        case GetResult::Stopped:
            file.Discard();
            // A stop ends the dialog as a cancelled result with no files, unlike FetchPage, where
            // stopping leaves the dialog open.
            m_out.cancelled = true;
            m_out.ended = true;
            return;
        case GetResult::TooLarge:
        case GetResult::Truncated:
        case GetResult::SinkFailed:
            break;
        default:
            file.Discard();
            m_ui.Message(kMsgCannotRead, 7, Detail(result, m_out.address));
            return;
        }
        file.Discard();
        // The answer is ignored because no further image follows. ended stays false, so the dialog
        // remains.
        m_ui.ImageError(m_out.address + ":", Cause(result, file.Error()));
    }

    void FetchPage(const QUrl& url) {
        std::string page;
        auto options = [&] {
            GetOptions o = Options(false);
            o.maxBytes = Limits().pageBytes;
            o.overallMs = Limits().pageMs;
            o.started = [&page](qint64) { page.clear(); };
            o.sink = [&page](const char* data, qint64 n) {
                page.append(data, std::size_t(n));
                return true;
            };
            return o;
        };
        GetResult result;
        if (!GetWithPassword(url, options, {8, 9, 12}, {10, 11, 12}, &result)) return;
        // Stopped while the page came: the dialog stays, nothing was kept.
        if (result.kind == GetResult::Stopped) return;
        if (result.kind != GetResult::Done) {
            m_ui.Message(kMsgCannotRead, 12, Detail(result, m_out.address));
            return;
        }
        // After redirects the page's real address is the base for the scan, while the user is
        // still shown the one entered.
        const std::string finalAddress = result.finalUrl.toString(QUrl::FullyEncoded).toStdString();
        const PageImages images = ScanHttpPage(page, finalAddress);
        page.clear();
        std::vector<int> chosen;
        // Cancelling the choice or picking nothing leaves the dialog open.
        if (!m_ui.ChooseImages(m_out.address, images.names, &chosen) || chosen.empty()) return;
        DownloadImages(images, chosen);
        // Set even if images failed or the user stopped; files then lists what was completed.
        m_out.ended = true;
    }

    void DownloadImages(const PageImages& images, const std::vector<int>& chosen) {
        // The total counts images, not bytes, which is why DownloadImage sets no progress
        // callback.
        OpenProgress(std::int64_t(chosen.size()));
        int done = 0;
        for (int index : chosen) {
            if (m_out.cancelled) break;
            // An index outside the list is skipped without a message and does not count as done.
            if (index < 0 || std::size_t(index) >= images.addresses.size()) continue;
            if (!DownloadImage(images.addresses[std::size_t(index)], images.names[std::size_t(index)]))
                break;
            if (!m_out.cancelled) m_ui.SetProgress(++done);
        }
        CloseProgress();
    }

    // One chosen image; false ends the downloads. A failed image is
    // reported with its cause and the others follow unless the user quits.
    bool DownloadImage(const std::string& address, const std::string& name) {
        HttpAddress parsed;
        if (!ParseHttpAddress(address, &parsed))
            return m_ui.ImageError(address + ":", "无效的 URL 字符串");
        // Leading "./" and "../" of the path name nothing on the server.
        std::string path = parsed.path;
        // "/../../a.gif" loses three characters twice and becomes "/a.gif"; "/./a.gif" loses two.
        // The leading slash always stays.
        for (;;) {
            if (path.rfind("/./", 0) == 0) path.erase(0, 2);
            else if (path.rfind("/../", 0) == 0) path.erase(0, 3);
            else break;
        }
        QUrl url(QString::fromStdString(parsed.text));
        // Replaces the path alone, so the query from the parsed address is kept.
        url.setPath(QString::fromStdString(path), QUrl::TolerantMode);
        ImageFile file(m_folder, name);
        GetOptions options = Options(true);
        options.maxBytes = Limits().imageBytes;
        options.overallMs = Limits().imageMs;
        options.started = [&](qint64) { file.Open(); };
        options.sink = [&](const char* data, qint64 n) { return file.Write(data, n); };
        // Goes to the session directly, so a 401 asks for no password here and is reported like
        // any other status.
        const GetResult result = m_session->Get(url, options);
        if (result.kind == GetResult::Done && file.Finish()) {
            // Added only once the file is closed, so the list never holds a partial download.
            m_out.files += file.Path() + "|";
            return true;
        }
        file.Discard();
        switch (result.kind) {
        case GetResult::Stopped:
            m_out.cancelled = true;
            return false;
        case GetResult::RequestFailed:
            m_ui.Message(kMsgCannotRead, 14, Detail(result, address));
            // This failure is just shown, without asking whether to go on, and the next image
            // follows.
            return true;
        default:
            return m_ui.ImageError(address + ":", Cause(result, file.Error()));
        }
    }

    const FetchRequest& m_request;
    IUrlFetchUi& m_ui;
    FetchOutcome m_out;
    HttpAddress m_page;
    // Once set by a 401 it stays for the run, so later images from the page's host carry the
    // password from their first request.
    bool m_authUsed = false;
    bool m_progressOpen = false;
    std::unique_ptr<HttpSession> m_session;
    DownloadFolder m_folder;
};

} // namespace

const FetchLimits& Limits() { return g_limits; }
void SetLimits(const FetchLimits& limits) { g_limits = limits; }

bool ParseHttpAddress(const std::string& text, HttpAddress* out) {
    // A NUL byte is refused because it would end the text early for code that reads C strings.
    if (!StartsWithNoCase(text, "http://") || text.find('\0') != std::string::npos) return false;
    const std::string rest = text.substr(7);
    const size_t end = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, end);
    std::string tail = end == std::string::npos ? std::string() : rest.substr(end);
    tail = tail.substr(0, tail.find('#'));
    // The tail always starts with a slash: "?a=1" becomes "/?a=1" and an empty one "/". The
    // fragment was cut off, as it is not sent to a server.
    if (tail.empty() || tail[0] == '?') tail.insert(0, "/");
    // The host and port are parsed strictly; the path may hold decoded
    // characters (the scan decodes references) and is encoded here.
    const QUrl site(QString::fromStdString("http://" + authority + "/"), QUrl::StrictMode);
    // A user name or password inside the address is refused; credentials come only from the
    // password question.
    if (!site.isValid() || site.host().isEmpty() || !site.userInfo().isEmpty()) return false;
    // The listed signs stay as they are, '%' among them, so existing escapes are not encoded
    // twice: "a b%20c" becomes "a%20b%20c".
    const QByteArray encoded =
        QUrl::toPercentEncoding(QByteArray::fromStdString(tail), "/?&=:@!$'()*+,;%~");
    const QUrl url(QString::fromStdString("http://" + authority) + QString::fromLatin1(encoded),
                   QUrl::TolerantMode);
    // The host must be the same after the path was joined on. out may be null when only the check
    // is wanted, and it is left unchanged on failure.
    if (!url.isValid() || url.host() != site.host()) return false;
    if (out) {
        out->text = url.toString(QUrl::FullyEncoded).toStdString();
        out->host = url.host().toStdString();
        out->port = url.port(80);
        out->path = url.path(QUrl::FullyEncoded).toStdString();
        if (out->path.empty()) out->path = "/";
    }
    return true;
}

DownloadFolder::~DownloadFolder() {
    if (m_dirFd >= 0) ::close(m_dirFd);
}

bool DownloadFolder::Ensure() {
    // Later calls reuse the first folder, so all images of a run lie together.
    if (m_dirFd >= 0) return true;
    std::string place = SharedTempDir("QLMP30");
    if (place.empty()) place = TempRoot();
    if (place.empty()) return false;
    std::string pattern = place + "/run-XXXXXX";
    // mkdtemp puts the chosen name into pattern itself and creates the folder for this user only.
    if (!::mkdtemp(pattern.data())) return false;
    // Files are created relative to this descriptor, so they land in this very folder even if its
    // path is later renamed or replaced.
    m_dirFd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_dirFd < 0) {
        ::rmdir(pattern.c_str());
        return false;
    }
    m_path = pattern;
    return true;
}

int DownloadFolder::Create(const std::string& name, std::string* path) {
    if (!Ensure()) return -1;
    auto open = [this, path](const std::string& file) {
        const int fd = ::openat(m_dirFd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0600);
        if (fd >= 0) {
            // Names stay listed after their file is deleted: if "a.gif" failed and was removed,
            // the next "a.gif" becomes "a-2.gif".
            m_used.push_back(file);
            if (path) *path = m_path + "/" + file;
        }
        return fd;
    };
    if (FitsAsFileName(name)) {
        for (int n = 1; n < 10000; ++n) {
            const std::string file = n == 1 ? name : Numbered(name, n);
            if (file.size() > kMaxNameBytes) break;
            if (std::find(m_used.begin(), m_used.end(), file) != m_used.end()) continue;
            const int fd = open(file);
            // Only a name already taken leads to the next number. On other errors -1 goes back
            // with errno intact for ImageFile::Open.
            if (fd >= 0 || errno != EEXIST) return fd;
        }
    }
    // Reached for a name that cannot be used, one that grew too long with its number, or when the
    // numbers ran out. Just the extension of the wanted name is kept.
    const std::string made = CreateTempFileExclusive(m_path, SafeExtension(name));
    if (made.empty()) return -1;
    const std::string file = made.substr(m_path.size() + 1);
    // The placeholder was made empty and closed: open it again, never through a link.
    const int fd = ::openat(m_dirFd, file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        m_used.push_back(file);
        if (path) *path = made;
    } else {
        ::unlinkat(m_dirFd, file.c_str(), 0);
    }
    return fd;
}

void DownloadFolder::RemoveIfEmpty() {
    if (m_path.empty()) return;
    // rmdir refuses a folder that still holds files.
    ::rmdir(m_path.c_str());
}

void RemoveEmptyDownloadFolderOf(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::absolute(file, ec).lexically_normal().parent_path();
    if (ec || folder.empty()) return;
    const std::string place = SharedTempDir("QLMP30");
    if (place.empty()) return;
    const fs::path parent = fs::weakly_canonical(folder.parent_path(), ec);
    // Only a folder directly inside the shared place is considered, compared after links are
    // resolved; a file kept anywhere else leaves its folder untouched.
    if (ec || parent != fs::canonical(place, ec) || ec) return;
    struct stat st {};
    // lstat does not follow a link, so a link in the folder's place is left alone.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    ::rmdir(folder.c_str());
}

void DeleteDownloadedFile(const std::string& file) {
    struct stat info {};
    // A file outside the temporary root, a missing one and anything that is not a regular file,
    // links included, are silently left as they are.
    if (!IsInsideTempRoot(file) || ::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    // The file must go first, because the folder can be removed only when it is empty.
    std::remove(file.c_str());
    RemoveEmptyDownloadFolderOf(file);
}

// Blocks until the run is over while event loops run inside it, so the caller must expect its own
// events to arrive meanwhile.
FetchOutcome FetchHttp(const FetchRequest& request, IUrlFetchUi& ui) {
    return Fetch(request, ui).Run();
}

} // namespace qlm::url
