#include <libprobefit/frameteam.h>

#include <algorithm>

namespace qv {

namespace {

std::atomic<int> s_helperDelayMs {0};

} // namespace

FrameTeam& FrameTeam::instance()
{
    static FrameTeam team;
    return team;
}

FrameTeam::Run::Run(const std::function<void(unsigned)>& j, unsigned b, unsigned h)
    : job(j), bands(b), runs(h + 1), next(new std::atomic<unsigned>[h + 1]), helpers(h)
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
        _calls = 0;
    }
    // Two wake-ups per thread at work: the team is up in a few wake-up delays, not one per helper.
    _recruit(*run);
    _recruit(*run);
    _work(*run, 0);
    std::unique_lock<std::mutex> lock(_mutex);
    _done.wait(lock, [&] { return run->finished.load() == run->bands; });
    _run.reset();
    _calls = 0;
    return true;
}

FrameTeam::FrameTeam()
{
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned id = 1; id < n; ++id)
        _threads.emplace_back([this] { _loop(); });
}

FrameTeam::~FrameTeam()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    for (std::thread& t : _threads)
        t.join();
}

void FrameTeam::_recruit(Run& run)
{
    unsigned left = run.helpers.load();
    do {
        if (left == 0 || run.taken.load() + 2 > run.bands)
            return;
    } while (!run.helpers.compare_exchange_weak(left, left - 1));
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_run.get() != &run)
            return;
        ++_calls;
    }
    _wake.notify_one();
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

void FrameTeam::_loop()
{
    for (;;) {
        std::shared_ptr<Run> run;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [&] { return _stop || _calls > 0; });
            if (_stop)
                return;
            --_calls;
            run = _run;
        }
        if (const int delay = s_helperDelayMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const unsigned own = run->arrived.fetch_add(1) % run->runs;
        _recruit(*run);
        _recruit(*run);
        _work(*run, own);
    }
}

} // namespace qv
