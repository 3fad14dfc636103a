#ifndef QV_BANDTHREADS_H
#define QV_BANDTHREADS_H

#include <libbasics/baseexception.h>
#include <libjournal/logger.h>

#include <QThread>

#include <exception>
#include <memory>
#include <vector>

namespace qv {

// Worker of one band of block rows of a block-matching filter; specialised beside each filter.
template <class TFilter>
class MatchingThread;

// Runs a band's work and returns what it threw (null when nothing), after logging it at error
// level on the logger with the code word: "Caught BaseException in <thread>: message", or
// "Caught std::exception in <thread>: what()".
template <class TWork>
std::exception_ptr captureFailure(TWork&& work, const Logger* logger, const char* code, const char* thread)
{
    const QString prefix = QStringLiteral("Caught %1 in ") + QString::fromLatin1(thread) + QStringLiteral(": %2");
    std::exception_ptr failure;
    try {
        work();
    } catch (const BaseException& e) {
        failure = std::current_exception();
        logger->log(LogLevel::getError(), IMPROCESS, QString::fromLatin1(code),
                    prefix.arg(QStringLiteral("BaseException"), e.getMessage()), QV_LOCATION);
    } catch (const std::exception& e) {
        failure = std::current_exception();
        logger->log(LogLevel::getError(), IMPROCESS, QString::fromLatin1(code),
                    prefix.arg(QStringLiteral("std::exception"), QString::fromLocal8Bit(e.what())), QV_LOCATION);
    } catch (...) {
        failure = std::current_exception();
        logger->log(LogLevel::getError(), IMPROCESS, QString::fromLatin1(code),
                    prefix.arg(QStringLiteral("unknown exception"), QString()), QV_LOCATION);
    }
    return failure;
}

// Runs the bands of a block matching: every band but the last is started on its own thread
// (priority of the caller), the last runs on the calling thread, and all are waited for in
// band order. A band's run() never throws: it keeps its failure, readable through failure().
// Once every band has finished, the first failure in band order is rethrown.
template <class TBand>
void runBands(const std::vector<std::shared_ptr<TBand>>& bands)
{
    if (bands.empty())
        return;
    for (std::size_t k = 0; k + 1 < bands.size(); ++k)
        bands[k]->start(QThread::InheritPriority);
    bands.back()->run();
    for (const auto& band : bands)
        band->wait();
    for (const auto& band : bands)
        if (band->failure())
            std::rethrow_exception(band->failure());
}

} // namespace qv

#endif
