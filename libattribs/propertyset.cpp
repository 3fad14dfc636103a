/*
 * Keeps a map from names to typed bindings and moves values between the callers' variables and
 * typed or textual arguments. Registration fills a binding and writes the start value at once;
 * later calls look the name up, check the type tag and then go through the pointer. The map owns
 * the bindings but not the variables, so a value changed directly by its owner shows up in the
 * next read. _isSet records whether a value was supplied, by a default or by a successful set, and
 * is not updated by such direct changes.
 */
#include <libattribs/propertyset.h>

#include <libjournal/logger.h>

#include <cstdio>

namespace qv {

namespace {

// The logger is looked up on first use and then kept for the life of the program.
Logger* propertyLogger()
{
    static Logger* const log = Logger::logger("property");
    return log;
}

void warn(const char* format, const QString& name, const LocationInfo& location)
{
    Logger* log = propertyLogger();
    // The level is tested first, so the message text is not built when warnings are off.
    if (log->isWarningEnabled())
        log->forceLog(LogLevel::getWarning(), SOFTWARE, QStringLiteral("BADPROPERTY"),
                      QString::fromLatin1(format).arg(name), location);
}

// A macro, so that QV_LOCATION is expanded where the warning is raised and not inside warn.
#define QV_PROPERTY_WARN(format, name) warn(format, name, QV_LOCATION)

} // namespace

PropertySet::PropertySet() = default;
PropertySet::~PropertySet() = default;

// Creates an empty binding for a new name. A name registered again gets its existing entry back,
// and registerVar then overwrites all its fields, so the last registration wins.
Property& PropertySet::_entry(const QString& name) { return _propMap[name]; }

// Unlike _entry this never adds a name. The pointer stays valid while other names are added, since
// std::map does not move its elements.
Property* PropertySet::_find(const QString& name)
{
    auto it = _propMap.find(name);
    return it == _propMap.end() ? nullptr : &it->second;
}

const Property* PropertySet::_find(const QString& name) const
{
    auto it = _propMap.find(name);
    return it == _propMap.end() ? nullptr : &it->second;
}

// Overwrites the variable at once: with the default, or with 0 when defaultValue is null, and then
// the property counts as not set. The default's address is kept, not its value, so a later reset
// reads whatever it holds by then.
void PropertySet::registerVar(const QString& name, int* var, int* defaultValue)
{
    *var = defaultValue ? *defaultValue : 0;
    Property& p = _entry(name);
    p.data.i = var;
    p._defaultValue.i = defaultValue;
    p._hex = HexAdapter();
    p.type = Property::T_INT;
    p._isSet = defaultValue != nullptr;
}

void PropertySet::registerVar(const QString& name, unsigned int* var, unsigned int* defaultValue)
{
    *var = defaultValue ? *defaultValue : 0u;
    Property& p = _entry(name);
    p.data.u = var;
    p._defaultValue.u = defaultValue;
    p._hex = HexAdapter();
    p.type = Property::T_UINT;
    p._isSet = defaultValue != nullptr;
}

// The variable is reached through _hex alone, so data is cleared. The default is a signed int
// converted to unsigned: -1 becomes 0xffffffff with 32-bit integers.
void PropertySet::registerVar(const QString& name, const HexAdapter& var, int* defaultValue)
{
    *var._val = defaultValue ? static_cast<unsigned int>(*defaultValue) : 0u;
    Property& p = _entry(name);
    p.data.any = nullptr;
    p._defaultValue.i = defaultValue;
    p._hex = var;
    p.type = Property::T_HEXA;
    p._isSet = defaultValue != nullptr;
}

void PropertySet::registerVar(const QString& name, float* var, float* defaultValue)
{
    *var = defaultValue ? *defaultValue : 0.0f;
    Property& p = _entry(name);
    p.data.f = var;
    p._defaultValue.f = defaultValue;
    p._hex = HexAdapter();
    p.type = Property::T_FLOAT;
    p._isSet = defaultValue != nullptr;
}

void PropertySet::registerVar(const QString& name, bool* var, bool* defaultValue)
{
    *var = defaultValue ? *defaultValue : false;
    Property& p = _entry(name);
    p.data.b = var;
    p._defaultValue.b = defaultValue;
    p._hex = HexAdapter();
    p.type = Property::T_BOOL;
    p._isSet = defaultValue != nullptr;
}

void PropertySet::registerVar(const QString& name, QString* var, QString* defaultValue)
{
    *var = defaultValue ? *defaultValue : QString();
    Property& p = _entry(name);
    p.data.s = var;
    p._defaultValue.s = defaultValue;
    p._hex = HexAdapter();
    p.type = Property::T_STR;
    p._isSet = defaultValue != nullptr;
}

// Serves integer and hexadecimal properties. An unknown name is logged, while a property of
// another type is refused with false only. A refused call changes neither the variable nor _isSet.
bool PropertySet::set(const QString& name, int v)
{
    Property* p = _find(name);
    if (!p) {
        QV_PROPERTY_WARN("property <%1> does not exist.", name);
        return false;
    }
    if (p->type == Property::T_INT)
        *p->data.i = v;
    else if (p->type == Property::T_HEXA)
        *p->_hex._val = static_cast<unsigned int>(v);
    else
        return false;
    p->_isSet = true;
    return true;
}

// Types must match exactly: the overload follows the argument's type, so set(name, 1) reaches the
// int version and is refused for a float property.
bool PropertySet::set(const QString& name, float v)
{
    Property* p = _find(name);
    if (!p) {
        QV_PROPERTY_WARN("property <%1> does not exist.", name);
        return false;
    }
    if (p->type != Property::T_FLOAT)
        return false;
    *p->data.f = v;
    p->_isSet = true;
    return true;
}

bool PropertySet::set(const QString& name, const QString& v)
{
    Property* p = _find(name);
    if (!p) {
        QV_PROPERTY_WARN("property <%1> does not exist.", name);
        return false;
    }
    if (p->type != Property::T_STR)
        return false;
    *p->data.s = v;
    p->_isSet = true;
    return true;
}

bool PropertySet::set(const QString& name, bool v)
{
    Property* p = _find(name);
    if (!p) {
        QV_PROPERTY_WARN("property <%1> does not exist.", name);
        return false;
    }
    if (p->type != Property::T_BOOL)
        return false;
    *p->data.b = v;
    p->_isSet = true;
    return true;
}

// On failure out is left as it was, so a caller may preload it with a fallback. Both an unknown
// name and a wrong type are logged here.
bool PropertySet::get(const QString& name, int& out) const
{
    const Property* p = _find(name);
    if (!p) {
        QV_PROPERTY_WARN("property <%1> does not exist.", name);
        return false;
    }
    if (p->type != Property::T_INT) {
        QV_PROPERTY_WARN("property <%1> is not an integer.", name);
        return false;
    }
    out = *p->data.i;
    return true;
}

bool PropertySet::get(const QString& name, float& out) const
{
    const Property* p = _find(name);
    if (!p) {
        QV_PROPERTY_WARN("property <%1> does not exist.", name);
        return false;
    }
    if (p->type != Property::T_FLOAT) {
        QV_PROPERTY_WARN("property <%1> is not a float.", name);
        return false;
    }
    out = *p->data.f;
    return true;
}

// Also reads hexadecimal properties, as bare digits: 255 gives "ff", while getAsString gives
// "0xff".
bool PropertySet::get(const QString& name, QString& out) const
{
    const Property* p = _find(name);
    if (!p) {
        QV_PROPERTY_WARN("property <%1> does not exist.", name);
        return false;
    }
    if (p->type == Property::T_STR) {
        out = *p->data.s;
        return true;
    }
    if (p->type == Property::T_HEXA) {
        out = QString::number(*p->_hex._val, 16);
        return true;
    }
    QV_PROPERTY_WARN("property <%1> is not a string.", name);
    return false;
}

bool PropertySet::get(const QString& name, bool& out) const
{
    const Property* p = _find(name);
    if (!p) {
        QV_PROPERTY_WARN("property <%1> does not exist.", name);
        return false;
    }
    if (p->type != Property::T_BOOL) {
        QV_PROPERTY_WARN("property <%1> is not a boolean.", name);
        return false;
    }
    out = *p->data.b;
    return true;
}

// Parses the text by the registered type and sets _isSet to the outcome, so a failed parse also
// clears an earlier true. Unknown names return false without a warning.
bool PropertySet::setFromString(const QString& name, const QString& text)
{
    Property* p = _find(name);
    if (!p)
        return false;
    bool ok = false;
    switch (p->type) {
    // Qt returns 0 for text it cannot parse, and that 0 is stored: "12a" leaves the variable at 0
    // with ok false. The other numeric kinds work the same way.
    case Property::T_INT: *p->data.i = text.toInt(&ok, 10); break;
    case Property::T_UINT: *p->data.u = text.toUInt(&ok, 10); break;
    case Property::T_HEXA: *p->_hex._val = text.toUInt(&ok, 16); break;
    case Property::T_FLOAT: *p->data.f = text.toFloat(&ok); break;
    case Property::T_STR:
        *p->data.s = text;
        ok = true;
        break;
    case Property::T_BOOL: {
        // Case does not matter, so "TRUE" is accepted. Any other word, such as "1", leaves the
        // variable alone but still marks the property as not set.
        const QString lower = text.toLower();
        if (lower == QLatin1String("true")) {
            *p->data.b = true;
            ok = true;
        } else if (lower == QLatin1String("false")) {
            *p->data.b = false;
            ok = true;
        }
        break;
    }
    case Property::T_EMPTY: return false;
    }
    p->_isSet = ok;
    return ok;
}

bool PropertySet::getAsString(const QString& name, QString& text) const
{
    const Property* p = _find(name);
    if (!p)
        return false;
    // The formatting result is not passed on: true means only that the name is registered.
    p->AsString(text);
    return true;
}

// Puts back the state registration left: the default, or zero, false or empty text without one, in
// which case the property counts as not set. An empty binding has no variable and is skipped.
void PropertySet::_reset(Property& p)
{
    const bool hasDefault = p._defaultValue.any != nullptr;
    switch (p.type) {
    case Property::T_INT: *p.data.i = hasDefault ? *p._defaultValue.i : 0; break;
    case Property::T_UINT: *p.data.u = hasDefault ? *p._defaultValue.u : 0u; break;
    // The default of a hexadecimal property was registered as an int pointer, so it is read
    // through i.
    case Property::T_HEXA: *p._hex._val = hasDefault ? static_cast<unsigned int>(*p._defaultValue.i) : 0u; break;
    case Property::T_FLOAT: *p.data.f = hasDefault ? *p._defaultValue.f : 0.0f; break;
    case Property::T_STR: *p.data.s = hasDefault ? *p._defaultValue.s : QString(); break;
    case Property::T_BOOL: *p.data.b = hasDefault ? *p._defaultValue.b : false; break;
    case Property::T_EMPTY: return;
    }
    p._isSet = hasDefault;
}

bool PropertySet::reset(const QString& name)
{
    Property* p = _find(name);
    if (!p)
        return false;
    _reset(*p);
    return true;
}

void PropertySet::resetAll()
{
    for (auto& entry : _propMap)
        _reset(entry.second);
}

bool PropertySet::isSet(const QString& name) const
{
    const Property* p = _find(name);
    return p && p->_isSet;
}

// True for a set with no properties, since nothing is missing.
bool PropertySet::checkAllPropInit()
{
    for (const auto& entry : _propMap)
        if (!entry.second._isSet)
            return false;
    return true;
}

bool PropertySet::hasProperty(const QString& name) { return _find(name) != nullptr; }

void PropertySet::getList(std::list<QString>& names) const
{
    // Appends in the map's sorted name order; names already in the list stay.
    for (const auto& entry : _propMap)
        names.push_back(entry.first);
}

// Builds one line in name order: an int a = 3 and a bool b = true give "a=[3],b=[true]".
QString PropertySet::getRecapString() const
{
    const QString separator = QStringLiteral(",");
    QString recap;
    for (const auto& entry : _propMap) {
        QString text;
        entry.second.AsString(text);
        recap += QStringLiteral("%1=[%2]%3").arg(entry.first).arg(text).arg(separator);
    }
    // Drops the comma after the last entry; an empty set has none and yields an empty text.
    if (recap.endsWith(separator))
        recap.chop(separator.size());
    return recap;
}

void PropertySet::dumpDebug() const
{
    std::printf("----------------------- Properties :\n");
    for (const auto& entry : _propMap) {
        QString text;
        entry.second.AsString(text);
        std::printf("%s :\t%s\n", entry.first.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    }
    std::printf("----------------------- End\n");
    // Flushed so that the dump appears at once even when stdout is buffered.
    std::fflush(stdout);
}

} // namespace qv

#undef QV_PROPERTY_WARN
