/*
 * Keeps one progress fraction and emits it with each report. A style setter opens a stage at the
 * current fraction; counted stages then compute the fraction as stage start plus count times
 * delta, whether reportStep, the timer or ITK progress events drive the count. All these paths end
 * in report.
 */
#include <libimagecore/progressor.h>

#include <itkCommand.h>
#include <itkProcessObject.h>

#include <QTimer>

#include <iostream>

namespace qv {

Progressor::Progressor()
    : _verbose(false), _style(REP_UNK), _percent(0), _count(0), _delta(0), _minProgress(0), _maxProgress(1.0f),
      _nbSteps(0), _filter(nullptr), _observerId(0), _timer(new QTimer(this)), _deltaTimer(0)
{
    _time.start();
    connect(_timer, &QTimer::timeout, this, &Progressor::slotReportBlind);
}

Progressor::~Progressor() { _detach(); }

// ITK's first observer tag is 0, so the filter pointer alone tells whether a watch is on.
void Progressor::_detach()
{
    if (_filter)
        _filter->RemoveObserver(_observerId);
}

void Progressor::_startStage(ReportStyle style, float maxProgress, int nbSteps)
{
    _style = style;
    _minProgress = _percent;
    _maxProgress = maxProgress;
    _nbSteps = static_cast<float>(nbSteps);
    _count = 0;
    // A stage without steps never moves (and never divides by zero).
    _delta = nbSteps > 0 ? (maxProgress - _minProgress) / _nbSteps : 0.0f;
}

void Progressor::setReportStyleToDirect(float maxProgress)
{
    _style = REP_DIRECT;
    _minProgress = _percent;
    _maxProgress = maxProgress;
}

void Progressor::setReportStyleToStep(float maxProgress, int nbSteps) { _startStage(REP_STEP, maxProgress, nbSteps); }

void Progressor::setReportStyleToBlind(float maxProgress, int durationMs, int nbSteps)
{
    _startStage(REP_BLIND, maxProgress, nbSteps);
    // 1000 ms in 4 steps gives a report every 250 ms; without steps the whole duration is one
    // interval.
    _deltaTimer = nbSteps > 0 ? static_cast<int>(static_cast<float>(durationMs) / _nbSteps) : durationMs;
    _timer->setSingleShot(true);
    _timer->start(_deltaTimer);
}

void Progressor::setReportStyleToFilterWatch(itk::ProcessObject* filter, float maxProgress, int nbSteps)
{
    _startStage(REP_WATCH, maxProgress, nbSteps);
    _detach();
    _filter = filter;
    if (!_filter)
        return;
    // The command holds a plain pointer to this object, so the destructor has to detach it.
    auto command = itk::SimpleMemberCommand<Progressor>::New();
    command->SetCallbackFunction(this, &Progressor::reportFilterProgress);
    _observerId = _filter->AddObserver(itk::ProgressEvent(), command);
}

void Progressor::reportPercent(float x)
{
    // At 0.4 with a maximum of 0.6, both 0.3 and 0.7 leave the fraction at 0.4; so does NaN, which
    // fails the comparisons.
    if (_percent <= x && x <= _maxProgress)
        _percent = x;
    report();
}

void Progressor::reportStep()
{
    // Counts before computing, so the first step already moves: from 0 to 0.5 in 5 steps the
    // reports run 0.1, 0.2 up to 0.5.
    if (_count < _nbSteps) {
        _count += 1;
        _percent = _minProgress + _count * _delta;
    }
    report();
}

// The first event of a stage reports its start, the (nbSteps + 1)-th its maximum.
void Progressor::_countEvent()
{
    if (_count <= _nbSteps) {
        _percent = _minProgress + _count * _delta;
        _count += 1;
    }
}

void Progressor::reportFilterProgress()
{
    _countEvent();
    report();
}

void Progressor::slotReportBlind()
{
    // A timer left over from a blind stage stops here once the style has changed or the steps are
    // used up, as it is not restarted.
    if (!(_count <= _nbSteps && _style == REP_BLIND))
        return;
    _countEvent();
    report();
    _timer->start(_deltaTimer);
}

void Progressor::report()
{
    if (_verbose)
        std::cout << static_cast<double>(_percent) * 100 << " % \t-> " << _time.elapsed() << " ms" << std::endl;
    emit sigProgress(_percent);
}

void Progressor::reset()
{
    _time.start();
    _percent = 0;
    _count = 0;
    _delta = 0;
    _minProgress = 0;
    _maxProgress = 0;
    _nbSteps = 0;
    // Removal needs the pointer, so it comes before the clearing, which keeps the destructor from
    // removing the observer again.
    _detach();
    _filter = nullptr;
}

} // namespace qv
