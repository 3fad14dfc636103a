#include <libutilkit/progressreporter.h>

#include <algorithm>

namespace qv {

ProgressReporter::ProgressReporter() : _total(1.0), _current(0.0) {}

ProgressReporter::ProgressReporter(const Callback& func, double total) : _func(func), _total(total), _current(0.0) {}

ProgressReporter::ProgressReporter(const ProgressReporter& other)
    : _func(other._func), _total(other._total), _current(other._current)
{
    if (&other != this)
        other._func.clear();
}

ProgressReporter& ProgressReporter::operator=(const ProgressReporter& other)
{
    if (&other != this) {
        _reportRest();
        _func = other._func;
        _total = other._total;
        _current = other._current;
        other._func.clear();
    }
    return *this;
}

ProgressReporter::~ProgressReporter() { _reportRest(); }

void ProgressReporter::_reportRest() noexcept
{
    if (!_func.empty() && _current < 1.0) {
        try {
            _func((1.0 - _current) * _total);
        } catch (...) {}
    }
    _func.clear();
}

void ProgressReporter::increment(double step)
{
    if (_func.empty())
        return;
    const double next = std::min(_current + step, 1.0);
    _func((next - _current) * _total);
    _current = next;
}

ProgressReporter ProgressReporter::subtask(double share)
{
    const double next = std::min(_current + share, 1.0);
    const double reserved = next - _current;
    _current = next;
    ProgressReporter child;
    child._func = _func;
    child._total = reserved * _total;
    child._current = 0.0;
    return child;
}

} // namespace qv
