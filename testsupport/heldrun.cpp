/*
 * Forks a child that runs the work, reports the outcome as one byte on the ready pipe, then blocks
 * on the hold pipe until the parent kills it. holding() reads that byte and kill() reaps the
 * child. The ready pipe is read once, so a second holding() returns false.
 */
#include "heldrun.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace test {

namespace {

// The child's ends of the pipes, for holdHere().
int s_childReady = -1;
int s_childHold = -1;

// Does not return: the child leaves through _exit, which skips exit handlers and stdio buffers
// copied from the parent.
void tellAndHold(bool done)
{
    const char said = done ? 'y' : 'n';
    if (::write(s_childReady, &said, 1) == 1 && done) {
        char none;
        // No byte is ever sent here; the read returns at end of file, once no write end is left
        // open.
        while (::read(s_childHold, &none, 1) < 0 && errno == EINTR) {}
    }
    ::_exit(3);
}

} // namespace

void HeldRun::holdHere()
{
    // Still -1 in the parent, so there the call does nothing.
    if (s_childReady >= 0)
        tellAndHold(true);
}

HeldRun::HeldRun(const std::function<bool()>& work, const std::function<bool()>& before)
{
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    _pid = ::fork();
    if (_pid == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        s_childReady = ready[1];
        s_childHold = hold[0];
        if (before && !before())
            ::_exit(4);
        tellAndHold(work());
    }
    ::close(ready[1]);
    ::close(hold[0]);
    if (_pid < 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        return;
    }
    _ready = ready[0];
    _hold = hold[1];
}

HeldRun::~HeldRun() { kill(); }

bool HeldRun::holding()
{
    if (_ready < 0)
        return false;
    pollfd p {_ready, POLLIN, 0};
    char said = 0;
    int polled;
    while ((polled = ::poll(&p, 1, 30000)) < 0 && errno == EINTR) {}
    // A child that ended without a word closes the pipe: poll returns 1, read returns 0, and told
    // is false.
    const bool told = polled == 1 && ::read(_ready, &said, 1) == 1;
    ::close(_ready);
    _ready = -1;
    return told && said == 'y';
}

int HeldRun::kill()
{
    if (_ready >= 0)
        ::close(_ready);
    _ready = -1;
    if (_pid <= 0)
        return -1;
    ::kill(_pid, SIGKILL);
    int ended = -1;
    for (int waited = 0; waited < 3000; ++waited) {
        int status = 0;
        const pid_t done = ::waitpid(_pid, &status, WNOHANG);
        if (done == _pid) {
            // An end by SIGKILL (9) gives 137.
            ended = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        const struct timespec pause = {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    _pid = -1;
    if (_hold >= 0)
        ::close(_hold);
    _hold = -1;
    return ended;
}

} // namespace test
} // namespace qv
