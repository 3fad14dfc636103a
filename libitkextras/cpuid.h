#ifndef LIBITKEXTRAS_CPUID_H
#define LIBITKEXTRAS_CPUID_H

namespace qv {

// Processor feature queries. The probe runs once per process; the answer is cached.
class CpuID
{
public:
    // True when the processor reports SSE2 (CPUID leaf 1, EDX bit 26) and the plain
    // code paths are not forced. Thread-safe.
    static bool hasSSE2();

    // Forces the plain (non-SSE2) code paths from now on, or lifts that. Objects that
    // cached hasSSE2() at construction keep their answer. The environment variable
    // QV_FORCE_PLAIN_PATHS (any non-empty value other than "0") sets it at start-up.
    static void setForcePlainPaths(bool force);
    static bool forcePlainPaths();

    // The raw processor answer, ignoring the switch above.
    static bool processorHasSSE2();
};

} // namespace qv

#endif
