#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace orvanta::schedule {

// One of the four job timers, behind an interface so tests can fire
// them by hand instead of waiting minutes.
class JobTimer {
public:
    virtual ~JobTimer() = default;
    virtual void start() = 0;  // counts the interval from now
    virtual void stop() = 0;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual bool isActive() const = 0;
    std::function<void()> onTimeout;
};

// The real thing: a QTimer on the user-interface thread. A tick that falls due
// while the thread is busy comes once, when it next handles events.
class QtJobTimer : public JobTimer {
public:
    QtJobTimer()
    {
        timer_.setTimerType(Qt::CoarseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTimeout)
                onTimeout();
        });
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    void setInterval(int ms) override { timer_.setInterval(ms); }
    int interval() const override { return timer_.interval(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

}  // namespace orvanta::schedule
