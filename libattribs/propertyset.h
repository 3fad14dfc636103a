#ifndef QV_PROPERTYSET_H
#define QV_PROPERTYSET_H

#include <libattribs/property.h>

#include <QString>
#include <list>
#include <map>

namespace qv {

// Named registry of typed configuration variables. The set only points at the
// variables; it never throws and reports misuse with "BADPROPERTY" warnings.
class PropertySet
{
public:
    PropertySet();
    virtual ~PropertySet();
    virtual bool checkAllPropInit();
    virtual void resetAll();

    void registerVar(const QString& name, int* var, int* defaultValue);
    void registerVar(const QString& name, unsigned int* var, unsigned int* defaultValue);
    void registerVar(const QString& name, const HexAdapter& var, int* defaultValue);
    void registerVar(const QString& name, float* var, float* defaultValue);
    void registerVar(const QString& name, bool* var, bool* defaultValue);
    void registerVar(const QString& name, QString* var, QString* defaultValue);

    bool set(const QString& name, int v);
    bool set(const QString& name, float v);
    bool set(const QString& name, const QString& v);
    bool set(const QString& name, bool v);

    bool get(const QString& name, int& out) const;
    bool get(const QString& name, float& out) const;
    bool get(const QString& name, QString& out) const;
    bool get(const QString& name, bool& out) const;

    bool setFromString(const QString& name, const QString& text);
    bool getAsString(const QString& name, QString& text) const;
    bool reset(const QString& name);
    bool isSet(const QString& name) const;
    bool hasProperty(const QString& name);
    void getList(std::list<QString>& names) const;
    QString getRecapString() const;
    void dumpDebug() const;

protected:
    // The binding of a key, null when the name is not registered.
    Property* _find(const QString& name);
    const Property* _find(const QString& name) const;

private:
    Property& _entry(const QString& name);
    static void _reset(Property& p);

    std::map<QString, Property> _propMap;
};

} // namespace qv

#endif
