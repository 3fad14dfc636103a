#ifndef QV_BASECONFIG_H
#define QV_BASECONFIG_H

#include <libattribs/propertyset.h>

#include <QString>
#include <utility>
#include <vector>

namespace qv {

// A configuration node: its keys are a property set bound to the record's own members
// (`_value_<key>`, `_defaultValue_<key>`), and it holds named, non-owned child nodes
// (usually members of the record). Records register their keys and children in their
// constructors.
//
// Assignment copies the set flags of the keys both nodes hold and nothing else: a
// record's own (defaulted) assignment then copies its value, default and child members,
// so the copy holds the source's values while its keys stay bound to its own members.
// Copy construction is deleted, as a copy could not bind its keys.
class BaseConfig : public PropertySet
{
public:
    BaseConfig();
    BaseConfig(const BaseConfig&) = delete;
    BaseConfig& operator=(const BaseConfig& other);
    ~BaseConfig() override;

    // Own keys and those of every child, recursively.
    bool checkAllPropInit() override;
    void resetAll() override;
    // The child of that registration rank, null out of range.
    virtual BaseConfig* operator[](int index);
    // The node at a path of child names separated by '/' ("" is this node), else null.
    virtual BaseConfig* findPathChild(const QString& path);
    // The node holding the last element of the path (a key or a child), else null.
    virtual BaseConfig* findPathChildParent(const QString& path);
    // Version of the record layout; 0 unless a record says otherwise.
    virtual int schemaVersion() const;

    // Registers (or replaces) a child under `name`; the child takes `name` as its
    // configName(). A null child is refused with a "BADCONFIG" warning.
    void registerChildConfig(const QString& name, BaseConfig* child);
    int childCount() const { return static_cast<int>(_children.size()); }
    const QString& childName(int index) const { return _children[index].first; }
    BaseConfig* child(const QString& name) const;
    const QString& configName() const { return _configName; }

    // Key binding for the parser and writer of configuration files.
    const Property* keyBinding(const QString& name) const { return _find(name); }

private:
    QString _configName;
    std::vector<std::pair<QString, BaseConfig*>> _children; // registration order
};

} // namespace qv

#endif
