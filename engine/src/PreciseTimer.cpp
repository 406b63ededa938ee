/*
 * Runs a repeating timer on a kernel timerfd watched by a QSocketNotifier: each wake is read in
 * expired and emitted as timeout while the timer is active. Without a timerfd, or when arming
 * fails, start runs the precise QTimer instead. setInterval restarts a running timer; stop disarms
 * and drains what is pending.
 */
#include "engine/PreciseTimer.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace controller {

PreciseTimer::PreciseTimer(QObject *parent) : QObject(parent)
{
    fallback_.setTimerType(Qt::PreciseTimer);
    connect(&fallback_, &QTimer::timeout, this, &PreciseTimer::timeout);
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0)
        return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { expired(); });
}

PreciseTimer::~PreciseTimer()
{
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

void PreciseTimer::setInterval(int ms)
{
    interval_ = ms < 0 ? 0 : ms;
    fallback_.setInterval(interval_);
    if (active_)
        start();
}

bool PreciseTimer::arm(int ms)
{
    itimerspec when{}; // all zero: disarmed
    if (ms >= 0) {
        when.it_value.tv_sec = ms / 1000;
        // For 25 ms: 0 s and 25000000 ns; the same value as the interval makes it repeat.
        when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
        if (ms == 0)
            when.it_value.tv_nsec = 1; // a zero value would disarm it
        when.it_interval = when.it_value;
    }
    return ::timerfd_settime(fd_, 0, &when, nullptr) == 0;
}

void PreciseTimer::start()
{
    active_ = true;
    // With no timerfd or a failed arm, the fallback QTimer keeps the timeouts coming.
    if (fd_ >= 0 && arm(interval_))
        return;
    fallback_.start();
}

void PreciseTimer::stop()
{
    active_ = false;
    fallback_.stop();
    if (fd_ < 0)
        return;
    arm(-1);
    // An expiry not yet read would otherwise still wake the notifier.
    std::uint64_t expiries = 0;
    while (::read(fd_, &expiries, sizeof expiries) < 0 && errno == EINTR) {
    }
}

void PreciseTimer::expired()
{
    std::uint64_t expiries = 0;
    ssize_t n;
    do {
        // Reading resets the expiry count, so the notifier is not woken again until the next
        // expiry.
        n = ::read(fd_, &expiries, sizeof expiries);
    } while (n < 0 && errno == EINTR);
    // Nothing to read: the timer was stopped or started afresh since it woke.
    if (n != static_cast<ssize_t>(sizeof expiries) || !active_)
        return;
    emit timeout();
}

} // namespace controller
