#include <libplayback/pluginset.h>

#include <libaddonapi/pluginbase.h>
#include <libaddonapi/plugininterface.h>
#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>
#include <libjournal/logger.h>
#include <libplayback/pluginmanager.h>
#include <libutilkit/qvapplication.h>

#include <QApplication>

#include <algorithm>

namespace qv {

namespace {

Logger* pluginSetLogger() { return Logger::logger("playback.pluginset"); }

QString describe(const std::exception* e)
{
    if (!e)
        return QStringLiteral("unknown exception");
    if (const auto* b = dynamic_cast<const BaseException*>(e))
        return b->catchLogStr(false);
    return QString::fromLocal8Bit(e->what());
}

bool validType(PlugCallbackType type) { return type >= PCB_REDRAW && type <= PCB_COMMENTSCHANGED; }

// What a plug-in was doing when an event of `type` was handled for it, for failure reports.
const char* eventWhat(QEvent::Type type)
{
    return type == QEvent::MetaCall ? "a queued call" : type == QEvent::Timer ? "a timer" : "an event";
}

// The hook of each callback type, for failure reports.
const char* hookName(PlugCallbackType type)
{
    static const char* const names[] = {"redraw",
                                        "loadMovie",
                                        "closeMovie",
                                        "imageMouseMove",
                                        "imageMouseEnter",
                                        "imageMouseLeave",
                                        "imageMouseDoubleClick",
                                        "imageMousePressLeft",
                                        "imageMouseReleaseLeft",
                                        "paletteModified",
                                        "frameChanged",
                                        "beforeRedraw",
                                        "finalizeRedraw",
                                        "allPluginsLoaded",
                                        "roiChanged",
                                        "beforeRenderChange",
                                        "renderChanged",
                                        "renderInitialized",
                                        "zoomChanged",
                                        "acquisitionStarted",
                                        "acquisitionStopped",
                                        "translationChanged",
                                        "recordingStarted",
                                        "recordingDataCollection",
                                        "recordingStopped",
                                        "calibChanged",
                                        "newQuillon",
                                        "commentsChanged"};
    return names[type];
}

} // namespace

void reportPluginFailure(const QString& key, const QString& what, const std::exception* e, QWidget* parent,
                         bool switchedOff)
{
    const QString text =
        QStringLiteral("Plug-in %1 failed in %2: %3.%4")
            .arg(key, what, describe(e), switchedOff ? QStringLiteral(" It is switched off.") : QString());
    pluginSetLogger()->log(LogLevel::getError(), SOFTWARE, QStringLiteral("PLUGIN_FAILED"), text, QV_LOCATION);
    DialogService::instance()->warning(parent ? parent : QApplication::activeWindow(), QStringLiteral("Warning"), text);
}

PluginSet::PluginSet(PluginInterface& host) : _host(host)
{
    QvApplicationSupport::addExceptionRoute(
        this,
        [this](QObject* receiver) {
            bool window = false;
            const Entry* e = _owning(receiver, window);
            return e ? _taker(e->fate, window) : QvApplicationSupport::ExceptionTaker();
        },
        QvApplicationSupport::keyedSlotOwners(
            [this](const QvApplicationSupport::KeyedVisitor& visit) {
                for (const auto& e : _entries)
                    visit(e->plugin, e->key);
                if (_manager)
                    _manager->forEachSlotObject(visit);
            },
            [this](const QString& key) {
                const Entry* e = _entry(key);
                return e ? _taker(e->fate) : QvApplicationSupport::ExceptionTaker();
            }));
}

PluginSet::~PluginSet()
{
    QvApplicationSupport::removeExceptionRoute(this);
    clear();
}

void PluginSet::load(PluginManager& manager)
{
    clear();
    _manager = &manager;
    manager.attach(this);
    for (PluginManager::Library* lib : manager.libraries()) {
        PluginBase* p = nullptr;
        auto fate = std::make_shared<Fate>();
        fate->key = lib->key;
        fate->set = this;
        // What a factory that failed started stops as it comes due, as its library is broken.
        auto broken = [&fate] {
            fate->set = nullptr;
            fate->stopped = true;
        };
        try {
            const QvApplicationSupport::ScopedOwner owner(this, _taker(fate));
            p = lib->factory(&_host);
        } catch (const std::exception& e) {
            broken();
            manager.markBroken(*lib, "pluginFactory", &e);
            continue;
        } catch (...) {
            broken();
            manager.markBroken(*lib, "pluginFactory", nullptr);
            continue;
        }
        if (!p) {
            broken();
            manager.markBroken(*lib, "pluginFactory", nullptr, QStringLiteral("no plug-in object"));
            continue;
        }
        auto entry = std::make_unique<Entry>();
        entry->key = lib->key;
        entry->plugin = p;
        entry->gui = lib->gui;
        entry->fate = std::move(fate);
        _entries.push_back(std::move(entry));
    }
    // Bound before init(): init and activation refresh the GUI.
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        Entry& e = *_entries[i];
        _guard(e, "setGui", [&]() { e.plugin->setGui(e.gui); });
        if (!e.off)
            _guard(e, "init", [&]() { e.plugin->init(); });
    }
    execute(PCB_ALLPLUGINSLOADED);
}

void PluginSet::clear()
{
    if (_manager) {
        _manager->detach(this);
        _manager = nullptr;
    }
    _focused = false;
    std::vector<std::unique_ptr<Entry>> entries;
    entries.swap(_entries);
    for (auto& v : _subscribers)
        v.clear();
    for (auto& e : entries) {
        e->fate->set = nullptr;
        try {
            delete e->plugin;
        } catch (...) {
            pluginSetLogger()->log(LogLevel::getError(), SOFTWARE, QStringLiteral("PLUGIN_FAILED"),
                                   QStringLiteral("Plug-in %1 failed in its destructor.").arg(e->key), QV_LOCATION);
        }
        if (e->unlogged > 0)
            pluginSetLogger()->log(LogLevel::getError(), SOFTWARE, QStringLiteral("PLUGIN_FAILED_AGAIN"),
                                   QStringLiteral("Plug-in %1 failed %2 more times after it was switched off.")
                                       .arg(e->key)
                                       .arg(e->unlogged),
                                   QV_LOCATION);
    }
}

void PluginSet::subscribe(PluginBase* plugin, PlugCallbackType type)
{
    if (!validType(type) || !plugin)
        return;
    // Only the plug-in objects of this set, while they are on.
    const Entry* e = _entry(plugin);
    if (!e || e->off)
        return;
    auto& v = _subscribers[type];
    if (std::find(v.begin(), v.end(), plugin) == v.end())
        v.push_back(plugin);
}

void PluginSet::unsubscribe(PluginBase* plugin, PlugCallbackType type)
{
    if (!validType(type))
        return;
    auto& v = _subscribers[type];
    v.erase(std::remove(v.begin(), v.end(), plugin), v.end());
}

bool PluginSet::isSubscribed(const PluginBase* plugin, PlugCallbackType type) const
{
    if (!validType(type))
        return false;
    const auto& v = _subscribers[type];
    return std::find(v.begin(), v.end(), plugin) != v.end();
}

void PluginSet::execute(PlugCallbackType type)
{
    if (!validType(type))
        return;
    const std::vector<PluginBase*> snapshot = _subscribers[type];
    for (PluginBase* p : snapshot) {
        if (!isSubscribed(p, type))
            continue;
        Entry* e = _entry(p);
        if (!e || e->off)
            continue;
        _guard(*e, hookName(type), [&]() { p->runHook(type); });
    }
}

bool PluginSet::viewerClosable()
{
    // The first refusal ends the round: a plug-in later in the list may ask the user a
    // question, which is pointless once the player stays open anyway.
    for (auto& e : _entries) {
        bool mine = true;
        if (!e->off && _guard(*e, "isViewerClosable", [&]() { mine = e->plugin->isViewerClosable(); }) && !mine)
            return false;
    }
    return true;
}

void PluginSet::exclude(PluginBase* plugin)
{
    std::list<QString> required;
    Entry* self = _entry(plugin);
    if (!self || !_guard(*self, "getRequiredExclusionList", [&]() { plugin->getRequiredExclusionList(required); }))
        return;
    if (required.empty())
        return;
    std::vector<Entry*> others;
    for (auto& e : _entries)
        if (e->plugin != plugin)
            others.push_back(e.get());
    for (Entry* e : others) {
        if (e->off)
            continue;
        _guard(*e, "exclusion", [&]() {
            if (!e->plugin->isActivated())
                return;
            std::list<QString> belonged;
            e->plugin->getBelongedExclusionList(belonged);
            for (const QString& g : belonged)
                if (std::find(required.begin(), required.end(), g) != required.end()) {
                    e->plugin->deactivate();
                    return;
                }
        });
    }
}

void PluginSet::focusOn()
{
    _focused = true;
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        Entry& e = *_entries[i];
        if (!e.off)
            _guard(e, "focusOn", [&]() { e.plugin->focusOn(); });
    }
}

void PluginSet::focusOff()
{
    _focused = false;
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        Entry& e = *_entries[i];
        if (!e.off)
            _guard(e, "focusOff", [&]() { e.plugin->focusOff(); });
    }
}

PluginBase* PluginSet::plugin(const QString& key) const
{
    for (const auto& e : _entries)
        if (e->key == key)
            return e->plugin;
    return nullptr;
}

bool PluginSet::isOff(const QString& key) const
{
    for (const auto& e : _entries)
        if (e->key == key)
            return e->off;
    return false;
}

std::vector<QString> PluginSet::keys() const
{
    std::vector<QString> k;
    for (const auto& e : _entries)
        k.push_back(e->key);
    return k;
}

bool PluginSet::guarded(const QString& key, const char* what, const std::function<void()>& fn)
{
    Entry* e = _entry(key);
    return e && !e->off && _guard(*e, what, fn);
}

void PluginSet::fail(const QString& key, const char* what, const std::exception* ex)
{
    if (Entry* e = _entry(key)) {
        _switchOff(*e, what, ex);
        return;
    }
    reportPluginFailure(key, QString::fromLatin1(what), ex, _host.playerWidget(), false);
}

PluginSet::Entry* PluginSet::_entry(const PluginBase* plugin)
{
    for (auto& e : _entries)
        if (e->plugin == plugin)
            return e.get();
    return nullptr;
}

PluginSet::Entry* PluginSet::_entry(const QString& key)
{
    for (auto& e : _entries)
        if (e->key == key)
            return e.get();
    return nullptr;
}

const PluginSet::Entry* PluginSet::_owning(const QObject* receiver, bool& window) const
{
    bool inWidget = false;
    for (const QObject* o = receiver; o; o = o->parent()) {
        if (!o->isWidgetType()) {
            // A plug-in object is no widget, so none lies above a widget.
            if (inWidget)
                continue;
            for (const auto& e : _entries)
                if (e->plugin == o) {
                    window = false;
                    return e.get();
                }
            continue;
        }
        inWidget = true;
        if (!static_cast<const QWidget*>(o)->isWindow())
            continue;
        for (const auto& e : _entries)
            for (const FloatWinTrait& w : e->plugin->floatWindows())
                if (w.widget.data() == o) {
                    window = true;
                    return e.get();
                }
    }
    return nullptr;
}

QvApplicationSupport::ExceptionTaker PluginSet::_taker(const std::shared_ptr<Fate>& fate, bool window)
{
    return QvApplicationSupport::failureTaker(
        [fate, window](QEvent::Type type, const std::exception* e) {
            const char* what = window ? "its window" : eventWhat(type);
            if (fate->set) {
                fate->set->_failed(*fate, what, e);
                return;
            }
            fate->stopped = true;
            pluginSetLogger()->log(LogLevel::getError(), SOFTWARE, QStringLiteral("PLUGIN_FAILED"),
                                   QStringLiteral("Plug-in %1 failed in %2 after its player closed: %3. Its timers "
                                                  "are stopped.")
                                       .arg(fate->key, QString::fromLatin1(what), describe(e)),
                                   QV_LOCATION);
        },
        [fate] { return fate->stopped; });
}

void PluginSet::_failed(const Fate& fate, const char* what, const std::exception* e)
{
    // Its set names it: an object's fate leaves the set with the object.
    if (Entry* entry = _entry(fate.key))
        _switchOff(*entry, what, e);
}

bool PluginSet::_guard(Entry& e, const char* what, const std::function<void()>& fn)
{
    try {
        const QvApplicationSupport::ScopedOwner owner(this, _taker(e.fate));
        fn();
        return true;
    } catch (const std::exception& ex) {
        _switchOff(e, what, &ex);
    } catch (...) {
        _switchOff(e, what, nullptr);
    }
    return false;
}

void PluginSet::_switchOff(Entry& e, const char* what, const std::exception* ex)
{
    if (e.off) {
        _failedAgain(e, QString::fromLatin1(what), ex);
        return;
    }
    e.off = true;
    e.fate->stopped = true;
    for (auto& v : _subscribers)
        v.erase(std::remove(v.begin(), v.end(), e.plugin), v.end());
    reportPluginFailure(e.key, QString::fromLatin1(what), ex, _host.playerWidget(), true);
    // Best effort: the plug-in's own switch-off may fail again, which changes nothing but
    // the log.
    auto bestEffort = [this, &e](const char* step, const std::function<void()>& fn) {
        try {
            fn();
        } catch (const std::exception& x) {
            _failedAgain(e, QString::fromLatin1(step), &x);
        } catch (...) {
            _failedAgain(e, QString::fromLatin1(step), nullptr);
        }
    };
    bestEffort("being switched off", [&e] {
        e.plugin->disable();
        if (e.plugin->isActivated())
            e.plugin->deactivate();
    });
    for (auto& v : _subscribers)
        v.erase(std::remove(v.begin(), v.end(), e.plugin), v.end());
    // The one GUI serves the focused player's plug-in only.
    bestEffort("disabling its GUI", [this, &e] {
        if (e.gui && _focused)
            e.gui->enable(false);
    });
}

void PluginSet::_failedAgain(Entry& e, const QString& what, const std::exception* ex)
{
    // A plug-in's paint or timer may fail each time it comes: one line tells, a count follows.
    if (e.failedAgain) {
        ++e.unlogged;
        return;
    }
    e.failedAgain = true;
    pluginSetLogger()->log(
        LogLevel::getError(), SOFTWARE, QStringLiteral("PLUGIN_FAILED"),
        QStringLiteral("Plug-in %1 failed in %2: %3. It is already switched off.").arg(e.key, what, describe(ex)),
        QV_LOCATION);
}

} // namespace qv
