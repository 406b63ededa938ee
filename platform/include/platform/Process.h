#pragma once
#include <QString>
#include <memory>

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
    static QString defaultLockPath(const QString &installDir);

private:
    QString path_;
    int fd_ = -1;
};

class SettableInstance final : public PreviousInstance {
public:
    bool running = false;
    bool anotherCopyRunning() override { return running; }
};

class Process {
public:
    virtual ~Process() = default;
    // Ends the process at once: no further handler runs.
    virtual void exitNow(int status) = 0;
};

class RealProcess final : public Process {
public:
    void exitNow(int status) override;
};

// Tests: records the request instead of ending.
class RecordingProcess final : public Process {
public:
    bool exited = false;
    int status = -1;
    void exitNow(int s) override { exited = true; status = s; }
};

} // namespace platform
