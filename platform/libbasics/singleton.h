#ifndef QV_SINGLETON_H
#define QV_SINGLETON_H

#include <libbasics/destructormgr.h>

#include <boost/core/demangle.hpp>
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
template <class T>
class SimpleSingleton : public SingletonBase
{
public:
    static T* instance();
    static bool exists() { return _ssinstance != nullptr && _ssinstance != _destroyed(); }

    // Tests only: forget a destroyed instance so that instance() may build a new one.
    static void resetForTest()
    {
        if (_ssinstance == _destroyed())
            _ssinstance = nullptr;
    }

    ~SimpleSingleton() override
    {
        if (exists() && static_cast<SimpleSingleton*>(_ssinstance) == this)
            _ssinstance = _destroyed();
    }

    static QString singletonName() { return _nameOf(typeid(T).name()); }

private:
    static T* _destroyed() { return reinterpret_cast<T*>(~std::uintptr_t(0)); }

    static inline T* _ssinstance = nullptr;
    static inline std::mutex _singletonMutex;
};

template <class T>
T* SimpleSingleton<T>::instance()
{
    T* p = _ssinstance;
    if (p == _destroyed())
        _throwAccessAfterDestruction(singletonName());
    if (p)
        return p;
    std::lock_guard<std::mutex> lock(_singletonMutex);
    if (_ssinstance == _destroyed())
        _throwAccessAfterDestruction(singletonName());
    if (!_ssinstance) {
        _ssinstance = new T();
        DestructorMgr::instance()->registerObject(DestructorPriority::get(singletonName()), _ssinstance);
    }
    return _ssinstance;
}

} // namespace qv

#endif
