/*
 * Destroys singletons in order of a number instead of the order they were built in.
 * DestructorPriority::get() maps a name to its number, _insert() files the guarded object under
 * it, and destroyAll() deletes the guards from the lowest number up. The manager is a
 * function-local static, so its destructor starts this at exit.
 */
#include <libbasics/singleton.h>

#include <boost/core/demangle.hpp>

namespace qv {

ObjectGuardBase::~ObjectGuardBase() = default;

std::atomic<DestructorMgr*> DestructorMgr::_instance {nullptr};

namespace {

// Dependents first: services that use others are destroyed before what they use.
const std::pair<const char*, int> kPriorities[] = {
    {"ThreadPool", 5},  {"Calibrator", 10}, {"GeoCalib", 20},   {"DistoMgr", 30},
    {"UserAccess", 34}, {"UserMgr", 36},    {"LoggedUser", 40}, {"PaletteMgr", 50},
    {"FFTWisdom", 60},  {"ConfigMgr", 80},  {"EnvConfig", 90},  {"LoggerManager", 100},
};

std::mutex& priorityMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

int DestructorPriority::get(const QString& name)
{
    for (const auto& p : kPriorities)
        if (name == QLatin1String(p.first))
            return p.second;
    // The constant table needs no lock, but extra and next do. The first unlisted name gets 1000,
    // the second 1001, and a repeated name keeps its number, so unlisted singletons go after the
    // listed ones.
    std::lock_guard<std::mutex> lock(priorityMutex());
    static std::map<QString, int> extra;
    static int next = 1000;
    auto it = extra.find(name);
    if (it == extra.end())
        it = extra.emplace(name, next++).first;
    return it->second;
}

DestructorMgr::DestructorMgr() { _instance.store(this, std::memory_order_release); }

DestructorMgr* DestructorMgr::instance()
{
    if (DestructorMgr* mgr = _instance.load(std::memory_order_acquire))
        return mgr;
    // Built once even when first calls race; destroyed at exit with what it holds.
    static DestructorMgr mgr;
    return &mgr;
}

void DestructorMgr::_insert(int priority, ObjectGuardBase* guard, const char* typeName)
{
    std::lock_guard<std::mutex> lock(_mapMutex);
    // Check and insertion share one lock, so two threads cannot both take a priority. A refusal
    // leaves the map unchanged.
    if (_objMap.count(priority)) {
        const QString message =
            QStringLiteral("Internal error: Registering 2 objects in destructor mgr with same priority.");
        const QString details = QStringLiteral("Priority=[%1],objectTypeName=[%2]")
                                    .arg(priority)
                                    .arg(QString::fromStdString(boost::core::demangle(typeName)));
        qDebug().noquote() << message;
        qDebug().noquote() << details;
        throw CriticalException(message, SOFTWARE, QStringLiteral("DESTRUCTORMGR_SAME_PRIORITY"), details);
    }
    _objMap[priority] = guard;
}

void DestructorMgr::destroyAll()
{
    _destroying.store(true, std::memory_order_release);
    for (;;) {
        ObjectGuardBase* guard = nullptr;
        {
            std::lock_guard<std::mutex> lock(_mapMutex);
            if (_objMap.empty())
                break;
            guard = _objMap.begin()->second;
            _objMap.erase(_objMap.begin());
        }
        // Deleted without the lock, since a destructor that registers another object would
        // otherwise deadlock; the loop then destroys that object too.
        delete guard;
    }
    _destroying.store(false, std::memory_order_release);
}

DestructorMgr::~DestructorMgr()
{
    // Runs while instance() still finds this manager, for destructors that ask for it.
    destroyAll();
    _instance.store(nullptr, std::memory_order_release);
}

QString SingletonBase::_nameOf(const char* mangled)
{
    std::string name = boost::core::demangle(mangled);
    // "qv::ConfigMgr" becomes "ConfigMgr", the form the priority table uses.
    const auto colon = name.rfind("::");
    if (colon != std::string::npos)
        name = name.substr(colon + 2);
    return QString::fromStdString(name);
}

void SingletonBase::_throwAccessAfterDestruction(const QString& name)
{
    const QString message = QStringLiteral("Internal error: trying to access a singleton after destruction.");
    const QString details = QStringLiteral("singletonName=[%1]").arg(name);
    qDebug().noquote() << message;
    qDebug().noquote() << details;
    throw CriticalException(message, SOFTWARE, QStringLiteral("SINGLETON_ACCESS_AFTER_DESTRUCTION"), details);
}

} // namespace qv
