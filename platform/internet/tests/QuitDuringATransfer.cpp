// A program that ends while a download is under way, shaped as the suite's
// programs are: the application object lives on main's stack and the HttpGet
// as long as the process (as a form's member does), so the HttpGet goes after
// the application. A quit comes once the body has started, with Qt's HTTP
// thread held (HttpThreadHold.h) from then until a second after the quit, so
// that it can take nothing of the stop before the application is gone unless
// the transfer waits for it. It prints the transfer's reason and ends with 0
// once the transfer was stopped; LeakSanitizer, in a build that has it, then
// says whether anything of the transfer was left unfreed (see below for where
// it looks).
#include "HttpThreadHold.h"

#include "internet/HttpGet.h"
#include "internet/testing/LoopbackServer.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

using internet::testing::HttpThreadHold;

constexpr auto kHeldPastTheQuit = std::chrono::seconds(1);

// Lives as long as the process.
std::optional<internet::HttpGet> http;

// Runs the transfer, quitting the application once its body has started and
// the HTTP thread is held; the thread that lets it go again is `releaser`.
internet::Result transferUntilTheQuit(std::thread& releaser)
{
    internet::testing::LoopbackServer server;
    internet::testing::Route held;
    held.body = QByteArray(1000, 'x');
    held.holdAfter = 3;
    server.setRoute("/held", held);

    // The body's bytes go out, and the HTTP thread takes them, while the
    // events run: the quit comes once that thread is held.
    QTimer quitOnceHeld;
    quitOnceHeld.setInterval(5);
    QObject::connect(&quitOnceHeld, &QTimer::timeout, [&] {
        if (!HttpThreadHold::waitUntilHeld(std::chrono::milliseconds(0)))
            return;
        quitOnceHeld.stop();
        releaser = std::thread([] {
            std::this_thread::sleep_for(kHeldPastTheQuit);
            HttpThreadHold::release();
        });
        QCoreApplication::quit();
    });
    bool bodyStarted = false;
    server.BodyStarted = [&](const QString& path) {
        if (path != "/held" || bodyStarted)
            return;
        bodyStarted = true;
        HttpThreadHold::engage();
        quitOnceHeld.start();
    };
    internet::Result result;
    QByteArray body;
    QTimer::singleShot(0, [&] {
        result = http->fetch(server.url("/held"), body, internet::Limits{});
        if (!bodyStarted)
            QCoreApplication::exit(1);  // the body never started: the loop ends all the same
    });
    if (QCoreApplication::exec() != 0)
        result.reason = QStringLiteral("The body never started.");
    server.BodyStarted = nullptr;
    return result;
}

}  // namespace

// Where LeakSanitizer looks for what still holds the memory at the end: the
// program's globals and thread-local data only, not the main thread's stack
// and registers. By then no other thread lives (the manager has waited for
// Qt's HTTP thread to end) and main has returned, so the words there are
// left over from calls that have ended; one of them pointed into what the
// transfer left unfreed in about one run of three, which then went unseen.
extern "C" const char* __lsan_default_options()
{
    return "use_stacks=0:use_registers=0";
}

int main(int argc, char** argv)
{
    http.emplace(QStringLiteral("Tarnveil test"));
    std::thread releaser;
    internet::Result result;
    {
        QCoreApplication application(argc, argv);
        result = transferUntilTheQuit(releaser);
    }
    if (releaser.joinable())
        releaser.join();
    HttpThreadHold::release();
    std::printf("%s\n", qPrintable(result.reason));
    return result.failure == internet::Failure::Stopped ? 0 : 1;
}
