// A small HTTP server on 127.0.0.1 for the web-page fetch tests. It runs on
// the test's thread: the fetch's local event loops serve it. Each request is
// recorded and answered by the handler; an answer may hold the connection
// open (hang) or announce more bytes than it sends.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qlm::test {

struct HttpRequestSeen {
    std::string target; // as sent: a path, or a whole address through a proxy
    std::map<std::string, std::string> headers; // names in lower case
    int port = 0;                               // the port it arrived on
    std::string Header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Content-Length announced (-1: the body's size).
    long long announce = -1;
    // Send the head and the body, then keep the connection open.
    bool hang = false;
    // Send the body one byte at a time, this many milliseconds apart (0: at once).
    int trickleMs = 0;
};

class TestHttpServer {
public:
    using Handler = std::function<HttpAnswer(const HttpRequestSeen&)>;

    TestHttpServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { Accept(); });
    }
    ~TestHttpServer() {
        for (QTcpSocket* socket : m_open) socket->abort();
    }
    int Port() const { return m_server.serverPort(); }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(Port()); }

    Handler handler = [](const HttpRequestSeen&) { return HttpAnswer{404, {}, "", -1, false}; };
    std::vector<HttpRequestSeen> requests;

    // The open connections of hanging answers, cut now.
    void CutHanging() {
        for (QTcpSocket* socket : m_open) socket->abort();
        m_open.clear();
    }

private:
    void Accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto* buffer = new QByteArray;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                delete buffer;
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const int end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                const QByteArray head = buffer->left(end);
                buffer->remove(0, end + 4);
                Answer(socket, head);
            });
        }
    }

    void Answer(QTcpSocket* socket, const QByteArray& head) {
        HttpRequestSeen seen;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        seen.target = first.value(1).toStdString();
        seen.port = socket->localPort();
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon < 0) continue;
            seen.headers[lines[i].left(colon).trimmed().toLower().toStdString()] =
                lines[i].mid(colon + 1).trimmed().toStdString();
        }
        requests.push_back(seen);
        const HttpAnswer answer = handler(seen);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
        const long long length = answer.announce >= 0 ? answer.announce : (long long)answer.body.size();
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
        if (!answer.hang) out += "Connection: close\r\n";
        for (const auto& [name, value] : answer.headers)
            out += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
        out += "\r\n";
        if (answer.trickleMs > 0) {
            socket->write(out);
            Trickle(socket, QByteArray::fromStdString(answer.body), answer.trickleMs);
            return;
        }
        out += QByteArray::fromStdString(answer.body);
        socket->write(out);
        if (answer.hang) {
            m_open.push_back(socket);
            QObject::connect(socket, &QObject::destroyed, [this, socket] {
                m_open.erase(std::remove(m_open.begin(), m_open.end(), socket), m_open.end());
            });
        } else {
            socket->disconnectFromHost();
        }
    }

    // The body a byte at a time on a timer of the socket's; the connection
    // closes after the last byte.
    void Trickle(QTcpSocket* socket, const QByteArray& body, int ms) {
        auto* timer = new QTimer(socket);
        auto* left = new QByteArray(body);
        QObject::connect(socket, &QObject::destroyed, [left] { delete left; });
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, left] {
            if (left->isEmpty()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(left->left(1));
            left->remove(0, 1);
        });
        timer->start(ms);
        m_open.push_back(socket);
        QObject::connect(socket, &QObject::destroyed, [this, socket] {
            m_open.erase(std::remove(m_open.begin(), m_open.end(), socket), m_open.end());
        });
    }

    QTcpServer m_server;
    std::vector<QTcpSocket*> m_open;
};

} // namespace qlm::test
