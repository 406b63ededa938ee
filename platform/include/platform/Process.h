#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace platform {

// Whether another copy of the program already runs for this user.
class PreviousInstance {
public:
    virtual ~PreviousInstance() = default;
    virtual bool anotherCopyRunning() = 0;
};

// A lock held for the life of the process; the kernel drops it if the process dies.
class LockFileInstance final : public PreviousInstance {
public:
    explicit LockFileInstance(QString lockPath);
    ~LockFileInstance() override;
    bool anotherCopyRunning() override;
    // The lock of installDir for this user: in the install folder when it is
    // the user's own, else in runtimeDir when it is private, else in a private
    // folder made in tempDir; empty when none of them is safe.
    static QString lockPathFor(const QString &installDir, const QString &runtimeDir, const QString &tempDir);
    // lockPathFor with the user's fixed runtime folder and /tmp.
    static QString defaultLockPath(const QString &installDir);

private:
    QString path_;
    int fd_ = -1;
};

class Process {
public:
    virtual ~Process() = default;
    // Ends the process at once: no further handler runs.
    virtual void exitNow(int status) = 0;
};

// Ending at once still lets go of what would outlive the process in the
// window system (keys held down, keycodes bound): the clean-ups given to
// atEnd run first, at exitNow and at a caught signal that ends the process.
class RealProcess final : public Process {
public:
    RealProcess();
    ~RealProcess() override;
    RealProcess(const RealProcess &) = delete;
    RealProcess &operator=(const RealProcess &) = delete;

    void exitNow(int status) override;
    void atEnd(std::function<void()> cleanUp);
    // Every catchable signal whose default action ends the process (SIGTERM,
    // SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, the real-time ones, ...) ends
    // it from the event loop, from a send's wait or an open message box as
    // well, or at the next key event of a send: the clean-ups run, then the
    // signal's own action, so the parent still sees the signal. A further
    // signal meanwhile is dropped, unless the first has waited 2 s without
    // the process ending (stuck in a call that never returns, or in a
    // clean-up the X server does not answer): then it ends the process at
    // once. A signal ignored from the start stays ignored; a fault of the
    // program's own (a crash, an abort) takes its default action at once.
    // Needs the QCoreApplication; call once.
    void endOnSignals();
    // A send runs no event loop between its keys: called before each key
    // event, this serves a signal that came meanwhile.
    void servePendingSignal();

private:
    void runCleanUps();
    void signalArrived();

    std::vector<std::function<void()>> cleanUps_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform
