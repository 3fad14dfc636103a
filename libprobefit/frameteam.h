#ifndef QV_LIBPROBEFIT_FRAMETEAM_H
#define QV_LIBPROBEFIT_FRAMETEAM_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

// A process-wide team of threads that share the bands of one frame: bands are handed out
// one at a time, so a thread that starts late (a busy machine) delays the frame by one band
// at most, and the caller works too. The frame is done when every band is; a thread waking
// after that finds none left. One frame at a time: a caller that finds the team busy runs
// its frame alone (the results must not depend on the thread count). Jobs must not throw.
// Threads (one fewer than the hardware's) start on first use and are joined at exit.
class FrameTeam
{
public:
    static FrameTeam& instance();

    // The caller and the team's threads.
    unsigned size() const { return unsigned(_threads.size()) + 1; }

    // Runs job(0) .. job(bands - 1) on at most `threads` threads (the caller included);
    // false, nothing run, when the team is busy.
    bool tryRun(unsigned threads, unsigned bands, const std::function<void(unsigned)>& job);

private:
    struct Run
    {
        Run(const std::function<void(unsigned)>& j, unsigned b) : job(j), bands(b) {}
        std::function<void(unsigned)> job;
        const unsigned bands;
        std::atomic<unsigned> next {0};
        std::atomic<unsigned> finished {0};
    };

    FrameTeam();
    ~FrameTeam();
    FrameTeam(const FrameTeam&) = delete;
    FrameTeam& operator=(const FrameTeam&) = delete;

    // Returns once no band is left to take.
    void _work(Run& run);
    void _loop(unsigned id);

    std::mutex _busy;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _done;
    std::vector<std::thread> _threads;
    std::shared_ptr<Run> _run;
    unsigned _helpers = 0;
    unsigned _generation = 0;
    bool _stop = false;
};

} // namespace qv

#endif
