#include <libtilemergeui/taskmosaicing.h>

#include <libtilemergeui/taskrun.h>

#include <libjournal/logger.h>
#include <libutilkit/progressreporter.h>

#include <QMutexLocker>

#include <boost/bind/bind.hpp>

namespace qv {

namespace {

Logger* taskMosaicingLogger() { return Logger::logger("mosaicing.taskmosaicing"); }

} // namespace

TaskMosaicing::TaskMosaicing(QObject* parent)
    : QObject(parent), _stopMosaicing(false), _workAmount(1.0), _progress(0.0),
      _reportingInterval(static_cast<double>(0.01f)), _lastReporting(0), _isLaunched(false)
{
}

TaskMosaicing::~TaskMosaicing()
{
    _stopMosaicing = true;
    _mutex.lock();
    _mutex.unlock();
}

bool TaskMosaicing::setArguments(MosaicingArguments args, double workAmount)
{
    _isLaunched = false;
    _progress = 0.0;
    _lastReporting = 0;
    _args = std::move(args);
    _workAmount = workAmount;
    if (taskrun::moviePixelType(_args.fileIn) == QV_UNKNOWN) {
        emit mosaicingComplete(taskrun::statusFailed, QStringLiteral("Unknown pixel type"), QString(), this);
        return false;
    }
    return true;
}

void TaskMosaicing::resetProgress()
{
    _progress = 0.0;
    _lastReporting = 0;
}

void TaskMosaicing::setReportingInterval(double interval) { _reportingInterval = interval; }

void TaskMosaicing::stopMosaicing() { _stopMosaicing = true; }

void TaskMosaicing::_report(double x)
{
    QMutexLocker lock(&_progressMutex);
    if (_stopMosaicing)
        taskrun::throwInterrupt("Interrupt mosaicing");
    const double progress = _progress + x;
    _progress = progress;
    if (taskrun::crossedReportingStep(progress, _reportingInterval, _lastReporting))
        emit mosaicingInProgress();
}

void TaskMosaicing::operator()()
{
    _isLaunched = true;
    QMutexLocker lock(&_mutex);
    _stopMosaicing = false;
    QString written;
    const taskrun::Outcome out = taskrun::runGuarded([&] {
        ProgressReporter reporter(boost::bind(&TaskMosaicing::_report, this, boost::placeholders::_1), _workAmount);
        makeMosaic(_args, reporter, *taskMosaicingLogger(), written);
    });
    if (out.status != taskrun::statusSuccess)
        written.clear();
    emit mosaicingComplete(out.status, out.message, written, this);
}

} // namespace qv

void makeMosaic(qv::MosaicingArguments args, qv::ProgressReporter& reporter, qv::Logger& logger,
                QString& mosaicImageZrvFileName)
{
    (void)args;
    (void)reporter;
    (void)logger;
    mosaicImageZrvFileName.clear();
    throw qv::BaseException(QStringLiteral("Mosaicing is not available yet."), qv::SOFTWARE,
                            QStringLiteral("MOSAICING"));
}
