#ifndef QV_OBJECTBUILDER_H
#define QV_OBJECTBUILDER_H

#include <libobjbind/exobjmapper.h>
#include <libobjbind/mapperbase.h>
#include <libobjbind/mappercmdinterface.h>

#include <QString>
#include <boost/shared_ptr.hpp>

#include <deque>
#include <stack>

namespace qv {

// Rebuilds a mapper tree from a command stream: the first block is the root itself,
// each further block opens the child named by the pending key, values go to the
// variable named by the pending key of the innermost open block. One builder serves
// one stream; after an error it is left as it stood and must be abandoned.
class ObjectBuilder : public MapperCmdInterface
{
public:
    explicit ObjectBuilder(boost::shared_ptr<MapperBase> root) : _firstObj(true) { _objStack.push(root); }

    void beginObj() override
    {
        if (_firstObj) {
            _firstObj = false;
            return;
        }
        MapperBase& top = _top();
        top.selectChildObject(_currVarName);
        boost::shared_ptr<MapperBase> child = top.getObject(_currVarName);
        _objStack.push(child);
        _currVarName = QString();
    }
    void beginArray() override { beginObj(); }

    void endObj() override
    {
        _currVarName = QString();
        if (_objStack.empty())
            return;
        boost::shared_ptr<MapperBase> m = _objStack.top();
        m->selectParentObject();
        m->finalize();
        _objStack.pop();
        if (!_objStack.empty())
            _objStack.top()->commitChildObject();
    }
    void endArray() override { endObj(); }

    void name(const QString& key) override { _currVarName = key; }

    // Only a capacity hint; ignored once the root is closed.
    void reserve(unsigned int count) override
    {
        if (!_objStack.empty())
            _objStack.top()->reserveCapacity(count);
    }

    void value(const QString& v) override { _setValue(v); }
    void value(const bool& v) override { _setValue(v); }
    void value(const int& v) override { _setValue(v); }
    void value(const unsigned int& v) override { _setValue(v); }
    void value(const double& v) override { _setValue(v); }
    void value(const float& v) override { _setValue(v); }

private:
    // The innermost open mapper; after the root was closed nothing can receive the
    // command, which is refused rather than dropped.
    MapperBase& _top()
    {
        if (_objStack.empty())
            throwExObjMapper(QString::fromLatin1("Error, command received after the root object was closed."),
                             QString::fromLatin1("OB_CLOSED"));
        return *_objStack.top();
    }

    template <class T>
    void _setValue(const T& v)
    {
        MapperBase& top = _top();
        top.selectVariable(_currVarName);
        try {
            top.setValue(v);
        } catch (const ExObjMapper& e) {
            throwExObjMapper(QString::fromLatin1("Error on variable %1: %2\n").arg(_currVarName, e.getMessage()),
                             QString::fromLatin1("OB_SETVAL"));
        }
    }

    std::stack<boost::shared_ptr<MapperBase>, std::deque<boost::shared_ptr<MapperBase>>> _objStack;
    QString _currVarName;
    bool _firstObj;
};

} // namespace qv

#endif
