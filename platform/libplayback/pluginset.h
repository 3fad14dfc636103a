#ifndef QV_PLUGINSET_H
#define QV_PLUGINSET_H

#include <libaddonapi/plugintypes.h>
#include <libutilkit/qvapplication.h>

#include <QEvent>
#include <QString>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace qv {

class PluginBase;
class PluginGuiBase;
class PluginInterface;
class PluginManager;

// The plug-in objects of one player (one per plug-in library), their subscriptions and the
// dispatch of host events to their hooks. Every call into a plug-in is guarded: an
// exception is logged with the plug-in key, reported through the dialog service, and that
// plug-in is switched off in this player (no more hooks, its button disabled while the
// player has the focus); the player goes on. So is what a plug-in object, or an object
// below it, throws while it handles an event (a queued call, a timer's slot), what a
// floating window of the plug-in (addFloatWindow) or an object inside it throws, what an
// object of a worker thread whose QThread object lies below the plug-in object throws, and
// what a single-shot timer started in a hook or in such a handler throws, zero-delay ones
// without a context object included (the application object's exception routes); a timer
// with a delay that a slot of another plug-in's object, GUI or panel widget starts there (a
// slot that the hook's code calls through a signal) is that plug-in's, or nobody's when
// that plug-in is not in this set; so is one that a slot of a plug-in object of this set
// starts inside code of another player's plug-in or of the panel. What a plug-in already
// switched off throws again is logged once; later failures are counted, and the count is
// logged when its object goes. A switched-off plug-in's QTimers below its object or inside
// its floating windows, and its single-shot timers, are stopped as they come due. A timer
// or queued call that a plug-in started and that comes due after its object left the set
// (its player closed) still runs; what it throws is logged as that plug-in's, with no box,
// and from then on that plug-in's timers stop as they come due. Dispatch runs over the
// subscribers present when it starts: a hook that subscribes, unsubscribes or switches
// plug-ins off makes nothing run twice and no removed plug-in run. GUI thread only.
class PluginSet
{
public:
    explicit PluginSet(PluginInterface& host);
    ~PluginSet();
    PluginSet(const PluginSet&) = delete;
    PluginSet& operator=(const PluginSet&) = delete;

    // One plug-in object per library of the manager: bound to the library's GUI, then
    // init(); then PCB_ALLPLUGINSLOADED.
    void load(PluginManager& manager);
    // Destroys the plug-in objects (guarded) and leaves the manager.
    void clear();

    void subscribe(PluginBase* plugin, PlugCallbackType type);
    void unsubscribe(PluginBase* plugin, PlugCallbackType type);
    bool isSubscribed(const PluginBase* plugin, PlugCallbackType type) const;
    void execute(PlugCallbackType type);
    // Switches off the active plug-ins belonging to a group that `plugin` requires.
    void exclude(PluginBase* plugin);
    // Whether every plug-in that is not switched off lets the player close now (a running
    // task may refuse, a question about unsaved edits may be answered Cancel); the plug-ins
    // after the first refusal are not asked. One that throws is switched off and refuses nothing.
    bool viewerClosable();
    void focusOn();
    void focusOff();

    // The plug-in object of a key; null when absent.
    PluginBase* plugin(const QString& key) const;
    // Whether the plug-in of key was switched off after a failure.
    bool isOff(const QString& key) const;
    std::vector<QString> keys() const;
    // Runs fn inside the guard of the plug-in of key; false when it threw.
    bool guarded(const QString& key, const char* what, const std::function<void()>& fn);
    // A failure raised outside a call of this set (a GUI slot of the plug-in of key).
    void fail(const QString& key, const char* what, const std::exception* e);

    PluginInterface& host() { return _host; }

private:
    // What the takers of one plug-in object's failures reach. They outlive the object and the
    // set (a timer it started comes due after its player closed), so they refer to nothing
    // else. GUI thread only.
    struct Fate
    {
        QString key;
        PluginSet* set = nullptr; // while the object is in it
        bool stopped = false;     // its timers stop as they come due
    };
    struct Entry
    {
        QString key;
        PluginBase* plugin = nullptr; // owned
        PluginGuiBase* gui = nullptr; // the manager's
        std::shared_ptr<Fate> fate;
        bool off = false;
        bool failedAgain = false; // a failure after the switch-off was logged
        int unlogged = 0;         // later failures, not logged one by one
    };
    Entry* _entry(const PluginBase* plugin);
    Entry* _entry(const QString& key);
    // The plug-in whose object `receiver` is or lies below, or whose floating window it is
    // or lies inside (then `window` is set); null when none.
    const Entry* _owning(const QObject* receiver, bool& window) const;
    // Takes what the plug-in object of `fate` throws: in its window, or where the event's type
    // says; its owner has stopped once the plug-in is switched off.
    static QvApplicationSupport::ExceptionTaker _taker(const std::shared_ptr<Fate>& fate, bool window = false);
    // A failure taken for the plug-in object of `fate`, which is in this set.
    void _failed(const Fate& fate, const char* what, const std::exception* e);
    bool _guard(Entry& e, const char* what, const std::function<void()>& fn);
    void _switchOff(Entry& e, const char* what, const std::exception* ex);
    void _failedAgain(Entry& e, const QString& what, const std::exception* ex);

    PluginInterface& _host;
    PluginManager* _manager = nullptr;
    bool _focused = false;
    std::vector<std::unique_ptr<Entry>> _entries;
    std::array<std::vector<PluginBase*>, PCB_COMMENTSCHANGED + 1> _subscribers;
};

} // namespace qv

#endif
