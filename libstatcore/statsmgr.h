#ifndef QV_STATSMGR_H
#define QV_STATSMGR_H

#include <QString>
#include <list>

namespace qv {

class StatBase;

// The statistics offered to the user, "Max", "Mean", "Median", "Min" in this order, and
// the factory that makes them by exact (case-sensitive) name.
class StatsMgr
{
public:
    StatsMgr();
    virtual ~StatsMgr();

    // A new statistic owned by the caller; null for any other name. bl is ignored.
    virtual StatBase* doMakeStat(const QString& name, int bl);
    virtual std::list<QString> getStatsNames() const;

private:
    std::list<QString> _names;
};

} // namespace qv

#endif
