#include <libprobefit/frameteam.h>

#include <algorithm>

namespace qv {

FrameTeam& FrameTeam::instance()
{
    static FrameTeam team;
    return team;
}

bool FrameTeam::tryRun(unsigned threads, unsigned bands, const std::function<void(unsigned)>& job)
{
    std::unique_lock<std::mutex> busy(_busy, std::try_to_lock);
    if (!busy.owns_lock())
        return false;
    std::shared_ptr<Run> run = std::make_shared<Run>(job, bands);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _run = run;
        _helpers = threads - 1;
        ++_generation;
    }
    _wake.notify_all();
    _work(*run);
    std::unique_lock<std::mutex> lock(_mutex);
    _done.wait(lock, [&] { return run->finished.load() == run->bands; });
    _run.reset();
    return true;
}

FrameTeam::FrameTeam()
{
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned id = 1; id < n; ++id)
        _threads.emplace_back([this, id] { _loop(id); });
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

void FrameTeam::_work(Run& run)
{
    for (unsigned k; (k = run.next.fetch_add(1)) < run.bands;) {
        run.job(k);
        if (run.finished.fetch_add(1) + 1 == run.bands) {
            std::lock_guard<std::mutex> lock(_mutex);
            _done.notify_all();
        }
    }
}

void FrameTeam::_loop(unsigned id)
{
    unsigned seen = 0;
    for (;;) {
        std::shared_ptr<Run> run;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [&] { return _stop || _generation != seen; });
            if (_stop)
                return;
            seen = _generation;
            if (id <= _helpers)
                run = _run;
        }
        if (run)
            _work(*run);
    }
}

} // namespace qv
