#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// Reads web addresses over HTTP or HTTPS with Qt Network: always from the
// server (never a cache), through the proxy the desktop is set up with, with a
// fixed agent name.
//
// A transfer runs inside the call, with the calling thread's events processed
// meanwhile (so windows repaint and a Stop button can call stop()). It counts
// only when the server answers 200 and, when it announces a length, delivers
// exactly that many bytes; a body larger than the limit, no byte for the idle
// time-out, or stop() end it. A quit of the application during the call
// (QCoreApplication::quit or exit) ends the transfer as stop() does. A
// download goes into a temporary file beside the target, renamed over the
// target only when the transfer counts: a failed or stopped download leaves
// the target as it was, and its temporary file is gone by the time stop()
// returns.
namespace internet {

struct Limits {
    qint64 maxBytes = 64 * 1024 * 1024;            // the largest body taken
    std::chrono::milliseconds idleTimeout{30000};  // the longest wait for the answer or the next bytes
    bool lengthRequired = true;                    // the server must announce the length
    int maxRedirects = 5;                          // redirects followed (never from https to http)
};

enum class Failure {
    None,
    BadAddress,  // not an http or https address
    Busy,        // another transfer of this object is under way
    Network,     // no connection, or the connection failed
    Status,      // the server answered with another status than 200
    NoLength,    // no length announced where one is required
    TooLarge,    // more than the limit announced or delivered
    Incomplete,  // fewer or more bytes than announced
    TimedOut,    // nothing came for the idle time-out
    Stopped,     // stop() was called
    File,        // the target could not be written (the reason names it and says why)
};

struct Result {
    Failure failure = Failure::None;
    int status = 0;          // the HTTP status, 0 when none came
    qint64 announced = -1;   // the announced length, -1 when none
    qint64 received = 0;     // body bytes received
    QString reason;          // why it failed, for a person
    bool ok() const { return failure == Failure::None; }
};

class HttpGet {
public:
    explicit HttpGet(QString agentName);
    ~HttpGet();
    HttpGet(const HttpGet&) = delete;
    HttpGet& operator=(const HttpGet&) = delete;

    // Raised as bytes arrive: the body bytes so far and the announced length
    // (-1 when none).
    std::function<void(qint64 received, qint64 announced)> Progress;

    // The body of an address, in memory.
    Result fetch(const QUrl& address, QByteArray& body, const Limits& limits);
    // The body of an address into a file (see above).
    Result download(const QUrl& address, const QString& target, const Limits& limits);

    // Ends the transfer under way; it reports Stopped.
    void stop();
    bool busy() const { return reply_ != nullptr; }

    class Sink;  // where a body goes (HttpGet.cpp)

private:
    class Transfer;
    Result transfer(const QUrl& address, const Limits& limits, Sink& sink);

    QString agentName_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    QNetworkReply* reply_ = nullptr;
    bool stopRequested_ = false;
};

}  // namespace internet
