#ifndef QV_LIBFIBREGAIN_RICECONFIGMAPPER_H
#define QV_LIBFIBREGAIN_RICECONFIGMAPPER_H

#include <libfibregain/riceconfig.h>
#include <libobjbind/findmapper.h>
#include <libobjbind/objectmapper.h>

#include <QString>
#include <boost/shared_ptr.hpp>

// Bindings of the estimator's configuration records to the keys of its JSON files. Each
// mapper binds the fields of the record it is built over (which must outlive it) and owns
// the mappers of the sub-records; solver dump paths are not bound.

namespace qv {

class EstimationLaunchArbiterConfigMapper : public ObjectMapper
{
public:
    EstimationLaunchArbiterConfigMapper(const QString& tag, EstimationLaunchArbiterConfig& config);
};

class NeighborFibersSignalRegressionConfigMapper : public ObjectMapper
{
public:
    NeighborFibersSignalRegressionConfigMapper(const QString& tag, NeighborFibersSignalRegressionConfig& config);
};

class CoeffSolverConfigMapper : public ObjectMapper
{
public:
    CoeffSolverConfigMapper(const QString& tag, CoeffSolverConfig& config);
};

class GainSolverConfigMapper : public CoeffSolverConfigMapper
{
public:
    GainSolverConfigMapper(const QString& tag, GainSolverConfig& config);
};

class OffsetSolverConfigMapper : public CoeffSolverConfigMapper
{
public:
    OffsetSolverConfigMapper(const QString& tag, OffsetSolverConfig& config);
};

class RiceWorkerConfigMapper : public ObjectMapper
{
public:
    RiceWorkerConfigMapper(const QString& tag, RiceWorkerConfig& config);
};

class RiceConfigMapper : public ObjectMapper
{
public:
    RiceConfigMapper(const QString& tag, RiceConfig& config);
};

// A RiceConfigMapper tagged "rice".
template <>
boost::shared_ptr<ObjectMapper> findMapper<RiceConfig>(RiceConfig& record);

} // namespace qv

#endif
