/* A slow file system for tests, preloaded (LD_PRELOAD) into a test program: once qvSlowStat()
 * is called, every stat-like call on a path under its prefix costs the calling thread the given
 * time before it is answered, as each stat() does on a network share. Held (qvHoldStat), such a
 * call does not return until it is let go, as on a share whose server no longer answers. Inert
 * until then, unless QV_SLOW_STAT_PREFIX with QV_SLOW_STAT_US (and QV_SLOW_STAT_SPIN=1) or
 * QV_SLOW_STAT_HOLD (the calls that pass first) set it from the start, for a program run by a
 * test or by hand. Paths are compared as the caller spells them.
 *
 * Spun, the time is the calling thread's processor time, so that it counts in a thread's
 * processor time whatever the load of the machine; slept, it is time without work. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static char s_prefix[4096];
static size_t s_prefixLength;
/* Set once the prefix is in place (release), read before it (acquire). */
static atomic_int s_armed;
static atomic_long s_delayUs;
static atomic_int s_spin;
static atomic_long s_calls;
/* Calls are held while s_holding is set, but for the next s_passing ones (under the mutex);
 * s_held counts those waiting now. */
static pthread_mutex_t s_holdMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t s_letGo = PTHREAD_COND_INITIALIZER;
static atomic_int s_holding;
static long s_passing;
static atomic_long s_held;
/* A file made when a call is first held, for another process to see: QV_SLOW_STAT_HELD_MARK. */
static const char* s_heldMark;

void qvSlowStat(const char* prefix, long microseconds, int spin)
{
    atomic_store(&s_armed, 0);
    strncpy(s_prefix, prefix, sizeof s_prefix - 1);
    s_prefixLength = strlen(s_prefix);
    atomic_store(&s_spin, spin);
    atomic_store(&s_delayUs, microseconds);
    atomic_store(&s_armed, 1);
}

/* From now on calls under the prefix wait until qvLetStatGo(), but for the next `passing` ones. */
void qvHoldStat(long passing)
{
    pthread_mutex_lock(&s_holdMutex);
    s_passing = passing;
    atomic_store(&s_holding, 1);
    pthread_mutex_unlock(&s_holdMutex);
}

/* The calls held go on, and no more are held. */
void qvLetStatGo(void)
{
    pthread_mutex_lock(&s_holdMutex);
    atomic_store(&s_holding, 0);
    pthread_cond_broadcast(&s_letGo);
    pthread_mutex_unlock(&s_holdMutex);
}

/* The calls held now. */
long qvHeldStats(void) { return atomic_load(&s_held); }

__attribute__((constructor)) static void fromEnvironment(void)
{
    const char* prefix = getenv("QV_SLOW_STAT_PREFIX");
    const char* us = getenv("QV_SLOW_STAT_US");
    const char* spin = getenv("QV_SLOW_STAT_SPIN");
    const char* hold = getenv("QV_SLOW_STAT_HOLD");
    s_heldMark = getenv("QV_SLOW_STAT_HELD_MARK");
    if (prefix && *prefix && (us || hold)) {
        qvSlowStat(prefix, us ? atol(us) : 0, spin && strcmp(spin, "1") == 0);
        if (hold)
            qvHoldStat(atol(hold));
    }
}

/* The slowed or held calls answered or waiting so far. */
long qvSlowStatCalls(void) { return atomic_load(&s_calls); }

static long nanoseconds(clockid_t clock)
{
    struct timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

static void hold(void)
{
    pthread_mutex_lock(&s_holdMutex);
    if (atomic_load(&s_holding) && s_passing > 0) {
        --s_passing;
    } else if (atomic_load(&s_holding)) {
        if (atomic_fetch_add(&s_held, 1) == 0 && s_heldMark) {
            const int fd = open(s_heldMark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0)
                close(fd);
        }
        while (atomic_load(&s_holding))
            pthread_cond_wait(&s_letGo, &s_holdMutex);
        atomic_fetch_sub(&s_held, 1);
    }
    pthread_mutex_unlock(&s_holdMutex);
}

static void slowDown(const char* path)
{
    if (!atomic_load(&s_armed) || !path || strncmp(path, s_prefix, s_prefixLength) != 0)
        return;
    const long us = atomic_load(&s_delayUs);
    const int held = atomic_load(&s_holding);
    if (us <= 0 && !held)
        return;
    atomic_fetch_add(&s_calls, 1);
    if (held)
        hold();
    if (us <= 0)
        return;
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
