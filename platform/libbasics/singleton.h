#ifndef QV_SINGLETON_H
#define QV_SINGLETON_H

#include <libbasics/destructormgr.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace qv {

class SingletonBase : public ObjectGuardBase
{
public:
    ~SingletonBase() override = default;

protected:
    // Class name without namespace: the key of the destruction priority and the name in messages.
    static QString _nameOf(const char* mangled);
    [[noreturn]] static void _throwAccessAfterDestruction(const QString& name);
};

// Process-wide single instance of T, created on first use and destroyed by the
// destructor manager at exit. T derives from SimpleSingleton<T> and has a default constructor.
// Thread rules: the first use may race from any number of threads; the pointer is published
// with release order after construction, so a reader that sees it sees the whole object.
// Destruction (destroyAll, exit) must not overlap other uses.
template <class T>
class SimpleSingleton : public SingletonBase
{
public:
    static T* instance();
    static bool exists()
    {
        T* p = _ssinstance.load(std::memory_order_acquire);
        return p != nullptr && p != _destroyed();
    }

    // Tests only: forget a destroyed instance so that instance() may build a new one.
    static void resetForTest()
    {
        std::lock_guard<std::mutex> lock(_singletonMutex);
        if (_ssinstance.load(std::memory_order_relaxed) == _destroyed())
            _ssinstance.store(nullptr, std::memory_order_release);
    }

    ~SimpleSingleton() override
    {
        T* p = _ssinstance.load(std::memory_order_acquire);
        if (p != nullptr && p != _destroyed() && static_cast<SimpleSingleton*>(p) == this)
            _ssinstance.store(_destroyed(), std::memory_order_release);
    }

    static QString singletonName() { return _nameOf(typeid(T).name()); }

private:
    static T* _destroyed() { return reinterpret_cast<T*>(~std::uintptr_t(0)); }

    // Null: not created; _destroyed(): destroyed; else the live object.
    static inline std::atomic<T*> _ssinstance {nullptr};
    static inline std::mutex _singletonMutex;
};

template <class T>
T* SimpleSingleton<T>::instance()
{
    T* p = _ssinstance.load(std::memory_order_acquire);
    if (p == _destroyed())
        _throwAccessAfterDestruction(singletonName());
    if (p)
        return p;
    std::lock_guard<std::mutex> lock(_singletonMutex);
    p = _ssinstance.load(std::memory_order_relaxed);
    if (p == _destroyed())
        _throwAccessAfterDestruction(singletonName());
    if (!p) {
        p = new T();
        _ssinstance.store(p, std::memory_order_release);
        DestructorMgr::instance()->registerObject(DestructorPriority::get(singletonName()), p);
    }
    return p;
}

} // namespace qv

#endif
