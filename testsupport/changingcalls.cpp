#include "changingcalls.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qv {
namespace test {

namespace {

bool changesFiles(const __ptrace_syscall_info& info)
{
    const auto& call = info.entry;
    switch (call.nr) {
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

} // namespace

TracedRun traceChangingCalls(const std::function<bool()>& work,
                             const std::function<AtCall(pid_t child, long call, int rank)>& onCall)
{
    TracedRun t;
    const pid_t pid = ::fork();
    if (pid == 0) {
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
        if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) {
            timedOut = true;
            ::kill(pid, SIGKILL);
        }
    });
    bool started = false;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) {
            t.failure = QStringLiteral("waitpid failed");
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (WIFEXITED(status))
                t.code = WEXITSTATUS(status);
            if (!started)
                t.failure = QStringLiteral("the child could not be traced (exit %1)").arg(t.code);
            break;
        }
        int deliver = 0;
        const int stop = WSTOPSIG(status);
        if (!started && stop == SIGSTOP) {
            started = true;
            if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0) {
                t.failure = QStringLiteral("ptrace is not allowed here");
                ::kill(pid, SIGKILL);
                continue;
            }
        } else if (stop == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info {};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof(info)), &info) > 0 &&
                info.op == PTRACE_SYSCALL_INFO_ENTRY && changesFiles(info)) {
                const int rank = t.changes++;
                if (onCall && onCall(pid, long(info.entry.nr), rank) == AtCall::Kill) {
                    t.killed = true;
                    ::kill(pid, SIGKILL);
                    continue;
                }
            }
        } else if (stop != SIGTRAP) {
            deliver = stop;
        }
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
    if (timedOut)
        t.failure = QStringLiteral("the run had not ended after 60 s");
    return t;
}

} // namespace test
} // namespace qv
