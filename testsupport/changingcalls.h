#ifndef QV_TEST_CHANGINGCALLS_H
#define QV_TEST_CHANGINGCALLS_H

// Work run in a child process under ptrace(2), stopped as it enters each system call (and, where
// asked, as it leaves it), so that a test can kill it there (the call is not made) or look at
// what it has done so far.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace qv {
namespace test {

// How a traced run went.
struct TracedRun
{
    QString failure;     // why the run could not be traced, or had not ended in time; empty when fine
    int changes = 0;     // calls that may change a file it entered (the one it was killed at included)
    bool killed = false; // it was killed at one
    int code = -1;       // exit status of a run that ended by itself (0: work returned true)
};

// What a traced run does at a call.
enum class AtCall
{
    Go,  // makes it (or goes on after it)
    Kill // is killed (SIGKILL) there: a call it enters is not made
};

// A system call of a traced thread, as the thread enters it or leaves it.
struct TracedCall
{
    pid_t thread = -1;          // the child's own id for its first thread
    long number = -1;           // SYS_...
    std::uint64_t args[6] = {}; // as it entered
    bool leaving = false;       // it returned `returned` (-errno for a failure)
    std::int64_t returned = 0;
};

// How a child is traced besides its work.
struct TraceSetup
{
    // Run in the child before it is traced (its descriptors, namespaces, capabilities); false
    // ends it untraced with status 125.
    std::function<bool()> before;
    bool threads = false; // its threads are traced too, each by its own id
    bool leaving = false; // the calls are met as they return too
    int seconds = 60;     // a run still going then is killed and reported as a failure
};

// Forks a child that runs `work` (then ends with status 0 when it returned true, 1 otherwise),
// traced from its first call on. As it enters each call, and as it leaves it where the setup
// asks, `onCall` runs with the child stopped there and says what the child does. A child that
// replaces itself with a program (execve) is traced on.
TracedRun traceCalls(const std::function<bool()>& work, const std::function<AtCall(const TracedCall&)>& onCall,
                     const TraceSetup& setup = TraceSetup());

// Whether a call may change a file: an open that may create or write, a write, a sync, a cut, a
// link, a removal or renaming, a mode change, the exit.
bool changesFiles(const TracedCall& call);

// traceCalls at the calls that may change a file alone: `onCall` gets the child, the call's
// number and its rank among those calls (0 first).
TracedRun traceChangingCalls(const std::function<bool()>& work,
                             const std::function<AtCall(pid_t child, long call, int rank)>& onCall);

// The text at `address` in a traced thread's memory (a path a call takes), at most 4 KiB.
QByteArray textAt(pid_t thread, std::uint64_t address);

// Called by the work in the traced child: a call of no effect that isMarkForTracer() tells
// apart, where a test looks at the child as the work left it.
void markForTracer();
bool isMarkForTracer(const TracedCall& call);

} // namespace test
} // namespace qv

#endif
