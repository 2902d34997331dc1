#include "url_fetch.h"

#include "temp_files.h"
#include "wait_cursor.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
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

FetchLimits g_limits;

constexpr std::size_t kMaxNameBytes = 255;

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return Lower(text.substr(0, std::strlen(prefix))) == prefix;
}

// The extension of a name for a substitute file name: letters and digits
// only, else none.
std::string SafeExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 >= name.size() || name.size() - dot > 16) return "";
    const std::string ext = name.substr(dot + 1);
    for (unsigned char c : ext)
        if (!std::isalnum(c)) return "";
    return ext;
}

bool FitsAsFileName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
    for (unsigned char c : name)
        if (c == '/' || c == '|' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// "name.ext" with "-n" before the extension.
std::string Numbered(const std::string& name, int n) {
    const size_t dot = name.rfind('.');
    const std::string tag = "-" + std::to_string(n);
    if (dot == std::string::npos || dot == 0) return name + tag;
    return name.substr(0, dot) + tag + name.substr(dot);
}

// The outcome of one GET, redirects followed.
struct GetResult {
    enum Kind { Done, Status, ConnectFailed, RequestFailed, BadRedirect, TooLarge, Truncated,
                TimedOut, Stopped, SinkFailed, Failed };
    Kind kind = Failed;
    int status = 0;
    QUrl finalUrl;
    std::string error; // the network's own text
};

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

bool IsConnectError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return true;
    default:
        return false;
    }
}

class HttpSession {
public:
    explicit HttpSession(const QNetworkProxy& proxy) {
        m_manager.setProxy(proxy);
        m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Credentials are only ever sent as this code decides: the manager's
        // own prompts are left unanswered.
        QObject::connect(&m_manager, &QNetworkAccessManager::authenticationRequired,
                         [](QNetworkReply*, QAuthenticator*) {});
    }

    GetResult Get(QUrl url, const GetOptions& options) {
        GetResult result;
        bool credentials = !options.user.empty() || !options.password.empty();
        for (int hop = 0;; ++hop) {
            if (url.host() != options.credHost || url.port(80) != options.credPort)
                credentials = false;
            result = GetOnce(url, options, credentials);
            result.finalUrl = url;
            if (result.kind != GetResult::Status || result.status < 300 || result.status > 399 ||
                result.status == 304 || m_location.isEmpty())
                return result;
            // A redirect: only to another "http://" address, and not too many.
            const QUrl next = url.resolved(QUrl(m_location, QUrl::StrictMode));
            if (hop >= Limits().redirects || !next.isValid() || next.scheme() != "http" ||
                next.host().isEmpty()) {
                result.kind = GetResult::BadRedirect;
                return result;
            }
            url = next;
        }
    }

private:
    GetResult GetOnce(const QUrl& url, const GetOptions& options, bool credentials) {
        GetResult result;
        m_location.clear();
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setTransferTimeout(Limits().waitMs);
        if (options.acceptImage) request.setRawHeader("Accept", "image/*");
        if (credentials) {
            const QByteArray pair =
                QByteArray::fromStdString(options.user) + ':' + QByteArray::fromStdString(options.password);
            request.setRawHeader("Authorization", "Basic " + pair.toBase64());
        }
        std::unique_ptr<QNetworkReply> reply(m_manager.get(request));
        QEventLoop loop;
        QTimer whole;
        whole.setSingleShot(true);
        bool ok2xx = false;
        bool startedBody = false;
        qint64 received = 0;
        qint64 announced = -1;
        GetResult::Kind forced = GetResult::Done;
        auto abortWith = [&](GetResult::Kind kind) {
            if (forced == GetResult::Done) forced = kind;
            reply->abort();
        };
        auto readBody = [&] {
            if (forced != GetResult::Done) return;
            const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            ok2xx = code.isValid() && code.toInt() >= 200 && code.toInt() <= 299;
            if (!ok2xx) {
                reply->readAll();
                return;
            }
            if (!startedBody) {
                startedBody = true;
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                announced = length.isValid() ? length.toLongLong() : -1;
                if (options.maxBytes > 0 && announced > options.maxBytes) {
                    abortWith(GetResult::TooLarge);
                    return;
                }
                if (options.started) options.started(announced);
            }
            char block[1024];
            while (reply->bytesAvailable() > 0) {
                if (options.stopped && options.stopped()) {
                    abortWith(GetResult::Stopped);
                    return;
                }
                const qint64 n = reply->read(block, sizeof block);
                if (n <= 0) break;
                received += n;
                if (options.maxBytes > 0 && received > options.maxBytes) {
                    abortWith(GetResult::TooLarge);
                    return;
                }
                if (options.sink && !options.sink(block, n)) {
                    abortWith(GetResult::SinkFailed);
                    return;
                }
                if (options.progress) options.progress(received);
            }
        };
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, readBody);
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&whole, &QTimer::timeout, &loop, [&] { abortWith(GetResult::TimedOut); });
        if (options.overallMs > 0) whole.start(options.overallMs);
        // Stop is also seen while the server sends nothing.
        QTimer poll;
        if (options.stopped) {
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (options.stopped()) abortWith(GetResult::Stopped);
            });
            poll.start(100);
        }
        if (!reply->isFinished()) loop.exec();
        whole.stop();
        poll.stop();
        if (forced == GetResult::Done && reply->isOpen()) readBody();
        if (forced != GetResult::Done) {
            result.kind = forced;
            result.error = reply->errorString().toStdString();
            return result;
        }
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        result.error = reply->errorString().toStdString();
        if (!code.isValid()) {
            result.kind = IsConnectError(error) ? GetResult::ConnectFailed : GetResult::RequestFailed;
            return result;
        }
        result.status = code.toInt();
        if (result.status < 200 || result.status > 299) {
            m_location = QString::fromUtf8(reply->rawHeader("Location"));
            result.kind = GetResult::Status;
            return result;
        }
        // An answer cut short, or shorter than announced, is not an image.
        const bool bodyError = error != QNetworkReply::NoError;
        if (bodyError || (announced >= 0 && received < announced &&
                          reply->rawHeader("Content-Encoding").isEmpty())) {
            result.kind = GetResult::Truncated;
            if (!bodyError) result.error = "The answer is shorter than announced.";
            return result;
        }
        result.kind = GetResult::Done;
        return result;
    }

    QNetworkAccessManager m_manager;
    QString m_location;
};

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
        if (m_fd >= 0 || m_error) return;
        m_fd = m_folder.Ensure() ? m_folder.Create(m_name, &m_path) : -1;
        if (m_fd < 0) m_error = errno ? errno : EIO;
    }
    bool Write(const char* data, qint64 n) {
        if (m_fd < 0) return false;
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
        m_fd = -1;
        if (::close(fd) != 0) {
            m_error = errno;
            return false;
        }
        m_done = true;
        return true;
    }
    void Discard() {
        if (m_done) return;
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        if (!m_path.empty()) ::unlink(m_path.c_str());
        m_path.clear();
    }
    const std::string& Path() const { return m_path; }
    bool Failed() const { return m_error != 0; }
    int Error() const { return m_error; }
    // The item the URL error dialog names.
    std::string Item(const std::string& address) const {
        return (m_path.empty() ? address : m_path) + ":";
    }

private:
    DownloadFolder& m_folder;
    std::string m_name;
    std::string m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_done = false;
};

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
            m_ui.Message(kMsgUnsupportedUrl, 22);
            return m_out;
        }
        HttpAddress address;
        if (!ParseHttpAddress(text, &address)) {
            if (http || !ParseHttpAddress("http://" + text, &address)) {
                m_ui.Message(kMsgInvalidUrl, 1);
                return m_out;
            }
            m_out.address = "http://" + text;
        }
        m_page = address;
        m_out.useProxy = m_request.useProxy && !m_request.proxyHost.empty() &&
                         !m_request.proxyPort.empty();
        QNetworkProxy proxy(QNetworkProxy::NoProxy);
        if (m_out.useProxy) {
            char* end = nullptr;
            const long port = std::strtol(m_request.proxyPort.c_str(), &end, 10);
            proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(m_request.proxyHost),
                                  quint16(port > 0 && port < 65536 && end && !*end ? port : 0));
        }
        m_session = std::make_unique<HttpSession>(proxy);
        const QUrl url(QString::fromStdString(address.text));
        if (NamesImage(m_out.address)) FetchDirectImage(url);
        else FetchPage(url);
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
        options.credHost = QString::fromStdString(m_page.host);
        options.credPort = m_page.port;
        options.stopped = [this] { return m_ui.Stopped(); };
        return options;
    }

    // The request, again after each 401 with the password asked. False when
    // the dialog stays: the password was cancelled, or the connection or the
    // request failed (the message is shown).
    bool GetWithPassword(const QUrl& url, const std::function<GetOptions()>& options,
                         const Steps& first, const Steps& again, GetResult* result) {
        const Steps* steps = &first;
        for (;;) {
            {
                WaitCursor wait;
                *result = m_session->Get(url, options());
            }
            if (result->kind == GetResult::Status && result->status == 401) {
                if (!m_ui.AskPassword(&m_out.user, &m_out.password)) return false;
                m_authUsed = true;
                steps = &again;
                continue;
            }
            if (result->kind == GetResult::ConnectFailed) {
                m_ui.Message(kMsgConnectFailed, steps->connect);
                return false;
            }
            if (result->kind == GetResult::RequestFailed) {
                m_ui.Message(kMsgCannotRead, steps->request);
                return false;
            }
            return true;
        }
    }

    void FetchDirectImage(const QUrl& url) {
        const std::string name = url.fileName(QUrl::FullyDecoded).toStdString();
        ImageFile file(m_folder, name);
        bool progressOpen = false;
        auto options = [&] {
            GetOptions o = Options(true);
            o.maxBytes = Limits().imageBytes;
            o.started = [&](qint64 announced) {
                file.Open();
                m_ui.BeginProgress(announced > 0 ? announced : 0);
                progressOpen = true;
            };
            o.sink = [&](const char* data, qint64 n) { return file.Write(data, n); };
            o.progress = [&](qint64 done) { m_ui.SetProgress(done); };
            return o;
        };
        GetResult result;
        const bool answered = GetWithPassword(url, options, {3, 4, 7}, {5, 6, 7}, &result);
        if (progressOpen) m_ui.EndProgress();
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
            m_out.cancelled = true;
            m_out.ended = true;
            return;
        case GetResult::TooLarge:
        case GetResult::Truncated:
        case GetResult::SinkFailed:
            break;
        default:
            file.Discard();
            m_ui.Message(kMsgCannotRead, 7);
            return;
        }
        file.Discard();
        m_ui.ImageError(file.Item(m_out.address), ErrorText(result, file));
    }

    void FetchPage(const QUrl& url) {
        std::string page;
        auto options = [&] {
            GetOptions o = Options(false);
            o.maxBytes = Limits().pageBytes;
            o.overallMs = Limits().pageMs;
            o.stopped = nullptr;
            o.started = [&page](qint64) { page.clear(); };
            o.sink = [&page](const char* data, qint64 n) {
                page.append(data, std::size_t(n));
                return true;
            };
            return o;
        };
        GetResult result;
        if (!GetWithPassword(url, options, {8, 9, 12}, {10, 11, 12}, &result)) return;
        if (result.kind != GetResult::Done) {
            m_ui.Message(kMsgCannotRead, 12);
            return;
        }
        const std::string finalAddress = result.finalUrl.toString(QUrl::FullyEncoded).toStdString();
        const PageImages images = ScanHttpPage(page, finalAddress);
        page.clear();
        std::vector<int> chosen;
        if (!m_ui.ChooseImages(m_out.address, images.names, &chosen) || chosen.empty()) return;
        DownloadImages(images, chosen);
        m_out.ended = true;
    }

    void DownloadImages(const PageImages& images, const std::vector<int>& chosen) {
        m_ui.BeginProgress(std::int64_t(chosen.size()));
        int done = 0;
        for (int index : chosen) {
            if (m_out.cancelled) break;
            if (index < 0 || std::size_t(index) >= images.addresses.size()) continue;
            if (!DownloadImage(images.addresses[std::size_t(index)], images.names[std::size_t(index)]))
                break;
            if (!m_out.cancelled) m_ui.SetProgress(++done);
        }
        m_ui.EndProgress();
    }

    // One chosen image; false ends the downloads.
    bool DownloadImage(const std::string& address, const std::string& name) {
        HttpAddress parsed;
        if (!ParseHttpAddress(address, &parsed)) return m_ui.ImageError(address + ":", "Invalid address.");
        // Leading "./" and "../" of the path name nothing on the server.
        std::string path = parsed.path;
        for (;;) {
            if (path.rfind("/./", 0) == 0) path.erase(0, 2);
            else if (path.rfind("/../", 0) == 0) path.erase(0, 3);
            else break;
        }
        QUrl url(QString::fromStdString(parsed.text));
        url.setPath(QString::fromStdString(path), QUrl::TolerantMode);
        ImageFile file(m_folder, name);
        GetOptions options = Options(true);
        options.maxBytes = Limits().imageBytes;
        options.started = [&](qint64) { file.Open(); };
        options.sink = [&](const char* data, qint64 n) { return file.Write(data, n); };
        const GetResult result = m_session->Get(url, options);
        if (result.kind == GetResult::Done && file.Finish()) {
            m_out.files += file.Path() + "|";
            return true;
        }
        file.Discard();
        switch (result.kind) {
        case GetResult::Stopped:
            m_out.cancelled = true;
            return false;
        case GetResult::RequestFailed:
            m_ui.Message(kMsgCannotRead, 14);
            return true;
        case GetResult::Status:
        case GetResult::BadRedirect:
            m_ui.Message(kMsgCannotRead, 15);
            return false;
        default:
            return m_ui.ImageError(file.Item(address), ErrorText(result, file));
        }
    }

    static std::string ErrorText(const GetResult& result, const ImageFile& file) {
        std::string error = file.Failed() ? std::strerror(file.Error())
                            : result.kind == GetResult::TooLarge ? "The image is too large."
                                                                 : result.error;
        if (error.size() > 255) error.resize(255);
        return error;
    }

    const FetchRequest& m_request;
    IUrlFetchUi& m_ui;
    FetchOutcome m_out;
    HttpAddress m_page;
    bool m_authUsed = false;
    std::unique_ptr<HttpSession> m_session;
    DownloadFolder m_folder;
};

} // namespace

const FetchLimits& Limits() { return g_limits; }
void SetLimits(const FetchLimits& limits) { g_limits = limits; }

bool ParseHttpAddress(const std::string& text, HttpAddress* out) {
    if (!StartsWithNoCase(text, "http://") || text.find('\0') != std::string::npos) return false;
    const std::string rest = text.substr(7);
    const size_t end = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, end);
    std::string tail = end == std::string::npos ? std::string() : rest.substr(end);
    tail = tail.substr(0, tail.find('#'));
    if (tail.empty() || tail[0] == '?') tail.insert(0, "/");
    // The host and port are parsed strictly; the path may hold decoded
    // characters (the scan decodes references) and is encoded here.
    const QUrl site(QString::fromStdString("http://" + authority + "/"), QUrl::StrictMode);
    if (!site.isValid() || site.host().isEmpty() || !site.userInfo().isEmpty()) return false;
    const QByteArray encoded =
        QUrl::toPercentEncoding(QByteArray::fromStdString(tail), "/?&=:@!$'()*+,;%~");
    const QUrl url(QString::fromStdString("http://" + authority) + QString::fromLatin1(encoded),
                   QUrl::TolerantMode);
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
    if (m_dirFd >= 0) return true;
    std::string place = SharedTempDir("QLMP30");
    if (place.empty()) place = TempRoot();
    if (place.empty()) return false;
    std::string pattern = place + "/run-XXXXXX";
    if (!::mkdtemp(pattern.data())) return false;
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
            if (fd >= 0 || errno != EEXIST) return fd;
        }
    }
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
    if (ec || parent != fs::canonical(place, ec) || ec) return;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    ::rmdir(folder.c_str());
}

void DeleteDownloadedFile(const std::string& file) {
    struct stat info {};
    if (!IsInsideTempRoot(file) || ::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    std::remove(file.c_str());
    RemoveEmptyDownloadFolderOf(file);
}

FetchOutcome FetchHttp(const FetchRequest& request, IUrlFetchUi& ui) {
    return Fetch(request, ui).Run();
}

} // namespace qlm::url
