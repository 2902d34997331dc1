// A web server on 127.0.0.1 that answers with raw bytes: any head, a body
// that never ends, one byte at a time, or nothing at all. It runs on the
// caller's thread; the fetch's local event loops serve it. Every request's
// head is recorded.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qlm::test {

struct RawAnswer {
    enum Then {
        Close,    // the connection closes once the bytes are sent
        Hold,     // the connection stays open, silent
        Endless,  // `more` follows again and again as fast as it is taken
        Trickle,  // `more` follows one byte each `tickMs`, over and over
    };
    RawAnswer(QByteArray bytes = {}, Then then = Close, QByteArray more = {}, int tickMs = 100)
        : bytes(std::move(bytes)), then(then), more(std::move(more)), tickMs(tickMs) {}
    QByteArray bytes; // sent as soon as the request's head is in
    Then then;
    QByteArray more;
    int tickMs;
};

class RawHttpServer {
public:
    // The request's target (a path, or a whole address through a proxy) and
    // its head.
    using Handler = std::function<RawAnswer(const std::string& target, const QByteArray& head)>;

    RawHttpServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { Accept(); });
    }
    ~RawHttpServer() { CutAll(); }
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int Port() const { return m_server.serverPort(); }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(Port()); }

    Handler handler = [](const std::string&, const QByteArray&) {
        return RawAnswer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
    };
    std::vector<std::string> targets;
    std::vector<QByteArray> heads;
    // Bytes written to every connection so far.
    std::int64_t sent = 0;

    // Cuts every open connection.
    void CutAll() {
        const std::vector<QTcpSocket*> open = m_open;
        m_open.clear();
        for (QTcpSocket* socket : open) {
            socket->abort();
            socket->deleteLater();
        }
    }

private:
    void Accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            m_open.push_back(socket);
            auto in = std::make_shared<QByteArray>();
            auto answered = std::make_shared<bool>(false);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { Drop(socket); });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, in, answered] {
                in->append(socket->readAll());
                // One answer per connection: what follows it is not read.
                if (*answered) return;
                const qsizetype end = in->indexOf("\r\n\r\n");
                if (end < 0) return;
                *answered = true;
                Answer(socket, in->left(end));
            });
        }
    }

    void Drop(QTcpSocket* socket) {
        for (auto it = m_open.begin(); it != m_open.end(); ++it) {
            if (*it != socket) continue;
            m_open.erase(it);
            socket->deleteLater();
            return;
        }
    }

    void Write(QTcpSocket* socket, const QByteArray& bytes) {
        if (socket->state() != QAbstractSocket::ConnectedState) return;
        sent += socket->write(bytes);
    }

    void Answer(QTcpSocket* socket, const QByteArray& head) {
        const QList<QByteArray> first = head.left(head.indexOf('\r')).split(' ');
        const std::string target = first.value(1).toStdString();
        targets.push_back(target);
        heads.push_back(head);
        const RawAnswer answer = handler(target, head);
        Write(socket, answer.bytes);
        switch (answer.then) {
        case RawAnswer::Close:
            socket->disconnectFromHost();
            break;
        case RawAnswer::Hold:
            break;
        case RawAnswer::Endless: {
            const QByteArray more = answer.more.isEmpty() ? QByteArray(64 * 1024, 'x') : answer.more;
            auto refill = [this, socket, more] {
                while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024)
                    Write(socket, more);
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, refill);
            refill();
            break;
        }
        case RawAnswer::Trickle: {
            const QByteArray more = answer.more.isEmpty() ? QByteArray("x") : answer.more;
            auto* timer = new QTimer(socket);
            auto at = std::make_shared<qsizetype>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket, more, at] {
                Write(socket, more.mid(*at % more.size(), 1));
                ++*at;
            });
            timer->start(answer.tickMs);
            break;
        }
        }
    }

    QTcpServer m_server;
    std::vector<QTcpSocket*> m_open;
};

} // namespace qlm::test
