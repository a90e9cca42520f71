#pragma once

#include <QObject>

#include <functional>

class QTimer;

namespace forms {

// A form's timer control: raises Timer every Interval milliseconds while it is
// Enabled; an Interval of 0 leaves it idle. It belongs to the form's window and
// goes with it at unload.
class Timer : public QObject {
public:
    Timer(QObject* parent, std::function<void()> handler, int intervalMs = 0, bool enabled = true);

    int interval() const { return interval_; }
    void setInterval(int ms);
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);

private:
    void update();

    QTimer* timer_;
    std::function<void()> handler_;
    int interval_;
    bool enabled_;
};

}  // namespace forms
