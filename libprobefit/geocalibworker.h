#ifndef QV_LIBPROBEFIT_GEOCALIBWORKER_H
#define QV_LIBPROBEFIT_GEOCALIBWORKER_H

#include <libprobefit/calibgeotype.h>

namespace qv {

class GeoCalib;
class Logger;
struct LocationInfo;

// Base of the geometric calibration workers, owned by the front end (_myParent), whose
// inputs they read and whose shared outputs they write. _calib is a new record at every
// calibrate(); a record handed out earlier stays valid for its holders.
class GeoCalibWorker
{
public:
    explicit GeoCalibWorker(GeoCalib* parent);
    virtual ~GeoCalibWorker();

    virtual void initialization() = 0;
    // Calibrates when no calibration is available, then returns the last one.
    virtual CalibGeoType* getCalibData();
    virtual void calibrate() = 0;
    virtual void masking() = 0;

    GeoCalib* _myParent;
    CalibGeoType::Pointer _calib;
    bool _calibAvailable;

protected:
    // Loads the configuration section "calibration" from the parent's _paramFile; a
    // ConfigException is logged on `logger` and raised again as a ProcessingException with
    // its origin and code ("Caught ConfigException when trying to load <file>: <message>").
    void loadCalibrationSection(const Logger* logger, const LocationInfo& location) const;
    // Refuses a proximal field of view that is not finite and positive on both axes: logged on
    // `logger`, then thrown as a ProcessingException "CALIB_STD_BADFOV" (origin CONFIG) naming
    // both values.
    void requireProximalFov(const Logger* logger, const LocationInfo& location) const;

private:
    GeoCalibWorker(const GeoCalibWorker&) = delete;
    GeoCalibWorker& operator=(const GeoCalibWorker&) = delete;
};

// Base of the workers that re-fit a base calibration to the parent's raw image.
class GeoCalibWorkerREG : public GeoCalibWorker
{
public:
    explicit GeoCalibWorkerREG(GeoCalib* parent) : GeoCalibWorker(parent) {}
    ~GeoCalibWorkerREG() override;

    virtual void setBaseCalibration(CalibGeoType* base) { _baseCal = base; }
    virtual CalibGeoType* getBaseCalibration() const { return _baseCal; }
    virtual void registerBaseCal() = 0;
    virtual void transformBaseCal() = 0;

    CalibGeoType::Pointer _baseCal;
};

} // namespace qv

#endif
