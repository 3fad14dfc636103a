#ifndef QV_TEST_OTHERUSER_H
#define QV_TEST_OTHERUSER_H

#include <csignal>
#include <ctime>
#include <functional>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace test {

// How `work` went as another user.
enum class OtherUserRun
{
    Succeeded,
    Failed,
    Refused // no process may become that user here (not root, or the user is not mapped): skip
};

// Runs `work` in a child process that is another person on this machine: uid and gid `uid`,
// no supplementary groups, none of root's capabilities. Paths the test's private folders
// hide from that user are reached through descriptors opened before (openat). Waits at most
// 30 s; a child still running then is killed and counts as failed.
inline OtherUserRun runAsOtherUser(const std::function<bool()>& work, uid_t uid = 1000)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return OtherUserRun::Failed;
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0 ||
            ::geteuid() != uid)
            ::_exit(2);
        ::_exit(work() ? 0 : 1);
    }
    for (int waited = 0; waited < 3000; ++waited) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (!WIFEXITED(status))
                return OtherUserRun::Failed;
            return WEXITSTATUS(status) == 0   ? OtherUserRun::Succeeded
                   : WEXITSTATUS(status) == 2 ? OtherUserRun::Refused
                                              : OtherUserRun::Failed;
        }
        const struct timespec pause = {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return OtherUserRun::Failed;
}

} // namespace test
} // namespace qv

#endif
