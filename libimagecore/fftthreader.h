#ifndef QV_FFTTHREADER_H
#define QV_FFTTHREADER_H

namespace qv {

// Process-wide thread count of the FFT transforms. Change it through qv::FFTThreadingGuard.
class FFTThreader
{
public:
    // The count the next transforms use; reads without a lock.
    static unsigned int getNumberOfThreads();
    // Passed on unvalidated; 0 makes the FFTs follow the whole-library count.
    static void setNumberOfThreads(unsigned int n);
};

} // namespace qv

#endif
