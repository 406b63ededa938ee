#pragma once
// The locks that SQLite connections of this process are refused, seen in the
// file layer below SQLite, so that a test sees a wait for a lock without any
// hook in the program: a connection that waits for another one's lock is
// refused at each of its tries.
#include <functional>

namespace locktest {

// While it lives, SQLite's default file layer is one that passes everything
// on and, each time a connection opened meanwhile is refused a lock, runs
// onRefused with the refusals so far, on the refused connection's thread.
// One at a time.
class LockRefusals {
public:
    explicit LockRefusals(std::function<void(int refusals)> onRefused = {});
    ~LockRefusals();
    LockRefusals(const LockRefusals &) = delete;
    LockRefusals &operator=(const LockRefusals &) = delete;

    int count() const;
};

} // namespace locktest
