#ifndef QV_THREADLOCALE_H
#define QV_THREADLOCALE_H

namespace qv {

// Puts the calling thread under the "C" locale for the object's lifetime, so number
// formatting and parsing (printf, strtod, streams on the C library) use '.' whatever
// the process locale. Only the creating thread is affected; the thread's previous
// locale comes back on destruction. Scopes nest; create and destroy on one thread.
class ThreadLocale
{
public:
    ThreadLocale();
    ~ThreadLocale();
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    void* _cLocale;
    void* _previous;
};

} // namespace qv

#endif
