#pragma once
// Which inputs of a fuzz target also go the slow way, the work that takes a
// hundred or a thousand times longer than reading an input (loading a file from
// disk into a chart and drawing it, opening it in a program's windows): as many
// as fit in a share of the run's time, so that reading runs at nearly full
// speed however many inputs would want the slow way.
//
// Two inputs go the slow way whatever the time: the first one offered, so that
// every run goes it at least once and a replayed input, being the first, goes
// it as when it was found; and an input offered again right after it went
// (libFuzzer runs an input that kept memory a second time, to look for a leak).

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>

#include <cstddef>
#include <cstdint>

namespace chart_fuzz {

class SlowWayShare {
public:
    explicit SlowWayShare(double share) : share_(share) {}

    // Runs `work` when the input goes the slow way.
    template <typename Work>
    void offer(const std::uint8_t* data, std::size_t size, Work&& work)
    {
        const QByteArrayView input(data, static_cast<qsizetype>(size));
        const bool first = !run_.isValid();
        if (first)
            run_.start();
        const bool again = wentLast_ && input == QByteArrayView(last_);
        if (!first && !again && spentNs_ > share_ * static_cast<double>(run_.nsecsElapsed())) {
            wentLast_ = false;
            return;
        }
        QElapsedTimer timer;
        timer.start();
        work();
        spentNs_ += static_cast<double>(timer.nsecsElapsed());
        last_ = input.toByteArray();
        wentLast_ = true;
    }

private:
    double share_;
    QElapsedTimer run_;
    double spentNs_ = 0;
    QByteArray last_;
    bool wentLast_ = false;
};

}  // namespace chart_fuzz
