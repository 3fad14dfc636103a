#ifndef QV_HELDRUN_H
#define QV_HELDRUN_H

#include <functional>
#include <sys/types.h>

namespace qv {
namespace test {

// A run caught halfway: a child process does `work` and, where that succeeds, stays as it is
// until it is killed, its files open, its locks held. `before` runs first in the child (to be
// traced, for example); the child ends at once when it fails. The child is killed with the
// object at the latest.
class HeldRun
{
public:
    explicit HeldRun(const std::function<bool()>& work, const std::function<bool()>& before = {});
    ~HeldRun();
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // The child; -1 when none could be started.
    pid_t pid() const { return _pid; }
    // Waits at most 30 s for the child to say how its work went; true when it succeeded and
    // the child holds.
    bool holding();
    // Kills the child and waits at most 30 s for it: 128 + the signal that ended it, its exit
    // status, or -1.
    int kill();
    // Called by `work` in the child, in the middle of what it does (a handler deep in a call):
    // says that the work succeeded and holds there until the child is killed.
    static void holdHere();

private:
    pid_t _pid = -1;
    int _ready = -1; // read: the child's word on its work
    int _hold = -1;  // write: kept open while the child holds
};

} // namespace test
} // namespace qv

#endif
