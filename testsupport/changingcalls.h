#ifndef QV_TEST_CHANGINGCALLS_H
#define QV_TEST_CHANGINGCALLS_H

// Work run in a child process under ptrace(2), stopped as it enters each system call that may
// change a file, so that a test can kill it there (the call is not made) or look at what it has
// done so far.

#include <QString>

#include <functional>
#include <sys/types.h>

namespace qv {
namespace test {

// How a traced run went.
struct TracedRun
{
    QString failure;     // why the run could not be traced, or had not ended after 60 s; empty when fine
    int changes = 0;     // calls that may change a file it entered (the one it was killed at included)
    bool killed = false; // it was killed at one
    int code = -1;       // exit status of a run that ended by itself (0: work returned true)
};

// What a traced run does at a call that may change a file.
enum class AtCall
{
    Go,  // makes it
    Kill // is killed (SIGKILL) before making it
};

// Forks a child that runs `work` (then ends with status 0 when it returned true, 1 otherwise),
// traced from its first call on. As it enters each call that may change a file (an open that may
// create or write, a write, a sync, a cut, a link, a removal or renaming, a mode change, its
// exit), `onCall` runs with the child stopped there, the call's number and its rank among those
// calls (0 first), and says what the child does. A run still going after 60 s is killed and
// reported as a failure.
TracedRun traceChangingCalls(const std::function<bool()>& work,
                             const std::function<AtCall(pid_t child, long call, int rank)>& onCall);

} // namespace test
} // namespace qv

#endif
