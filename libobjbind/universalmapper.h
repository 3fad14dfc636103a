#ifndef QV_UNIVERSALMAPPER_H
#define QV_UNIVERSALMAPPER_H

#include <libobjbind/objectmapper.h>
#include <libobjbind/varwrapper.h>

#include <boost/blank.hpp>
#include <boost/shared_ptr.hpp>

#include <vector>

namespace qv {

// Sequence node: exposes a vector of numbers as an array. Every value appends one
// element, set as a variable of the element type would be (a refused value leaves the
// appended 0 in place). The vector is not owned and must outlive the node.
// Factory and Filter are policy slots with no effect in the instances used here.
template <class Seq, class Factory = boost::blank, class Filter = boost::blank>
class UniversalSeqMapper : public ObjectMapper
{
public:
    using value_type = typename Seq::value_type;

    explicit UniversalSeqMapper(Seq& seq) : ObjectMapper(QString()), m_seq(&seq) {}

    void selectVariable(const QString&) override {}

    boost::shared_ptr<MapperBase> getObject(const QString&) override
    {
        m_seq->push_back(value_type(0));
        throwExObjMapper(QString::fromLatin1("error while setting value (object/integral type mismatch)."),
                         QString::fromLatin1("UM_MISMATCH2"));
    }

    void setValue(const QString& v) override { _append(v); }
    void setValue(const int& v) override { _append(v); }
    void setValue(const unsigned int& v) override { _append(v); }
    void setValue(const short& v) override { _append(v); }
    void setValue(const unsigned short& v) override { _append(v); }
    void setValue(const float& v) override { _append(v); }
    void setValue(const double& v) override { _append(v); }
    void setValue(const bool& v) override { _append(v); }

    void reserveCapacity(unsigned int n) override { m_seq->reserve(n); }
    void reuse() override { m_seq->clear(); }

    void serialize(MapperCmdInterface& cmd) override
    {
        cmd.beginArray();
        cmd.reserve(static_cast<unsigned int>(m_seq->size()));
        for (typename Seq::size_type i = 0; i < m_seq->size(); ++i) {
            if (i != 0)
                cmd.separate();
            const value_type& v = (*m_seq)[i];
            cmd.value(v);
        }
        cmd.endArray();
    }

private:
    template <class S>
    void _append(const S& v)
    {
        m_seq->push_back(value_type(0));
        VarWrapper<value_type>(m_seq->back()).setValue(v);
    }

    Seq* m_seq;
    Factory m_factory;
    Filter m_filter;
};

template <class T>
boost::shared_ptr<ObjectMapper> createUniversalMapper(std::vector<T>& v)
{
    return boost::shared_ptr<ObjectMapper>(new UniversalSeqMapper<std::vector<T>>(v));
}

} // namespace qv

#endif
