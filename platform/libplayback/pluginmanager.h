#ifndef QV_PLUGINMANAGER_H
#define QV_PLUGINMANAGER_H

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QLibrary;
class QMainWindow;
class QObject;
class QWidget;

namespace qv {

class PluginBase;
class PluginGuiBase;
class PluginInterface;
class PluginSet;
class WPluginPanel;

// Logs a plug-in's failure (code "PLUGIN_FAILED") and shows it through the dialog service.
void reportPluginFailure(const QString& key, const QString& what, const std::exception* e, QWidget* parent,
                         bool switchedOff);

// Loads the plug-in libraries of a folder once: every group folder, then every library
// in it, both in name order. A library exports pluginName, pluginFactory and
// pluginGuiFactory (C linkage); it is loaded with local symbols. A file that is no
// library, lacks an entry point, repeats a key, or whose key or GUI factory throws or
// answers null is logged and skipped. One GUI object per library builds its widgets into
// the one tool bar panel, which follows the focused player; the GUI serves the plug-in
// object of that player. A factory that throws or answers null marks its library broken
// (logged once); later players skip it. GUI thread only.
class PluginManager
{
public:
    using NameFn = const char* (*)();
    using FactoryFn = PluginBase* (*)(PluginInterface*);
    using GuiFactoryFn = PluginGuiBase* (*)();

    struct Library
    {
        QString key;
        QString group;
        QString path;
        FactoryFn factory = nullptr;
        PluginGuiBase* gui = nullptr; // owned
        bool broken = false;
    };

    explicit PluginManager(const QString& folder);
    ~PluginManager();
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    // The manager of the players: plug-ins from "<program folder>/../plugins". A program that
    // ends in exit() while its application object exists leaves it, its panel and its
    // plug-ins as they are; after the application object it is destroyed as any manager.
    static PluginManager& instance();
    // Tests: the manager instance() returns from now on (null: a default one on next use).
    static void setInstance(std::unique_ptr<PluginManager> manager);

    static QString defaultFolder();
    const QString& folder() const { return _folder; }

    // The libraries not marked broken, in load order (loads on first call).
    std::vector<Library*> libraries();
    // A plug-in linked into the program, after the folder's: the same rules as for a
    // library file (tests use it for plug-ins of their own).
    void registerLibrary(NameFn name, FactoryFn factory, GuiFactoryFn guiFactory);
    Library* library(const QString& key);
    // Visits each plug-in widget of the panel and each library's GUI object with its key: the
    // objects whose slots run a plug-in's code, beside its plug-in objects. Loads nothing;
    // GUI thread.
    using SlotObjectVisitor = std::function<void(QObject* object, const QString& key)>;
    void forEachSlotObject(const SlotObjectVisitor& visit) const;
    WPluginPanel* panel();

    // `set` (shown in `window`) gets the focus: the other set's plug-ins lose it, the
    // GUIs are enabled for the plug-ins that are not switched off and bound to this set's
    // plug-ins, and the panel moves into the window. Null: no player has the focus.
    void focus(PluginSet* set, QMainWindow* window);
    PluginSet* focused() const { return _focused; }
    // A set going away: the focus (and the panel) leave it.
    void release(PluginSet* set);

    // Sets holding plug-in objects of this manager's libraries; destroyed with it, the
    // manager first destroys their plug-in objects (they refer to its GUI objects).
    void attach(PluginSet* set);
    void detach(PluginSet* set);

    void markBroken(Library& lib, const char* what, const std::exception* e, const QString& why = QString());

private:
    void _load();
    void _loadFile(const QString& group, const QString& path);
    void _add(const QString& group, const QString& path, NameFn name, FactoryFn factory, GuiFactoryFn guiFactory);
    void _onWidgetFailure(const QString& key, const std::exception* e);
    void _forEachGui(const SlotObjectVisitor& visit) const;

    QString _folder;
    bool _loaded = false;
    std::vector<std::unique_ptr<Library>> _libraries;
    std::vector<QLibrary*> _modules; // never unloaded: plug-in code may still be referenced
    WPluginPanel* _panel = nullptr;
    std::vector<PluginSet*> _sets;
    PluginSet* _focused = nullptr;
    QMainWindow* _window = nullptr;
};

} // namespace qv

#endif
