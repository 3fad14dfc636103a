#ifndef QV_STATPROVIDER_H
#define QV_STATPROVIDER_H

#include <QString>
#include <list>

namespace qv {

// What a plug-in implements to publish per-frame values (columns of per-frame tables):
// a label, the field names, and the current frame's values in the same order.
class StatProvider
{
public:
    StatProvider();
    virtual ~StatProvider();

    virtual QString statLabel() const = 0;
    virtual void getFieldDescription(std::list<QString>& fields) const = 0;
    virtual void getStats(std::list<QString>& values) = 0;
};

} // namespace qv

#endif
