#include <libprobefit/frameteam.h>

#include <algorithm>

namespace qv {

namespace {

std::atomic<int> s_helperDelayMs {0};

// How long a helper out of bands stays awake for the next call: about the gap between the
// parts of one frame (vectoriser, then interpolation), far below the gap between frames.
constexpr std::chrono::microseconds kSpin(20);

} // namespace

FrameTeam& FrameTeam::instance()
{
    static FrameTeam team;
    return team;
}

FrameTeam::Run::Run(const std::function<void(unsigned)>& j, unsigned b, unsigned h)
    : job(j), bands(b), runs(h + 1), next(new std::atomic<unsigned>[h + 1])
{
    for (unsigned r = 0; r < runs; ++r)
        next[r] = begin(r);
}

void FrameTeam::delayHelpersForTests(std::chrono::milliseconds delay) { s_helperDelayMs = int(delay.count()); }

bool FrameTeam::tryRun(unsigned threads, unsigned bands, const std::function<void(unsigned)>& job)
{
    std::unique_lock<std::mutex> busy(_busy, std::try_to_lock);
    if (!busy.owns_lock())
        return false;
    const unsigned helpers = threads > 1 && bands > 1 ? std::min({threads, size(), bands}) - 1 : 0;
    const std::shared_ptr<Run> run = std::make_shared<Run>(job, bands, helpers);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _run = run;
    }
    // Two wake-ups per thread at work: the team is up in a few wake-up delays, not one per helper.
    _recruit(*run);
    _recruit(*run);
    _work(*run, 0);
    std::unique_lock<std::mutex> lock(_mutex);
    _done.wait(lock, [&] { return run->finished.load() == run->bands; });
    _run.reset();
    return true;
}

FrameTeam::FrameTeam()
{
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    _slots.reset(new Slot[n]);
    for (unsigned id = 1; id < n; ++id)
        _threads.emplace_back([this, id] { _loop(id); });
}

FrameTeam::~FrameTeam()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
    }
    for (unsigned k = 0; k < _threads.size(); ++k)
        _slots[k].wake.notify_one();
    for (std::thread& t : _threads)
        t.join();
}

void FrameTeam::_recruit(Run& run)
{
    unsigned woken = run.woken.load();
    do {
        if (woken + 1 >= run.runs || run.taken.load() + 2 > run.bands)
            return;
    } while (!run.woken.compare_exchange_weak(woken, woken + 1));
    Slot& slot = _slots[woken];
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_run.get() != &run)
            return;
        slot.run = _run;
        slot.posted.store(true, std::memory_order_release);
    }
    slot.wake.notify_one();
}

void FrameTeam::_work(Run& run, unsigned own)
{
    for (unsigned i = 0; i < run.runs; ++i) {
        const unsigned r = (own + i) % run.runs, end = run.begin(r + 1);
        for (unsigned k; (k = run.next[r].fetch_add(1)) < end;) {
            run.taken.fetch_add(1);
            run.job(k);
            if (run.finished.fetch_add(1) + 1 == run.bands) {
                std::lock_guard<std::mutex> lock(_mutex);
                _done.notify_all();
            }
        }
    }
}

void FrameTeam::_loop(unsigned id)
{
    Slot& slot = _slots[id - 1];
    for (;;) {
        const auto until = std::chrono::steady_clock::now() + kSpin;
        // Yielding, not pausing: on a busy machine the waiting costs others nothing.
        while (!slot.posted.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        std::shared_ptr<Run> run;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            slot.wake.wait(lock, [&] { return _stop || slot.posted.load(); });
            if (_stop)
                return;
            slot.posted.store(false);
            run = std::move(slot.run);
        }
        if (const int delay = s_helperDelayMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        _recruit(*run);
        _recruit(*run);
        _work(*run, id);
    }
}

} // namespace qv
