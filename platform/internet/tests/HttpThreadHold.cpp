#include "HttpThreadHold.h"

#include <dlfcn.h>
#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace internet::testing {
namespace {

std::mutex mutex;
std::condition_variable changed;
bool holding = false;
bool held = false;

// Qt names the thread after its object ("QNetworkAccessManager thread"), cut
// to the 15 characters a thread's name may have.
bool onTheHttpThread()
{
    char name[16] = {};
    return ::pthread_getname_np(::pthread_self(), name, sizeof name) == 0 &&
           std::strncmp(name, "QNetworkAccessM", sizeof name - 1) == 0;
}

// True when the thread was held: it then takes no events this time.
bool holdHere()
{
    std::unique_lock lock(mutex);
    if (!holding)
        return false;
    held = true;
    changed.notify_all();
    changed.wait(lock, [] { return !holding; });
    held = false;
    return true;
}

}  // namespace

void HttpThreadHold::engage()
{
    std::lock_guard lock(mutex);
    holding = true;
}

bool HttpThreadHold::waitUntilHeld(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [] { return held; });
}

void HttpThreadHold::release()
{
    {
        std::lock_guard lock(mutex);
        holding = false;
    }
    changed.notify_all();
}

}  // namespace internet::testing

// GLib's, for every thread but a held HTTP thread. A held one reports an
// event taken, so that Qt's dispatcher returns to its event loop, which ends
// there when it was told to.
extern "C" int g_main_context_iteration(void* context, int mayBlock)
{
    using Iteration = int (*)(void*, int);
    static const auto glib = reinterpret_cast<Iteration>(::dlsym(RTLD_NEXT, "g_main_context_iteration"));
    if (internet::testing::onTheHttpThread() && internet::testing::holdHere())
        return 1;
    return glib(context, mayBlock);
}
