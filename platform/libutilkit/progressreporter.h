#ifndef QV_PROGRESSREPORTER_H
#define QV_PROGRESSREPORTER_H

#include <boost/function.hpp>

namespace qv {

// Reports progress of a range 0..1 worth `total` callback units. Sub-reporters take
// a share of the range; a copy takes over the callback (the source falls silent);
// destruction reports the unreported rest. The callback may throw to cancel.
class ProgressReporter
{
public:
    using Callback = boost::function<void(double)>;

    ProgressReporter();
    ProgressReporter(const Callback& func, double total);
    ProgressReporter(const ProgressReporter& other);
    // Takes over other's duty of reporting, like the copy; its own rest is reported first.
    ProgressReporter& operator=(const ProgressReporter& other);
    ~ProgressReporter();

    void increment(double step);
    ProgressReporter subtask(double share);

    double total() const { return _total; }
    double current() const { return _current; }
    bool isActive() const { return !_func.empty(); }

private:
    void _reportRest() noexcept;

    mutable Callback _func;
    double _total;
    double _current;
};

} // namespace qv

#endif
