#include "internet/HttpGet.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <chrono>
#include <string_view>
#include <thread>

#include "common/FileReplacement.h"
#include "common/WholeFile.h"

namespace internet {

// Where the body of a transfer goes: written as it arrives, then kept or
// dropped as a whole when the transfer has ended.
class HttpGet::Sink {
public:
    virtual ~Sink() = default;
    virtual bool write(const QByteArray& bytes) = 0;
    // Keeps the body when the transfer counts, else drops it; false when it
    // could not be kept.
    virtual bool finish(bool keep) = 0;
    // Why a write or the keeping failed, for a person.
    virtual QString failureText() const = 0;
};

namespace {

constexpr int kStatusOk = 200;

class MemorySink : public HttpGet::Sink {
public:
    explicit MemorySink(QByteArray& body) : body_(body) { body_.clear(); }
    bool write(const QByteArray& bytes) override
    {
        body_.append(bytes);
        return true;
    }
    bool finish(bool keep) override
    {
        if (!keep)
            body_.clear();
        return true;
    }
    QString failureText() const override { return {}; }

private:
    QByteArray& body_;
};

// The target's new content, written through the suite's writer: it replaces
// the target, whole, only when kept.
class FileSink : public HttpGet::Sink {
public:
    explicit FileSink(const QString& target) : target_(target), file_(r41::nativePath(target)) {}
    bool open() const { return file_.isOpen(); }
    // The file by its name: the caller knows the folder it chose.
    QString failureText() const override
    {
        return QStringLiteral("%1 cannot be written: %2")
            .arg(QFileInfo(target_).fileName(), r41::writeFailureReason(target_, file_.error()));
    }
    bool write(const QByteArray& bytes) override
    {
        return file_.write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    bool finish(bool keep) override
    {
        if (!keep) {
            file_.abandon();
            return true;
        }
        return file_.commit();
    }

private:
    QString target_;
    r41::FileReplacement file_;
};

// The longest wait for Qt's HTTP thread to let go of a reply whose transfer
// has ended: it does so at once unless it is starved of the processor.
constexpr std::chrono::seconds kLongestLetGoWait{5};

// The number of receivers of a signal of an object, which QObject tells only
// its own subclasses.
struct SignalReceivers : QObject {
    static int of(const QObject& object, const char* signal)
    {
        return (object.*&SignalReceivers::receivers)(signal);
    }
};

// Whether Qt's HTTP thread still holds the request of `reply`: its side of
// the request listens to the reply's abort until it has ended and is gone.
bool HttpThreadHolds(const QNetworkReply& reply)
{
    static const char* const kAbort = SIGNAL(abortHttpRequest());
    return reply.metaObject()->indexOfSignal(kAbort + 1) >= 0 && SignalReceivers::of(reply, kAbort) > 0;
}

// Waits until Qt's HTTP thread has let go of the ended transfer of `reply`:
// it takes the end of a request (an abort, or its own clean-up after the
// last byte) as events queued to that thread, and events no longer reach
// anything once the application object is gone, which in a program that
// ends during a transfer comes before the manager goes (a form's HttpGet
// lives as long as the process): that side of the request would never be
// freed. Meanwhile the reply takes the calls that thread makes and waits for
// (an authentication, a secure connection), so that it never waits here for
// this one.
void WaitForTheHttpThreadToLetGo(QNetworkReply& reply)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + kLongestLetGoWait;
    while (HttpThreadHolds(reply) && std::chrono::steady_clock::now() < giveUpAt) {
        QCoreApplication::sendPostedEvents(&reply, QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

QString StatusText(int status)
{
    return status == 0 ? QStringLiteral("The server gave no answer.")
                       : QStringLiteral("The server answered with status %1.").arg(status);
}

}  // namespace

HttpGet::HttpGet(QString agentName) : agentName_(std::move(agentName))
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

HttpGet::~HttpGet()
{
    stop();
}

Result HttpGet::fetch(const QUrl& address, QByteArray& body, const Limits& limits)
{
    if (busy()) {
        Result busyResult;
        busyResult.failure = Failure::Busy;
        busyResult.reason = QStringLiteral("Another transfer is under way.");
        return busyResult;
    }
    MemorySink sink(body);
    return transfer(address, limits, sink);
}

Result HttpGet::download(const QUrl& address, const QString& target, const Limits& limits)
{
    Result result;
    if (busy()) {
        result.failure = Failure::Busy;
        result.reason = QStringLiteral("Another transfer is under way.");
        return result;
    }
    FileSink sink(target);
    if (!sink.open()) {
        result.failure = Failure::File;
        result.reason = sink.failureText();
        return result;
    }
    return transfer(address, limits, sink);
}

void HttpGet::stop()
{
    stopRequested_ = true;
    if (reply_)
        reply_->abort();  // finishes the transfer before it returns
}

// One transfer: the reply, its idle timer and what has come so far.
class HttpGet::Transfer {
public:
    Transfer(HttpGet& owner, QNetworkReply* reply, const Limits& limits, Sink& sink)
        : owner_(owner), reply_(reply), limits_(limits), sink_(sink)
    {
        idle_.setSingleShot(true);
        idle_.setInterval(limits.idleTimeout);
        QObject* const listener = listener_.get();
        QObject::connect(reply, &QNetworkReply::readyRead, listener, [this] { take(); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, listener, [this] { idle_.start(); });
        QObject::connect(reply, &QNetworkReply::redirected, listener, [this] { idle_.start(); });
        QObject::connect(&idle_, &QTimer::timeout, &loop_, [this] {
            fail(Failure::TimedOut,
                 QStringLiteral("The server sent nothing for %1 ms.").arg(limits_.idleTimeout.count()));
        });
        QObject::connect(reply, &QNetworkReply::finished, listener, [this] {
            if (!ended_ && result_.failure == Failure::None && !owner_.stopRequested_)
                take();  // bytes that came with the end
            if (!ended_)
                end();
        });
    }

    // Runs the events until the transfer has ended. The loop also returns,
    // with the transfer under way, when the application is told to quit: its
    // main event loop can be left only once every loop running inside it has
    // returned, and the events stop. The transfer then ends as stop() ends it.
    // Either way it returns once Qt's HTTP thread has let go of the request,
    // so that the program may end at once and leave nothing of it unfreed.
    Result run()
    {
        idle_.start();
        if (!ended_)
            loop_.exec();
        if (!ended_)
            owner_.stop();
        listener_.reset();  // our connections to the reply end here; Qt's own stay
        WaitForTheHttpThreadToLetGo(*reply_);
        reply_->deleteLater();
        return result_;
    }

private:
    void fail(Failure failure, const QString& reason)
    {
        if (result_.failure == Failure::None) {
            result_.failure = failure;
            result_.reason = reason;
        }
        // An error answer ends on its own (aborting it as well upsets Qt);
        // its body is dropped as it comes, up to the limit.
        if (!ended_ && failure != Failure::Status)
            reply_->abort();
    }

    // The status and length, once the final answer's headers are there.
    bool readHeaders()
    {
        if (headersRead_)
            return true;
        headersRead_ = true;
        result_.status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            result_.announced = length.toLongLong();
        if (result_.status != kStatusOk)
            fail(Failure::Status, StatusText(result_.status));
        else if (result_.announced < 0 && limits_.lengthRequired)
            fail(Failure::NoLength, QStringLiteral("The server did not say how long the file is."));
        else if (result_.announced > limits_.maxBytes)
            fail(Failure::TooLarge, TooLargeText());
        return result_.failure == Failure::None;
    }

    void take()
    {
        idle_.start();
        if (ended_ || result_.failure != Failure::None) {
            dropped_ += reply_->readAll().size();
            if (!ended_ && dropped_ > limits_.maxBytes)
                reply_->abort();
            return;
        }
        if (!readHeaders())
            return;
        const QByteArray bytes = reply_->readAll();
        if (bytes.isEmpty())
            return;
        result_.received += bytes.size();
        if (result_.received > limits_.maxBytes)
            fail(Failure::TooLarge, TooLargeText());
        else if (result_.announced >= 0 && result_.received > result_.announced)
            fail(Failure::Incomplete, QStringLiteral("The server sent more than it announced."));
        else if (!sink_.write(bytes))
            fail(Failure::File, sink_.failureText());
        else if (owner_.Progress)
            owner_.Progress(result_.received, result_.announced);
    }

    // The reply has finished: the outcome, and the body kept or dropped.
    void end()
    {
        ended_ = true;
        owner_.reply_ = nullptr;
        idle_.stop();
        if (result_.failure == Failure::None)
            judge();
        if (!sink_.finish(result_.ok()) && result_.ok()) {
            result_.failure = Failure::File;
            result_.reason = sink_.failureText();
        }
        loop_.quit();
    }

    void judge()
    {
        if (owner_.stopRequested_) {
            result_.failure = Failure::Stopped;
            result_.reason = QStringLiteral("The transfer was stopped.");
        } else if (!reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            result_.failure = Failure::Network;
            result_.reason = reply_->errorString();
        } else if (!readHeaders()) {
            return;
        } else if (result_.announced >= 0 && result_.received != result_.announced) {
            result_.failure = Failure::Incomplete;
            result_.reason = QStringLiteral("%1 of %2 bytes arrived.").arg(result_.received).arg(result_.announced);
        } else if (reply_->error() != QNetworkReply::NoError) {
            result_.failure = Failure::Network;
            result_.reason = reply_->errorString();
        }
    }

    QString TooLargeText() const { return QStringLiteral("The file is larger than %1 bytes.").arg(limits_.maxBytes); }

    HttpGet& owner_;
    QNetworkReply* reply_;
    const Limits& limits_;
    Sink& sink_;
    QEventLoop loop_;
    QTimer idle_;
    Result result_;
    bool headersRead_ = false;
    bool ended_ = false;
    qint64 dropped_ = 0;
    // The receiver of our connections to the reply's signals, on this thread.
    // They end when it goes, which frees their functors here: a disconnect
    // would leave each functor with the reply's list of ended connections, to
    // be freed by whichever thread tidies that list next, which may be Qt's
    // HTTP thread as it lets go of the request (it is connected to the reply
    // until then). Declared last, so that it goes before anything the
    // functors use.
    std::unique_ptr<QObject> listener_ = std::make_unique<QObject>();
};

Result HttpGet::transfer(const QUrl& address, const Limits& limits, Sink& sink)
{
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        sink.finish(false);
        Result result;
        result.failure = Failure::BadAddress;
        result.reason = QStringLiteral("Not a web address: %1").arg(address.toString());
        return result;
    }
    if (!manager_)
        manager_ = std::make_unique<QNetworkAccessManager>();

    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, agentName_);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits.maxRedirects);

    stopRequested_ = false;
    reply_ = manager_->get(request);
    Transfer transfer(*this, reply_, limits, sink);
    return transfer.run();
}

}  // namespace internet
