#ifndef QV_PROBEFIT_TESTS_CALIBRATORFIXTURES_H
#define QV_PROBEFIT_TESTS_CALIBRATORFIXTURES_H

// A calibrator of its own per test (not the process-wide one) over a fresh front end, the
// shipped resources, a temporary writable folder and the "ips" section restored afterwards.
// The small probe is a 64 x 48 raw frame with the fibres of a hexagonal lattice (pitch 6)
// inside a disc, each fibre's label covering the pixels nearest its centre, so a frame that
// is constant over each label gives that constant as the fibre's raw value.

#include "geocalibfixtures.h"
#include "ipsfixtures.h"

#include <libprobefit/calibrator.h>

#include <itktestimage.h>
#include <testenv.h>

#include <QFileInfo>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace qv {
namespace test {

struct SmallProbe
{
    static constexpr unsigned kWidth = 64, kHeight = 48;
    std::vector<float> centres; // x, y pairs, fibre k + 1 at pair k
    LabelImage2DType::Pointer labels;
    CalibGeoType::Pointer calib;

    SmallProbe()
    {
        centres = jitteredHexDisc(6.0, 20.0, 32.0, 24.0, 0.0, 1);
        labels = makeImage<LabelPixelType>(kWidth, kHeight, [this](double x, double y) {
            double best = std::numeric_limits<double>::max();
            unsigned label = 0;
            for (std::size_t k = 0; k < centres.size() / 2; ++k) {
                const double dx = x - centres[2 * k], dy = y - centres[2 * k + 1];
                if (dx * dx + dy * dy < best && dx * dx + dy * dy <= 9.0) {
                    best = dx * dx + dy * dy;
                    label = unsigned(k + 1);
                }
            }
            return double(label);
        });
        calib = CalibGeoType::New();
        calib->loadCalibFromData(frame([](unsigned) { return 100.0; }), labels, centres, boxOf(8, 0, 56, 47));
    }

    std::size_t fibres() const { return centres.size() / 2; }

    // Pixel value value(label) on every pixel; the raw image has unit spacing.
    RawImage2DType::Pointer frame(const std::function<double(unsigned)>& value) const
    {
        const LabelImage2DType* l = labels;
        return makeImage<RawPixelType>(kWidth, kHeight, [&](double x, double y) {
            return value(l->GetBufferPointer()[std::size_t(y) * kWidth + std::size_t(x)]);
        });
    }
};

class CalibratorFixture : public GeoCalibFixture
{
protected:
    static QString opticalModelConfig()
    {
        return SourceResources::path() + QStringLiteral("/etc/config/opticalmodel.xml");
    }

    // The inputs of calibrate() but for the file named by skip.
    void setCalibrationInputs(RawImage2DType* fiber, float pfx, float pfy, BundleBoxType* box, const char* skip = "")
    {
        const QString s = QString::fromLatin1(skip);
        if (s != QStringLiteral("setProximalFov"))
            cal.setProximalFov(pfx, pfy);
        if (s != QStringLiteral("setFiberImage"))
            cal.setFiberImage(fiber);
        if (s != QStringLiteral("setBundleBoundingBox"))
            cal.setBundleBoundingBox(box);
        if (s != QStringLiteral("setCalibGeoMode"))
            cal.setCalibGeoMode(GC_STD);
        if (s != QStringLiteral("setCalibGeoParam"))
            cal.setCalibGeoParam(shippedConfig());
    }

    // Inputs of both set-ups: background and injection references, fluorescence model
    // with the shipped file, Delaunay display.
    void setSetupInputs(RawImage2DType* background, RawImage2DType* injection)
    {
        cal.setBackgroundImage(background);
        cal.setInjectionReferenceImage(injection);
        cal.setOpticalModelMode(OM_FLUO, RICE_DISABLED);
        cal.setOpticalModelParam(opticalModelConfig());
        cal.setBlackLevel(0);
        cal.setMagnification(1.0f);
        cal.setImageProcStreamMode(IPS_DELAUNAY);
    }

    // The small probe installed and both set-ups run: background 100, injection 1100 on
    // every fibre (every correction 1).
    void setUpSmallProbe()
    {
        setCalibrationInputs(probe.calib->_fiber, 64.f, 48.f, boxOf(8, 0, 56, 47));
        cal.forceCalibration(probe.calib);
        setSetupInputs(probe.frame([](unsigned) { return 100.0; }), probe.frame([](unsigned) { return 1100.0; }));
        cal.initOpticalModel();
        cal.initImageProcStream();
    }

    bool written(const char* name) const { return QFileInfo::exists(folders.write() + QLatin1Char('/') + name); }

    WritableFolders folders;
    ScopedIpsConfig ipsConfig;
    SmallProbe probe;
    Calibrator cal;
};

} // namespace test
} // namespace qv

#endif
