#ifndef QV_TASKRUN_H
#define QV_TASKRUN_H

// What the wizard tasks share: the pixel type check of setArguments, the reporting step and
// the handler chain that turns whatever a run throws into one completion status.

#include <libbasics/baseexception.h>
#include <libmoviestore/dataiocommon.h>

#include <QString>

#include <cmath>
#include <exception>

namespace qv {
namespace taskrun {

// Completion statuses.
constexpr int statusSuccess = 1;
constexpr int statusInterrupted = 0;
constexpr int statusFailed = -1;
constexpr int statusNotNeeded = 2;

// The pixel type of the movie, QV_UNKNOWN when the header does not tell; the reader's
// exceptions (missing or malformed file) pass through.
QVImagePixelType moviePixelType(const QString& path);

// Known types other than QV_SHORT and QV_USHORT are unsupported; 0 or beyond the enumeration unknown.
bool isKnownPixelType(QVImagePixelType t);

// The text of the failure for a pixel type the tasks cannot process.
QString pixelTypeFailure(QVImagePixelType t);

// Thrown by the progress callbacks of a stopped task.
[[noreturn]] void throwInterrupt(const char* what);

// True when progress crossed a step beyond lastReporting, which it then records.
template <class Num>
bool crossedReportingStep(Num progress, Num interval, int& lastReporting)
{
    const int n = static_cast<int>(std::floor(progress / interval));
    if (n <= lastReporting)
        return false;
    lastReporting = n;
    return true;
}

struct Outcome
{
    int status = statusSuccess;
    QString message;
};

// Runs body and maps an escaping exception: interruption 0 "Computation interrupted.", the
// common family -1 with its message, std::exception -1 with what(), anything else -1.
template <class Body>
Outcome runGuarded(Body&& body)
{
    Outcome out;
    try {
        body();
    } catch (const InterruptException&) {
        out.status = statusInterrupted;
        out.message = QStringLiteral("Computation interrupted.");
    } catch (const BaseException& e) {
        out.status = statusFailed;
        out.message = e.getMessage();
    } catch (const std::exception& e) {
        out.status = statusFailed;
        out.message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        out.status = statusFailed;
        out.message = QStringLiteral("Caught unknown exception.");
    }
    return out;
}

} // namespace taskrun
} // namespace qv

#endif
