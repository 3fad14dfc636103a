#ifndef QV_OBJECTMAPPER_H
#define QV_OBJECTMAPPER_H

#include <libobjbind/mapperbase.h>
#include <libobjbind/mappercmdinterface.h>
#include <libobjbind/varwrapperfactory.h>

#include <QString>
#include <boost/shared_ptr.hpp>

#include <map>

namespace qv {

// Object node: named variables and named child nodes. Keys are kept in QString order
// (UTF-16 code units), which is also the order of serialisation: variables first,
// then children. Bindings point into the caller's record, which must outlive the tree.
class ObjectMapper : public MapperBase
{
public:
    using ObjMap = std::map<QString, boost::shared_ptr<MapperBase>>;
    using VarMap = std::map<QString, boost::shared_ptr<VarWrapperBase>>;

    explicit ObjectMapper(const QString& tag) : _typeTag(tag) {}

    // T: double, bool, int, unsigned int, float, or a named enumeration. A binding with
    // the same key is replaced.
    template <class T>
    void addVar(const QString& key, T& var)
    {
        _varMap[key] = createVarWrapper(var);
    }

    void addMapper(const QString& key, boost::shared_ptr<MapperBase> child) { _objMap[key] = child; }

    void selectVariable(const QString& key) override
    {
        VarMap::const_iterator it = _varMap.find(key);
        if (it == _varMap.end()) {
            it = _dumbVarMap.find(key);
            if (it == _dumbVarMap.end())
                throwExObjMapper(QString::fromLatin1("Error, cannot select variable [") + key +
                                     QString::fromLatin1("]."),
                                 QString::fromLatin1("OM_SELVAR"));
        }
        _currVar = it->second;
    }

    boost::shared_ptr<MapperBase> getObject(const QString& key) override
    {
        ObjMap::const_iterator it = _objMap.find(key);
        if (it != _objMap.end())
            return it->second;
        it = _dumbObjMap.find(key);
        if (it != _dumbObjMap.end())
            return it->second;
        throwExObjMapper(QString::fromLatin1("Error, could not find object ") + key +
                             QString::fromLatin1(" in ObjectMapper."),
                         QString::fromLatin1("OM_GETOBJ"));
    }

    void setValue(const QString& v) override { _current().setValue(v); }
    void setValue(const int& v) override { _current().setValue(v); }
    void setValue(const unsigned int& v) override { _current().setValue(v); }
    void setValue(const short& v) override { _current().setValue(v); }
    void setValue(const unsigned short& v) override { _current().setValue(v); }
    void setValue(const float& v) override { _current().setValue(v); }
    void setValue(const double& v) override { _current().setValue(v); }
    void setValue(const bool& v) override { _current().setValue(v); }

    void reuse() override
    {
        for (auto& child : _objMap)
            child.second->reuse();
    }

    void finalize() override { afterParsing(); }

    void serialize(MapperCmdInterface& cmd) override
    {
        beforeSerialization();
        cmd.beginObj();
        bool first = true;
        for (const auto& var : _varMap) {
            if (!first)
                cmd.separate();
            first = false;
            cmd.name(var.first);
            var.second->serialize(cmd);
        }
        if (!_varMap.empty() && !_objMap.empty())
            cmd.separate();
        first = true;
        for (const auto& child : _objMap) {
            if (!first)
                cmd.separate();
            first = false;
            cmd.name(child.first);
            child.second->serialize(cmd);
        }
        cmd.endObj();
    }

private:
    VarWrapperBase& _current()
    {
        if (!_currVar)
            throwExObjMapper(QString::fromLatin1("Error, no variable selected."), QString::fromLatin1("OM_NOVAR"));
        return *_currVar;
    }

    ObjMap _objMap;
    VarMap _varMap;
    // Searched after the main tables by selectVariable and getObject; never serialised.
    VarMap _dumbVarMap;
    ObjMap _dumbObjMap;
    boost::shared_ptr<VarWrapperBase> _currVar;
    QString _typeTag;
};

} // namespace qv

#endif
