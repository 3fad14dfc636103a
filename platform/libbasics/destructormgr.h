#ifndef QV_DESTRUCTORMGR_H
#define QV_DESTRUCTORMGR_H

#include <libbasics/baseexception.h>

#include <QDebug>
#include <QString>
#include <atomic>
#include <map>
#include <mutex>
#include <typeinfo>

namespace qv {

class ObjectGuardBase
{
public:
    virtual ~ObjectGuardBase();
};

// Owns one singleton object and deletes it when destroyed.
template <class T>
class ObjectGuard : public ObjectGuardBase
{
public:
    explicit ObjectGuard(T* obj) : _obj(obj) {}
    ~ObjectGuard() override { delete _obj; }
    T* release()
    {
        T* obj = _obj;
        _obj = nullptr;
        return obj;
    }

private:
    ObjectGuard(const ObjectGuard&) = delete;
    ObjectGuard& operator=(const ObjectGuard&) = delete;
    T* _obj;
};

// Priorities of the named singletons: lower values are destroyed first.
// A name outside the table gets a new priority of its own on first request.
class DestructorPriority
{
public:
    static int get(const QString& name);
};

// Destroys the registered singletons at exit, in ascending priority order.
// instance() and registerObject may be called from any thread; destroyAll must not
// overlap other uses.
class DestructorMgr
{
public:
    static DestructorMgr* instance();

    template <class T>
    void registerObject(int priority, T* object);

    // Destroys every registered object now, in priority order (also run at exit).
    void destroyAll();

    bool isDestroying() const { return _destroying.load(std::memory_order_acquire); }

    ~DestructorMgr();

private:
    DestructorMgr();
    void _insert(int priority, ObjectGuardBase* guard, const char* typeName);

    std::map<int, ObjectGuardBase*> _objMap;
    std::mutex _mapMutex;
    std::atomic<bool> _destroying {false};
    // Set once by the constructor, cleared by the destructor.
    static std::atomic<DestructorMgr*> _instance;
};

template <class T>
void DestructorMgr::registerObject(int priority, T* object)
{
    auto* guard = new ObjectGuard<T>(object);
    try {
        _insert(priority, guard, typeid(T*).name());
    } catch (...) {
        // A refused object stays with its caller.
        guard->release();
        delete guard;
        throw;
    }
}

} // namespace qv

#endif
