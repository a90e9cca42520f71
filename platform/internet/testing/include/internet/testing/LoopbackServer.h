#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTcpServer;

// A small web server for tests, on 127.0.0.1 at a free port, answering GET
// requests on the thread that made it. Each path answers as its route says;
// a path without a route answers 404.
namespace internet::testing {

struct Route {
    int status = 200;
    QByteArray body;
    // The length announced: kBodyLength for the body's own, kNoLength for
    // none (the body then ends when the connection closes), or a number.
    static constexpr qint64 kBodyLength = -2;
    static constexpr qint64 kNoLength = -1;
    qint64 announced = kBodyLength;
    QByteArray location;     // a Location header (redirects)
    qint64 deliver = -1;     // only this many body bytes, then the connection closes (-1: all)
    qint64 holdAfter = -1;   // only this many body bytes, then nothing more on an open connection (-1: no hold)
    int pieceBytes = 0;      // more than 0: the body goes in pieces of this size ...
    int pieceIntervalMs = 0; // ... one every so many milliseconds
    bool silent = false;     // the request is read and never answered
};

struct Request {
    QString path;
    std::map<QByteArray, QByteArray> headers;  // names in lower case
};

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool listening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" and the path.
    QUrl url(const QString& path) const;
    QString address(const QString& path) const { return url(path).toString(); }

    void setRoute(const QString& path, Route route);
    // A route of status 200 with this body.
    void setBody(const QString& path, const QByteArray& body);

    const std::vector<Request>& requests() const;

    // Raised once an answer's first body bytes have gone to the connection,
    // with the request's path: the server is then in the middle of the body.
    std::function<void(const QString& path)> BodyStarted;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace internet::testing
