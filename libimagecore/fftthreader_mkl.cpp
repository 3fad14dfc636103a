/*
 * Reads and sets MKL's thread count for the FFT domain alone, leaving its other domains untouched,
 * and can log the library version at start-up.
 */
#include <libimagecore/fftthreader.h>

#include <libjournal/logger.h>
#include <libmklshim/mkl_service.h>

#include <mutex>

namespace qv {

namespace {

// Never destroyed: guards released during exit may still set counts.
std::mutex& threaderMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// The lambda runs during static initialization. The constant exists to trigger it, and the version
// is logged only when debug output is enabled.
const bool versionQueried = [] {
    char version[160];
    MKL_Get_Version_String(version, sizeof version);
    Logger* logger = Logger::logger("processing.fftthreader");
    if (logger->isDebugEnabled())
        QV_LOG_DEBUG(logger, SOFTWARE, QString::fromLatin1("FFTVERSION"),
                     QString::fromLatin1("FFT library: %1").arg(QString::fromLatin1(version)));
    return true;
}();

} // namespace

unsigned int FFTThreader::getNumberOfThreads()
{
    return static_cast<unsigned int>(MKL_Domain_Get_Max_Threads(MKL_DOMAIN_FFT));
}

void FFTThreader::setNumberOfThreads(unsigned int n)
{
    std::lock_guard<std::mutex> lock(threaderMutex());
    (void)MKL_Domain_Set_Num_Threads(static_cast<int>(n), MKL_DOMAIN_FFT);
}

} // namespace qv
