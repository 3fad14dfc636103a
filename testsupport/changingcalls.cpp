/*
 * Forks a child that runs the work under ptrace and follows it in a waitpid() loop. A system call
 * stop becomes a TracedCall that is checked with changesFiles() for the count and handed to
 * onCall, whose answer lets the child go on or kills it. traceChangingCalls() is built on this and
 * numbers the calls that count. A watchdog thread kills a child that runs too long, so that the
 * loop still sees an end. For marks, isMarkForTracer() reads the path argument out of the stopped
 * child's memory with textAt().
 */
#include "changingcalls.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qv {
namespace test {

namespace {

// The mark's path, which nothing else looks at.
const char* const kMark = "/qv-test: the work is done";

} // namespace

bool changesFiles(const TracedCall& call)
{
    // Counted on entry alone, so a call met again as it returns is not counted twice.
    if (call.leaving)
        return false;
    switch (call.number) {
    // O_RDONLY is 0 and sets no bit here. O_TMPFILE contains the O_DIRECTORY bits; they are masked
    // out, or opening a directory to read it would count.
    case SYS_open: return (call.args[1] & (O_CREAT | O_WRONLY | O_RDWR | O_TRUNC | (O_TMPFILE & ~O_DIRECTORY))) != 0;
    case SYS_openat: return (call.args[2] & (O_CREAT | O_WRONLY | O_RDWR | O_TRUNC | (O_TMPFILE & ~O_DIRECTORY))) != 0;
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2: return call.args[0] > STDERR_FILENO;
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_sync_file_range:
    case SYS_fallocate:
    case SYS_fchmod:
    case SYS_ftruncate:
    case SYS_truncate:
    case SYS_link:
    case SYS_linkat:
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_mkdir:
    case SYS_mkdirat:
    case SYS_exit_group: return true;
    default: return false;
    }
}

TracedRun traceCalls(const std::function<bool()>& work, const std::function<AtCall(const TracedCall&)>& onCall,
                     const TraceSetup& setup)
{
    TracedRun t;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (setup.before && !setup.before())
            ::_exit(125);
        // The stop gives the parent a moment to set its options before the work makes a call.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || ::raise(SIGSTOP) != 0)
            ::_exit(126);
        ::_exit(work() ? 0 : 1);
    }
    if (pid < 0) {
        t.failure = QStringLiteral("cannot start the child");
        return t;
    }
    // The watchdog ends a run that hangs, which ends the waits below.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool timedOut = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(setup.seconds), [&] { return finished; })) {
            timedOut = true;
            ::kill(pid, SIGKILL);
        }
    });
    // A traced child's threads are each waited for, and reaped, by their tracer (__WALL).
    const pid_t waited = setup.threads ? -1 : pid;
    const int waitFlags = setup.threads ? __WALL : 0;
    // TRACESYSGOOD adds 0x80 to the signal of a system call stop, which tells it from a real
    // SIGTRAP; EXITKILL takes the child down if the tracer ends.
    long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC;
    if (setup.threads)
        options |= PTRACE_O_TRACECLONE;
    // The call each thread is in, for its exit.
    std::map<pid_t, TracedCall> entered;
    bool started = false;
    for (;;) {
        int status = 0;
        const pid_t tid = ::waitpid(waited, &status, waitFlags);
        if (tid < 0 || (!setup.threads && tid != pid)) {
            t.failure = QStringLiteral("waitpid failed");
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, waitFlags);
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            // Another of its threads, or another child of this process.
            if (tid != pid)
                continue;
            if (WIFEXITED(status))
                t.code = WEXITSTATUS(status);
            if (!started)
                t.failure = QStringLiteral("the child could not be traced (exit %1)").arg(t.code);
            break;
        }
        int deliver = 0;
        const int stop = WSTOPSIG(status);
        if (!started && tid == pid && stop == SIGSTOP) {
            started = true;
            if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) != 0) {
                t.failure = QStringLiteral("ptrace is not allowed here");
                ::kill(pid, SIGKILL);
                continue;
            }
        } else if (stop == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info {};
            // The kernel says whether this is an entry or an exit, so the loop need not keep count
            // per thread.
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void*>(sizeof(info)), &info) > 0) {
                bool met = false;
                TracedCall call;
                if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                    call.thread = tid;
                    call.number = long(info.entry.nr);
                    for (int k = 0; k < 6; ++k)
                        call.args[k] = info.entry.args[k];
                    entered[tid] = call;
                    met = true;
                    if (changesFiles(call))
                        ++t.changes;
                } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && setup.leaving && entered.count(tid)) {
                    // The exit stop gives only the result, so number and arguments come from the
                    // entry.
                    call = entered[tid];
                    call.leaving = true;
                    call.returned = info.exit.rval;
                    met = true;
                }
                if (met && onCall && onCall(call) == AtCall::Kill) {
                    t.killed = true;
                    ::kill(pid, SIGKILL);
                    continue;
                }
            }
        } else if (setup.threads && stop == SIGSTOP) {
            // A new thread's first stop, or the child's own: not passed on.
        } else if (stop != SIGTRAP) {
            // Other signals are passed on, as they would reach an untraced child; a plain SIGTRAP,
            // which ptrace's exec and clone events show, is dropped.
            deliver = stop;
        }
        ::ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    {
        // Set under the lock, so the watchdog either sees it before it waits or is woken by the
        // notice.
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
    // timedOut is read after the join, so it needs no lock, and its text replaces a failure noted
    // in the loop.
    if (timedOut)
        t.failure = QStringLiteral("the run had not ended after %1 s").arg(setup.seconds);
    return t;
}

TracedRun traceChangingCalls(const std::function<bool()>& work,
                             const std::function<AtCall(pid_t child, long call, int rank)>& onCall)
{
    // A mkdir, an open for reading and a write to a file get rank 0, none and 1. A run without
    // onCall gives in changes how many ranks there are.
    int rank = 0;
    return traceCalls(work, [&](const TracedCall& call) {
        if (!changesFiles(call))
            return AtCall::Go;
        const int at = rank++;
        return onCall ? onCall(call.thread, call.number, at) : AtCall::Go;
    });
}

QByteArray textAt(pid_t thread, std::uint64_t address)
{
    // One byte more than is read, so the text always ends in a zero.
    char buffer[4097] = {};
    const QByteArray mem = "/proc/" + QByteArray::number(thread) + "/mem";
    const int fd = ::open(mem.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    const ssize_t n = ::pread(fd, buffer, sizeof(buffer) - 1, off_t(address));
    ::close(fd);
    return n > 0 ? QByteArray(buffer) : QByteArray();
}

void markForTracer() { ::access(kMark, F_OK); }

bool isMarkForTracer(const TracedCall& call)
{
    if (call.leaving)
        return false;
    // The C library may make access() as any of these three calls; the path is the first argument
    // of access and the second of the other two.
    if (call.number == SYS_access)
        return textAt(call.thread, call.args[0]) == kMark;
    if (call.number == SYS_faccessat || call.number == SYS_faccessat2)
        return textAt(call.thread, call.args[1]) == kMark;
    return false;
}

} // namespace test
} // namespace qv
