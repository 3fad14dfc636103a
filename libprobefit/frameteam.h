#ifndef QV_LIBPROBEFIT_FRAMETEAM_H
#define QV_LIBPROBEFIT_FRAMETEAM_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

// A process-wide team of threads that share the bands of one frame. The caller works from the
// start; helpers are woken two at a time by the caller and by every helper that starts work, and
// only while at least two bands are left untaken, so a frame wakes no more helpers than its
// bands keep busy, and none when the caller is through first. The bands are cut into one run of
// neighbouring bands per thread the frame may use, handed out one at a time: a thread that has
// emptied its run takes bands from the others', so a helper that is late or descheduled holds
// the frame by one band at most, and if none comes the caller runs every band itself. Run k
// always goes first to helper k (the caller's is run 0), so from frame to frame a thread works
// on the same part of the data, which stays in its cache. A helper that has run out of bands
// waits a few tens of microseconds without sleeping before it blocks, so the next part of the
// same frame finds it awake. The frame is done when every band is; a helper waking after that
// finds none left. One frame at a time: a caller that finds the team busy runs its frame alone
// (the results must not depend on the thread count). Jobs must not throw. Threads (one fewer
// than the hardware's) start on first use and are joined at exit.
class FrameTeam
{
public:
    static FrameTeam& instance();

    // The caller and the team's threads.
    unsigned size() const { return unsigned(_threads.size()) + 1; }

    // Runs job(0) .. job(bands - 1) on at most `threads` threads (the caller included);
    // false, nothing run, when the team is busy.
    bool tryRun(unsigned threads, unsigned bands, const std::function<void(unsigned)>& job);

    // Tests only: every helper sleeps this long once woken, before it takes a band.
    static void delayHelpersForTests(std::chrono::milliseconds delay);

private:
    struct Run
    {
        Run(const std::function<void(unsigned)>& j, unsigned b, unsigned helpers);
        // First band of run r of the bands (r == runs: the end).
        unsigned begin(unsigned r) const { return unsigned(std::uint64_t(bands) * r / runs); }

        const std::function<void(unsigned)>& job; // the caller's, alive until every band is done
        const unsigned bands;
        const unsigned runs;                           // one per thread the frame may use
        std::unique_ptr<std::atomic<unsigned>[]> next; // per run, its next band
        std::atomic<unsigned> taken {0};
        std::atomic<unsigned> finished {0};
        std::atomic<unsigned> woken {0}; // helpers woken so far; helper k takes run k
    };
    // One per helper thread: the run it is called to, posted under _mutex.
    struct Slot
    {
        std::condition_variable wake;
        std::shared_ptr<Run> run;
        std::atomic<bool> posted {false};
    };

    FrameTeam();
    ~FrameTeam();
    FrameTeam(const FrameTeam&) = delete;
    FrameTeam& operator=(const FrameTeam&) = delete;

    // Wakes one more helper for the run when two bands or more are left untaken.
    void _recruit(Run& run);
    // From the thread's own run of bands on; returns once no band is left to take.
    void _work(Run& run, unsigned own);
    void _loop(unsigned id);

    std::mutex _busy;
    std::mutex _mutex;
    std::condition_variable _done;
    std::unique_ptr<Slot[]> _slots; // index k - 1 for helper k
    std::vector<std::thread> _threads;
    std::shared_ptr<Run> _run;
    bool _stop = false;
};

} // namespace qv

#endif
