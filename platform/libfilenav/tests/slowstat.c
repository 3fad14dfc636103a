/* A slow file system for tests, preloaded (LD_PRELOAD) into a test program: once qvSlowStat()
 * is called, every stat-like call on a path under its prefix costs the calling thread the given
 * time before it is answered, as each stat() does on a network share. Inert until then, unless
 * QV_SLOW_STAT_PREFIX and QV_SLOW_STAT_US (and QV_SLOW_STAT_SPIN=1) set it from the start, for
 * a program tried by hand. Paths are compared as the caller spells them.
 *
 * Spun, the time is the calling thread's processor time, so that it counts in a thread's
 * processor time whatever the load of the machine; slept, it is time without work. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

static char s_prefix[4096];
static size_t s_prefixLength;
/* Written once the prefix is in place (release), read before it (acquire). */
static atomic_long s_delayUs;
static atomic_int s_spin;
static atomic_long s_calls;

void qvSlowStat(const char* prefix, long microseconds, int spin)
{
    atomic_store(&s_delayUs, 0);
    strncpy(s_prefix, prefix, sizeof s_prefix - 1);
    s_prefixLength = strlen(s_prefix);
    atomic_store(&s_spin, spin);
    atomic_store(&s_delayUs, microseconds);
}

__attribute__((constructor)) static void fromEnvironment(void)
{
    const char* prefix = getenv("QV_SLOW_STAT_PREFIX");
    const char* us = getenv("QV_SLOW_STAT_US");
    const char* spin = getenv("QV_SLOW_STAT_SPIN");
    if (prefix && *prefix && us)
        qvSlowStat(prefix, atol(us), spin && strcmp(spin, "1") == 0);
}

/* The slowed calls answered so far. */
long qvSlowStatCalls(void) { return atomic_load(&s_calls); }

static long nanoseconds(clockid_t clock)
{
    struct timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

static void slowDown(const char* path)
{
    const long us = atomic_load(&s_delayUs);
    if (us <= 0 || !path || strncmp(path, s_prefix, s_prefixLength) != 0)
        return;
    atomic_fetch_add(&s_calls, 1);
    if (atomic_load(&s_spin)) {
        const long end = nanoseconds(CLOCK_THREAD_CPUTIME_ID) + us * 1000L;
        while (nanoseconds(CLOCK_THREAD_CPUTIME_ID) < end) {
        }
    } else {
        const struct timespec t = {us / 1000000L, (us % 1000000L) * 1000L};
        nanosleep(&t, NULL);
    }
}

#define NEXT(name) ((name##_fn)dlsym(RTLD_NEXT, #name))

typedef int (*stat_fn)(const char*, struct stat*);
typedef int (*stat64_fn)(const char*, struct stat64*);
typedef int (*lstat_fn)(const char*, struct stat*);
typedef int (*lstat64_fn)(const char*, struct stat64*);
typedef int (*fstatat_fn)(int, const char*, struct stat*, int);
typedef int (*fstatat64_fn)(int, const char*, struct stat64*, int);
typedef int (*statx_fn)(int, const char*, int, unsigned int, struct statx*);

int stat(const char* path, struct stat* buf)
{
    slowDown(path);
    return NEXT(stat)(path, buf);
}

int stat64(const char* path, struct stat64* buf)
{
    slowDown(path);
    return NEXT(stat64)(path, buf);
}

int lstat(const char* path, struct stat* buf)
{
    slowDown(path);
    return NEXT(lstat)(path, buf);
}

int lstat64(const char* path, struct stat64* buf)
{
    slowDown(path);
    return NEXT(lstat64)(path, buf);
}

int fstatat(int dir, const char* path, struct stat* buf, int flags)
{
    slowDown(path);
    return NEXT(fstatat)(dir, path, buf, flags);
}

int fstatat64(int dir, const char* path, struct stat64* buf, int flags)
{
    slowDown(path);
    return NEXT(fstatat64)(dir, path, buf, flags);
}

int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* buf)
{
    slowDown(path);
    return NEXT(statx)(dir, path, flags, mask, buf);
}
