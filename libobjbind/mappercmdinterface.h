#ifndef QV_MAPPERCMDINTERFACE_H
#define QV_MAPPERCMDINTERFACE_H

#include <QString>

namespace qv {

// The command vocabulary through which a mapper tree is written and rebuilt.
// A well-formed stream is one block: beginObj, entries (name then item) separated by
// separate(), endObj; or beginArray, an optional reserve(count), items separated by
// separate(), endArray. An item is one value or a block.
// Every default forwards the command to the successor when there is one, so an
// interface that overrides nothing is a transparent link of a chain.
class MapperCmdInterface
{
public:
    MapperCmdInterface() : m_successor(nullptr) {}
    virtual ~MapperCmdInterface() {}

    virtual void beginObj()
    {
        if (m_successor)
            m_successor->beginObj();
    }
    virtual void endObj()
    {
        if (m_successor)
            m_successor->endObj();
    }
    virtual void beginArray()
    {
        if (m_successor)
            m_successor->beginArray();
    }
    virtual void reserve(unsigned int count)
    {
        if (m_successor)
            m_successor->reserve(count);
    }
    virtual void endArray()
    {
        if (m_successor)
            m_successor->endArray();
    }
    virtual void name(const QString& key)
    {
        if (m_successor)
            m_successor->name(key);
    }
    virtual void separate()
    {
        if (m_successor)
            m_successor->separate();
    }
    virtual void value(const QString& v)
    {
        if (m_successor)
            m_successor->value(v);
    }
    virtual void value(const bool& v)
    {
        if (m_successor)
            m_successor->value(v);
    }
    virtual void value(const int& v)
    {
        if (m_successor)
            m_successor->value(v);
    }
    virtual void value(const unsigned int& v)
    {
        if (m_successor)
            m_successor->value(v);
    }
    virtual void value(const double& v)
    {
        if (m_successor)
            m_successor->value(v);
    }
    virtual void value(const float& v)
    {
        if (m_successor)
            m_successor->value(v);
    }

protected:
    // Next link of a chain; not owned, may be null.
    MapperCmdInterface* m_successor;
};

} // namespace qv

#endif
