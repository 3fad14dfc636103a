#include "cpuid.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qv {

namespace {

// 0 = not yet probed, 1 = SSE2 present, -1 = absent or not determinable.
std::atomic<int> s_sse2Cache {0};

bool envForcesPlain()
{
    const char* value = std::getenv("QV_FORCE_PLAIN_PATHS");
    return value && *value && std::strcmp(value, "0") != 0;
}

std::atomic<bool>& forcePlainFlag()
{
    static std::atomic<bool> flag {envForcesPlain()};
    return flag;
}

int probeSSE2()
{
#if defined(__x86_64__) || defined(__i386__)
    // __get_cpuid_max checks that CPUID exists (the ID flag toggles) and returns the
    // highest standard leaf.
    if (__get_cpuid_max(0, nullptr) < 1)
        return -1;
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return -1;
    return (edx & (1u << 26)) ? 1 : -1;
#else
    return -1;
#endif
}

} // namespace

bool CpuID::processorHasSSE2()
{
    int cached = s_sse2Cache.load(std::memory_order_relaxed);
    if (cached == 0) {
        // A race repeats the probe and stores the same answer.
        cached = probeSSE2();
        s_sse2Cache.store(cached, std::memory_order_relaxed);
    }
    return cached > 0;
}

bool CpuID::hasSSE2() { return processorHasSSE2() && !forcePlainPaths(); }

void CpuID::setForcePlainPaths(bool force) { forcePlainFlag().store(force); }

bool CpuID::forcePlainPaths() { return forcePlainFlag().load(); }

} // namespace qv
