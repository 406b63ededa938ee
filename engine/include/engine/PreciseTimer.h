#pragma once
#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace controller {

// A repeating timer woken by the kernel's timerfd. Qt's own timers wake on
// whole milliseconds, coarse ones on even ones, which makes a 25 ms repeat
// run late by several per cent. Without a timerfd it falls back to a QTimer.
class PreciseTimer : public QObject {
    Q_OBJECT
public:
    explicit PreciseTimer(QObject *parent = nullptr);
    ~PreciseTimer() override;

    void setInterval(int ms);
    int interval() const { return interval_; }
    bool isActive() const { return active_; }

public slots:
    // From now, every interval, until stopped; a running timer starts afresh.
    void start();
    void stop();

signals:
    void timeout();

private:
    void expired();
    bool arm(int ms);

    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QTimer fallback_;
    int interval_ = 0;
    bool active_ = false;
};

} // namespace controller
