#ifndef QV_PROGRESSOR_H
#define QV_PROGRESSOR_H

#include <QElapsedTimer>
#include <QObject>

namespace itk {
class ProcessObject;
}

class QTimer;

namespace qv {

// Turns the progress notions of a long computation into one monotone fraction (1.0 is
// complete) emitted as sigProgress. Each stage starts with a style setter at the current
// fraction and may reach the given maximum: direct fractions, counted steps, a timed guess
// (blind, through the owning thread's event loop) or one step per progress event of a
// watched ITK filter. reportFilterProgress runs in the filter's thread and emits from
// there; nothing is locked. A watched filter must outlive its watch. No errors are raised.
class Progressor : public QObject
{
    Q_OBJECT

public:
    enum ReportStyle
    {
        REP_UNK = 0,
        REP_BLIND = 1,
        REP_STEP = 2,
        REP_DIRECT = 3,
        REP_WATCH = 4
    };

    Progressor();
    ~Progressor() override;

    void setReportStyleToDirect(float maxProgress);
    void setReportStyleToStep(float maxProgress, int nbSteps);
    // A report every durationMs / nbSteps milliseconds (truncated), nbSteps + 1 in all.
    void setReportStyleToBlind(float maxProgress, int durationMs, int nbSteps);
    void setReportStyleToFilterWatch(itk::ProcessObject* filter, float maxProgress, int nbSteps);

    // Moves to x only within [last fraction, stage maximum]; reports in any case.
    void reportPercent(float x);
    void reportStep();
    void reportFilterProgress();
    // Prints the fraction when verbose, then emits it.
    void report();
    // Starts a new computation at 0 with a stage maximum of 0; detaches a watched filter.
    void reset();

    // Print each report to standard output: percent, " % \t-> ", elapsed ms, " ms".
    bool _verbose;

signals:
    void sigProgress(float percent);

private slots:
    void slotReportBlind();

private:
    void _startStage(ReportStyle style, float maxProgress, int nbSteps);
    void _countEvent();
    void _detach();

    ReportStyle _style;
    float _percent;
    float _count;
    float _delta;
    float _minProgress;
    float _maxProgress;
    float _nbSteps;
    itk::ProcessObject* _filter; // not owned
    unsigned long _observerId;
    QElapsedTimer _time;
    QTimer* _timer; // child of this object
    int _deltaTimer;
};

} // namespace qv

#endif
