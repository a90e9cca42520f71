/*
 * Calls a handler on a QTimer's timeouts while enabled; every change of interval or state rearms
 * the timer through update.
 */
#include "forms/Timer.h"

#include <QTimer>

namespace forms {

Timer::Timer(QObject* parent, std::function<void()> handler, int intervalMs, bool enabled)
    : QObject(parent), timer_(new QTimer(this)), handler_(std::move(handler)), interval_(intervalMs), enabled_(enabled)
{
    connect(timer_, &QTimer::timeout, this, [this] {
        // An empty handler makes each timeout do nothing.
        if (handler_)
            handler_();
    });
    update();
}

void Timer::setInterval(int ms)
{
    interval_ = ms;
    update();
}

void Timer::setEnabled(bool on)
{
    enabled_ = on;
    update();
}

void Timer::update()
{
    // A zero or negative interval stops the timer even while enabled.
    if (enabled_ && interval_ > 0)
        timer_->start(interval_);   // restarting counts the interval afresh
    else
        timer_->stop();
}

}  // namespace forms
