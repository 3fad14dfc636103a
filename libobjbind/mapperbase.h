#ifndef QV_MAPPERBASE_H
#define QV_MAPPERBASE_H

#include <libobjbind/exobjmapper.h>

#include <QString>
#include <boost/shared_ptr.hpp>

namespace qv {

class MapperCmdInterface;

// A node of a mapper tree. Readers drive it through selectVariable/setValue and
// getObject; writers ask it to serialize itself. The defaults refuse names, children
// and values, and do nothing for the hooks.
class MapperBase
{
public:
    virtual ~MapperBase() {}

    virtual void selectVariable(const QString&)
    {
        throwExObjMapper(QString::fromLatin1("Error, mapper dont have named variables."),
                         QString::fromLatin1("MB_SELVAR"));
    }
    virtual boost::shared_ptr<MapperBase> getObject(const QString& key)
    {
        throwExObjMapper(QString::fromLatin1("Error in getting subObject ") + key +
                             QString::fromLatin1(", mapper dont have named subobject at all."),
                         QString::fromLatin1("MB_GETOBJ"));
    }
    virtual void beforeSerialization() {}
    virtual void afterParsing() {}
    // Empties the sequences held under this node, so that a read fills them anew.
    virtual void reuse() = 0;
    virtual void reserveCapacity(unsigned int) {}
    virtual void commitChildObject() {}
    virtual void finalize() {}
    virtual void selectChildObject(const QString&) {}
    virtual void selectParentObject() {}
    virtual void setValue(const QString&) { _invalidValue("qstring"); }
    virtual void setValue(const int&) { _invalidValue("int32"); }
    virtual void setValue(const unsigned int&) { _invalidValue("uint32"); }
    virtual void setValue(const short&) { _invalidValue("int16"); }
    virtual void setValue(const unsigned short&) { _invalidValue("uint16"); }
    virtual void setValue(const float&) { _invalidValue("float"); }
    virtual void setValue(const double&) { _invalidValue("double"); }
    virtual void setValue(const bool&) { _invalidValue("bool"); }
    virtual void serialize(MapperCmdInterface& cmd) = 0;

private:
    [[noreturn]] static void _invalidValue(const char* typeName)
    {
        throwExObjMapper(QString::fromLatin1("Error, invalid %1 value type.").arg(QString::fromLatin1(typeName)),
                         QString::fromLatin1("VWB_SV"));
    }
};

} // namespace qv

#endif
