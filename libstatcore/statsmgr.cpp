/*
 * Lists the statistics on offer and creates them by name. List and factory share the same
 * constants, so each listed name can be made.
 */
#include "statsmgr.h"

#include "statbase.h"

namespace qv {

namespace {

const QString statMax = QStringLiteral("Max");
const QString statMean = QStringLiteral("Mean");
const QString statMedian = QStringLiteral("Median");
const QString statMin = QStringLiteral("Min");

} // namespace

StatsMgr::StatsMgr() : _names {statMax, statMean, statMedian, statMin} {}

StatsMgr::~StatsMgr() = default;

// A further statistic needs a constant, an entry in the constructor's list and a branch here.
StatBase* StatsMgr::doMakeStat(const QString& name, int)
{
    if (name == statMax)
        return new StatMax(name);
    if (name == statMean)
        return new StatMean(name);
    if (name == statMedian)
        return new StatMedian(name);
    if (name == statMin)
        return new StatMin(name);
    return nullptr;
}

std::list<QString> StatsMgr::getStatsNames() const { return _names; }

} // namespace qv
