#ifndef QV_PROBEFIT_TESTS_GEOCALIBFIXTURES_H
#define QV_PROBEFIT_TESTS_GEOCALIBFIXTURES_H

#include <libjournal/logger.h>
#include <libprobefit/calibrationconfig.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/geocalib.h>
#include <libprobefit/geocalibworker.h>

#include <fibrebundle.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qv {
namespace test {

inline GeoCalib* frontEnd() { return SimpleSingleton<GeoCalib>::instance(); }

// Puts the process-wide front end back into its state after construction.
inline void resetFrontEnd()
{
    GeoCalib* g = frontEnd();
    g->_geoCalibWorker.reset();
    g->selectGeoCalibMode(GC_UNK);
    g->_bboxIsValid = false;
    g->_bbox = nullptr;
    g->_paramFile.clear();
    g->_basecalib = nullptr;
    g->_rawFiber = nullptr;
    g->_confImage = nullptr;
    g->_confRate = 0.f;
    g->_prog.reset();
    g->_offsetLS = -1.f;
    g->_estimatedOffsetLS = -1.f;
    g->setProximalFov(0.f, 0.f);
}

inline BundleBoxType::Pointer bundleBox(float x0, float y0, float x1, float y1)
{
    BundleBoxType::Pointer box = BundleBoxType::New();
    BundleBoxType::PointType lo, hi;
    lo[0] = x0;
    lo[1] = y0;
    hi[0] = x1;
    hi[1] = y1;
    box->SetMinimum(lo);
    box->SetMaximum(hi);
    return box;
}

// A logger's level for the lifetime of the object.
class ScopedLogLevel
{
public:
    ScopedLogLevel(const char* name, const LogLevel& level)
        : _logger(Logger::logger(name)), _old(_logger->effectiveLevel())
    {
        _logger->setLevel(level);
    }
    ~ScopedLogLevel() { _logger->setLevel(_old); }
    ScopedLogLevel(const ScopedLogLevel&) = delete;
    ScopedLogLevel& operator=(const ScopedLogLevel&) = delete;

private:
    Logger* _logger;
    LogLevel _old;
};

// Each test starts from a fresh front end with the shipped "calibration" file as its
// configuration file and the shipped resources; the section, the front end and the
// distortion manager are put back afterwards.
class GeoCalibFixture : public ::testing::Test
{
protected:
    GeoCalibFixture()
    {
        _savedConfig = calibrationConfig();
        DistoMgr* disto = SimpleSingleton<DistoMgr>::instance();
        disto->getDistortionParameters(_t0, _t1);
        _distoValid = disto->isValid();
        resetFrontEnd();
        frontEnd()->_paramFile = shippedConfig();
    }
    ~GeoCalibFixture() override
    {
        resetFrontEnd();
        calibrationConfig() = _savedConfig;
        DistoMgr* disto = SimpleSingleton<DistoMgr>::instance();
        disto->computeDistortionsFromParameters(_t0, _t1);
        disto->setValid(_distoValid);
    }

    static QString shippedConfig() { return SourceResources::path() + QStringLiteral("/etc/config/calibration.xml"); }
    static StandardConfiguration& standard() { return calibrationConfig().standard; }

    SourceResources _resources;
    // The workers' results are logged at info level.
    ScopedLogLevel _stdInfo {"calibration.stdcalib", LogLevel::getInfo()};
    ScopedLogLevel _subInfo {"calibration.subcalib", LogLevel::getInfo()};

private:
    ConfigCalibration _savedConfig;
    double _t0 = 0.0, _t1 = 0.0;
    bool _distoValid = false;
};

// Centres of a calibration's mesh, in mesh order.
inline std::vector<std::pair<double, double>> centresOf(const FiberMeshType* mesh)
{
    std::vector<std::pair<double, double>> centres;
    for (unsigned int i = 0; mesh && i < mesh->GetNumberOfPoints(); ++i) {
        const FiberMeshType::PointType p = mesh->GetPoint(i);
        centres.emplace_back(p[0], p[1]);
    }
    return centres;
}

} // namespace test
} // namespace qv

#endif
