/*
 * A test web server: each accepted connection gathers its request text until the blank line that
 * ends the headers, records the request, and answers it once, from the route of its exact path or
 * with a 404. The answer's body is written whole, cut short, held after a prefix, or sent in timed
 * pieces. BodyStarted is raised right after the first body bytes are handed to the socket.
 */
#include "internet/testing/LoopbackServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdlib>
#include <functional>

namespace internet::testing {

struct LoopbackServer::State {
    explicit State(LoopbackServer& owner) : owner(owner) {}

    LoopbackServer& owner;
    QTcpServer server;
    std::map<QString, Route> routes;
    std::vector<Request> requests;

    void accept();
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Route& route, const QString& path);
    void bodyStarted(const QString& path) const;
};

namespace {

// The reason phrase for the status line; codes without a case get the word "Status".
QByteArray ReasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Sends the body in pieces on a timer, then closes when the route says so;
// started is called once the first piece has gone.
void SendPieces(QTcpSocket* socket, QByteArray body, int pieceBytes, int intervalMs, bool closeAtEnd,
                std::function<void()> started)
{
    // Parented to the socket, so the timer goes when the socket is deleted after its
    // disconnection.
    auto* timer = new QTimer(socket);
    // Shared, so every run of the copied functor advances the same count.
    auto sent = std::make_shared<qsizetype>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [=] {
        // The tick after the last piece only stops the timer, and closes when asked. Example:
        // 100000 bytes in 100-byte pieces every 10 ms take 1000 ticks, about 10 s, plus one to
        // end.
        if (*sent >= body.size()) {
            timer->stop();
            if (closeAtEnd)
                socket->disconnectFromHost();
            return;
        }
        const QByteArray piece = body.mid(*sent, pieceBytes);
        const bool first = *sent == 0;
        *sent += piece.size();
        socket->write(piece);
        if (first)
            started();
    });
    timer->start(intervalMs);
}

}  // namespace

void LoopbackServer::State::accept()
{
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        // Sockets free themselves when the peer goes; one left open by a hold or a silent route
        // stays a child of the server until the server goes.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackServer::State::read(QTcpSocket* socket)
{
    // The bytes are kept in a property of the socket across readyRead calls, since the head may
    // come in several reads.
    QByteArray text = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", text);
    const qsizetype end = text.indexOf("\r\n\r\n");
    // A connection is answered once; bytes after its first head are only gathered.
    if (end < 0 || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    // Lines split on '\n' keep their '\r', which the trims drop. The path is the request line's
    // second word, with any query, or empty when the line has fewer words.
    const QList<QByteArray> lines = text.left(end).split('\n');
    const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
    Request request;
    request.path = QString::fromLatin1(words.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    requests.push_back(request);
    // Paths match exactly: "/good?x" finds no "/good" route.
    const auto found = routes.find(request.path);
    Route notFound;
    notFound.status = 404;
    notFound.body = "not found";
    answer(socket, found == routes.end() ? notFound : found->second, request.path);
}

void LoopbackServer::State::answer(QTcpSocket* socket, const Route& route, const QString& path)
{
    // The request is still recorded, and the connection stays open with no answer.
    if (route.silent)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + ReasonOf(route.status) + "\r\n";
    // kBodyLength becomes the body's size; kNoLength stays -1, so no Content-Length is sent.
    const qint64 announced = route.announced == Route::kBodyLength ? route.body.size() : route.announced;
    if (announced >= 0)
        head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
    if (!route.location.isEmpty())
        head += "Location: " + route.location + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    const QByteArray body = route.deliver >= 0 ? route.body.left(route.deliver) : route.body;
    // Nothing more is sent and nothing is closed, so the client waits until its idle time-out or
    // stop.
    if (route.holdAfter >= 0) {
        const QByteArray part = body.left(route.holdAfter);
        socket->write(part);
        if (!part.isEmpty())
            bodyStarted(path);
        return;
    }
    // The connection closes after the body when the body does not tell its own end.
    const bool closeAtEnd = route.deliver >= 0 || announced < 0 || announced != body.size();
    if (route.pieceBytes > 0) {
        SendPieces(socket, body, route.pieceBytes, route.pieceIntervalMs, closeAtEnd,
                   [this, path] { bodyStarted(path); });
        return;
    }
    // With announced 1000 and deliver 900, 900 bytes go and the connection closes, leaving the
    // client 100 short.
    socket->write(body);
    if (!body.isEmpty())
        bodyStarted(path);
    if (closeAtEnd)
        socket->disconnectFromHost();
}

void LoopbackServer::State::bodyStarted(const QString& path) const
{
    if (owner.BodyStarted)
        owner.BodyStarted(path);
}

LoopbackServer::LoopbackServer() : state_(std::make_unique<State>(*this))
{
    // A proxy set up for the desktop must not take the loopback requests.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    QObject::connect(&state_->server, &QTcpServer::newConnection, &state_->server, [this] { state_->accept(); });
    // Port 0 lets the system pick a free port; if listening fails, listening() is false and port()
    // gives 0.
    state_->server.listen(QHostAddress::LocalHost, 0);
}

LoopbackServer::~LoopbackServer() = default;

bool LoopbackServer::listening() const
{
    return state_->server.isListening();
}

quint16 LoopbackServer::port() const
{
    return state_->server.serverPort();
}

QUrl LoopbackServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LoopbackServer::setRoute(const QString& path, Route route)
{
    // A later route for the same path replaces the earlier one.
    state_->routes[path] = std::move(route);
}

void LoopbackServer::setBody(const QString& path, const QByteArray& body)
{
    Route route;
    route.body = body;
    setRoute(path, std::move(route));
}

const std::vector<Request>& LoopbackServer::requests() const
{
    return state_->requests;
}

}  // namespace internet::testing
