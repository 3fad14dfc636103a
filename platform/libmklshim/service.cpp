/*
 * Keeps two process-wide atomic thread counts, a whole-library one and an FFT one that defers to
 * it while 0, and reports the FFTW version.
 */
#include <libmklshim/mkl_service.h>

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// hardware_concurrency() may return 0 when the number is not known.
int hardwareThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

std::atomic<int>& libraryThreads()
{
    static std::atomic<int> n(hardwareThreads());
    return n;
}

// 0: follow the whole-library count.
std::atomic<int> fftThreads(0);

} // namespace

extern "C" {

int MKL_Get_Max_Threads(void) { return libraryThreads().load(); }

void MKL_Set_Num_Threads(int n)
{
    if (n >= 1)
        libraryThreads().store(n);
}

int MKL_Domain_Get_Max_Threads(int domain)
{
    if (domain == MKL_DOMAIN_FFT) {
        // Read once, so that a concurrent change to 0 cannot slip between the test and the return.
        const int n = fftThreads.load();
        if (n > 0)
            return n;
    }
    return libraryThreads().load();
}

int MKL_Domain_Set_Num_Threads(int n, int domain)
{
    if (domain != MKL_DOMAIN_FFT || n < 0)
        return 0;
    fftThreads.store(n);
    return 1;
}

void MKL_Get_Version_String(char* buffer, int len)
{
    if (!buffer || len < 1)
        return;
    std::snprintf(buffer, static_cast<std::size_t>(len), "qv FFT layer 1.0 on %s", fftw_version);
}

} // extern "C"
