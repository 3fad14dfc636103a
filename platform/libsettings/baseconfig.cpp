/*
 * Keeps a tree of configuration nodes by storing raw pointers to named children next to the
 * inherited property set. Checks and resets handle a node's own keys first, then recurse in
 * registration order; path lookups descend through child() one name at a time. Null children are
 * refused at registration, so the loops dereference without a test, and each child must outlive
 * its parent's use of it.
 */
#include <libsettings/baseconfig.h>

#include <libjournal/logger.h>

#include <QStringList>
#include <list>

namespace qv {

namespace {

Logger* baseConfigLogger()
{
    static Logger* const log = Logger::logger("settings.baseconfig");
    return log;
}

} // namespace

BaseConfig::BaseConfig() = default;
BaseConfig::~BaseConfig() = default;

BaseConfig& BaseConfig::operator=(const BaseConfig& other)
{
    if (this == &other)
        return *this;
    // Names come from this node, so a key that only the source holds is passed over. Children and
    // _configName stay untouched.
    std::list<QString> names;
    getList(names);
    for (const QString& name : names) {
        const Property* source = other._find(name);
        if (source)
            _find(name)->_isSet = source->_isSet;
    }
    return *this;
}

bool BaseConfig::checkAllPropInit()
{
    if (!PropertySet::checkAllPropInit())
        return false;
    for (auto& c : _children)
        if (!c.second->checkAllPropInit())
            return false;
    return true;
}

void BaseConfig::resetAll()
{
    PropertySet::resetAll();
    for (auto& c : _children)
        c.second->resetAll();
}

BaseConfig* BaseConfig::operator[](int index)
{
    return index >= 0 && index < childCount() ? _children[index].second : nullptr;
}

BaseConfig* BaseConfig::child(const QString& name) const
{
    for (const auto& c : _children)
        if (c.first == name)
            return c.second;
    return nullptr;
}

BaseConfig* BaseConfig::findPathChild(const QString& path)
{
    BaseConfig* node = this;
    // Empty parts are dropped, so "/autocal//exsearch/" walks the same nodes as
    // "autocal/exsearch".
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        node = node->child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

BaseConfig* BaseConfig::findPathChildParent(const QString& path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return nullptr;
    // The last element is cut off without checking that it exists: "exsearch/min_angle" yields the
    // node exsearch, and a single name yields this node.
    parts.removeLast();
    return findPathChild(parts.join(QLatin1Char('/')));
}

int BaseConfig::schemaVersion() const { return 0; }

void BaseConfig::registerChildConfig(const QString& name, BaseConfig* child)
{
    if (!child) {
        if (baseConfigLogger()->isWarningEnabled())
            baseConfigLogger()->forceLog(LogLevel::getWarning(), CONFIG, QStringLiteral("BADCONFIG"),
                               QStringLiteral("child configuration <%1> is null.").arg(name), QV_LOCATION);
        return;
    }
    child->_configName = name;
    for (auto& c : _children) {
        if (c.first == name) {
            // Replacing in place keeps the child's rank for operator[]; the former child keeps its
            // _configName.
            c.second = child;
            return;
        }
    }
    _children.emplace_back(name, child);
}

} // namespace qv
