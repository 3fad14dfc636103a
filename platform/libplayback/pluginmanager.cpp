#include <libplayback/pluginmanager.h>

#include <libaddonapi/pluginbase.h>
#include <libaddonapi/wpluginpanel.h>
#include <libjournal/logger.h>
#include <libplayback/pluginset.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>

#include <algorithm>

namespace qv {

namespace {

Logger* pluginManagerLogger() { return Logger::logger("playback.pluginmanager"); }

// The players' manager. A program that ends in exit() with its application object alive (a
// test program, a library that calls exit()) leaves it as it is: by then Qt's own statics and
// the OpenGL driver's are torn down, and tearing the panel's OpenGL widgets and the
// plug-ins' windows down on them crashes or waits for good. After the application object
// the manager goes as before: plug-ins first, the panel left to the system.
struct ManagerSlot
{
    std::unique_ptr<PluginManager> manager;
    ~ManagerSlot()
    {
        if (QCoreApplication::instance())
            (void)manager.release();
    }
};

std::unique_ptr<PluginManager>& slot()
{
    static ManagerSlot holder;
    return holder.manager;
}

void skipped(const QString& path, const QString& why)
{
    pluginManagerLogger()->log(LogLevel::getWarning(), FILESYSTEM, QStringLiteral("PLUGIN_SKIPPED"),
                  QStringLiteral("Plug-in %1 skipped: %2").arg(path, why), QV_LOCATION);
}

} // namespace

PluginManager::PluginManager(const QString& folder) : _folder(folder) {}

PluginManager::~PluginManager()
{
    if (_focused)
        _focused->focusOff();
    _focused = nullptr;
    const std::vector<PluginSet*> sets = _sets;
    for (PluginSet* s : sets)
        s->clear();
    for (auto& lib : _libraries) {
        try {
            delete lib->gui;
        } catch (...) {}
        lib->gui = nullptr;
    }
    // Widgets outlive no application object: at exit after it, the panel is left to the system.
    if (_panel && QApplication::instance())
        delete _panel;
}

PluginManager& PluginManager::instance()
{
    auto& m = slot();
    if (!m)
        m.reset(new PluginManager(defaultFolder()));
    return *m;
}

void PluginManager::setInstance(std::unique_ptr<PluginManager> manager) { slot() = std::move(manager); }

QString PluginManager::defaultFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../plugins"));
}

std::vector<PluginManager::Library*> PluginManager::libraries()
{
    _load();
    std::vector<Library*> out;
    for (auto& lib : _libraries)
        if (!lib->broken)
            out.push_back(lib.get());
    return out;
}

void PluginManager::forEachSlotObject(const SlotObjectVisitor& visit) const
{
    if (_panel)
        _panel->forEachWidget(visit);
    _forEachGui(visit);
}

void PluginManager::_forEachGui(const SlotObjectVisitor& visit) const
{
    for (const auto& lib : _libraries)
        if (lib->gui)
            visit(lib->gui, lib->key);
}

PluginManager::Library* PluginManager::library(const QString& key)
{
    _load();
    for (auto& lib : _libraries)
        if (lib->key == key)
            return lib.get();
    return nullptr;
}

WPluginPanel* PluginManager::panel()
{
    if (!_panel) {
        _panel = new WPluginPanel;
        _panel->setWindowTitle(QStringLiteral("Plug-ins"));
        _panel->setMovable(false);
        _panel->setFailureHandler([this](const QString& key, const std::exception* e) { _onWidgetFailure(key, e); });
        _panel->setOwnerStopped([this](const QString& key) { return _focused && _focused->isOff(key); });
        _panel->setSlotObjects([this](const SlotObjectVisitor& visit) { _forEachGui(visit); });
    }
    return _panel;
}

void PluginManager::_load()
{
    if (_loaded)
        return;
    _loaded = true;
    const QDir root(_folder);
    if (!root.exists()) {
        pluginManagerLogger()->log(LogLevel::getInfo(), FILESYSTEM, QStringLiteral("PLUGIN_NOFOLDER"),
                      QStringLiteral("No plug-in folder %1.").arg(_folder), QV_LOCATION);
        return;
    }
    for (const QString& group : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir dir(root.filePath(group));
        for (const QString& file : dir.entryList(QDir::Files, QDir::Name))
            if (QLibrary::isLibrary(file))
                _loadFile(group, dir.filePath(file));
    }
}

void PluginManager::_loadFile(const QString& group, const QString& path)
{
    auto* module = new QLibrary(path);
    if (!module->load()) {
        skipped(path, module->errorString());
        delete module;
        return;
    }
    _modules.push_back(module);
    const auto name = reinterpret_cast<NameFn>(module->resolve("pluginName"));
    const auto factory = reinterpret_cast<FactoryFn>(module->resolve("pluginFactory"));
    const auto guiFactory = reinterpret_cast<GuiFactoryFn>(module->resolve("pluginGuiFactory"));
    _add(group, path, name, factory, guiFactory);
}

void PluginManager::registerLibrary(NameFn name, FactoryFn factory, GuiFactoryFn guiFactory)
{
    _load();
    _add(QString(), QStringLiteral("(built in)"), name, factory, guiFactory);
}

void PluginManager::_add(const QString& group, const QString& path, NameFn name, FactoryFn factory,
                         GuiFactoryFn guiFactory)
{
    if (!name || !factory || !guiFactory) {
        skipped(path, QStringLiteral("an entry point is missing (pluginName, pluginFactory, pluginGuiFactory)"));
        return;
    }
    QString key;
    PluginGuiBase* gui = nullptr;
    try {
        const char* k = name();
        key = k ? QString::fromLatin1(k) : QString();
        if (key.isEmpty()) {
            skipped(path, QStringLiteral("no plug-in key"));
            return;
        }
        if (library(key)) {
            skipped(path, QStringLiteral("key %1 already loaded").arg(key));
            return;
        }
        gui = guiFactory();
    } catch (const std::exception& e) {
        reportPluginFailure(key.isEmpty() ? path : key, QStringLiteral("loading"), &e, nullptr, false);
        return;
    } catch (...) {
        reportPluginFailure(key.isEmpty() ? path : key, QStringLiteral("loading"), nullptr, nullptr, false);
        return;
    }
    if (!gui) {
        skipped(path, QStringLiteral("pluginGuiFactory answered no GUI"));
        return;
    }
    auto lib = std::make_unique<Library>();
    lib->key = key;
    lib->group = group;
    lib->path = path;
    lib->factory = factory;
    lib->gui = gui;
    WPluginPanel* p = panel();
    p->setCurrentOwner(key);
    try {
        gui->createUserInterface(p);
        gui->enable(false);
    } catch (const std::exception& e) {
        reportPluginFailure(key, QStringLiteral("createUserInterface"), &e, nullptr, false);
        lib->broken = true;
    } catch (...) {
        reportPluginFailure(key, QStringLiteral("createUserInterface"), nullptr, nullptr, false);
        lib->broken = true;
    }
    p->setCurrentOwner(QString());
    pluginManagerLogger()->log(LogLevel::getInfo(), SOFTWARE, QStringLiteral("PLUGIN_LOADED"),
                  QStringLiteral("Plug-in %1 loaded from %2.").arg(key, path), QV_LOCATION);
    _libraries.push_back(std::move(lib));
}

void PluginManager::markBroken(Library& lib, const char* what, const std::exception* e, const QString& why)
{
    if (lib.broken)
        return;
    lib.broken = true;
    if (!why.isEmpty())
        skipped(lib.path, QStringLiteral("%1 gave %2").arg(QString::fromLatin1(what), why));
    else
        reportPluginFailure(lib.key, QString::fromLatin1(what), e, nullptr, true);
    try {
        if (lib.gui)
            lib.gui->enable(false);
    } catch (...) {}
}

void PluginManager::focus(PluginSet* set, QMainWindow* window)
{
    if (set == _focused && window == _window)
        return;
    if (_focused && _focused != set)
        _focused->focusOff();
    _focused = set;
    _window = window;
    _load();
    for (auto& lib : _libraries) {
        if (lib->broken || !lib->gui)
            continue;
        const bool on = set && set->plugin(lib->key) && !set->isOff(lib->key);
        try {
            lib->gui->enable(on);
        } catch (const std::exception& e) {
            reportPluginFailure(lib->key, QStringLiteral("enable"), &e, window, false);
        } catch (...) {
            reportPluginFailure(lib->key, QStringLiteral("enable"), nullptr, window, false);
        }
    }
    if (set)
        set->focusOn();
    if (_panel || !_libraries.empty()) {
        WPluginPanel* p = panel();
        if (p->parentWidget() != window) {
            if (auto* old = qobject_cast<QMainWindow*>(p->parentWidget())) {
                old->removeToolBarBreak(p);
                old->removeToolBar(p);
            }
            p->setParent(nullptr);
            // A row of its own under the window's other tool bars.
            if (window) {
                window->addToolBarBreak(Qt::TopToolBarArea);
                window->addToolBar(Qt::TopToolBarArea, p);
            }
        }
        if (window)
            p->show();
    }
}

void PluginManager::attach(PluginSet* set)
{
    if (std::find(_sets.begin(), _sets.end(), set) == _sets.end())
        _sets.push_back(set);
}

void PluginManager::detach(PluginSet* set)
{
    _sets.erase(std::remove(_sets.begin(), _sets.end(), set), _sets.end());
    if (_focused == set)
        focus(nullptr, nullptr);
}

void PluginManager::release(PluginSet* set)
{
    if (set != _focused)
        return;
    focus(nullptr, nullptr);
}

void PluginManager::_onWidgetFailure(const QString& key, const std::exception* e)
{
    if (_focused)
        _focused->fail(key, "a GUI slot", e);
    else
        reportPluginFailure(key, QStringLiteral("a GUI slot"), e, nullptr, false);
}

} // namespace qv
