#include <libprobefit/calibrationconfig.h>
#include <libprobefit/fiberdetectorfilter.h>

#include <fibrebundle.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <set>

namespace {

using qv::FiberDetectorFilterType;
using ImageType = itk::Image<qv::RawPixelType, 2>;

struct Detection
{
    std::vector<std::pair<double, double>> centres;
    qv::FiberDetectorFilterType::LabelImageType::Pointer components;
    std::vector<std::string> log;
};

// Restores the calibration section's values when it goes.
class SettingsScope
{
public:
    SettingsScope() { _saved = qv::calibrationConfig(); }
    ~SettingsScope() { qv::calibrationConfig() = _saved; }
    qv::StandardConfiguration& standard() { return qv::calibrationConfig().standard; }

private:
    qv::ConfigCalibration _saved;
};

Detection detect(const ImageType* image, float fx, float fy)
{
    auto filter = FiberDetectorFilterType::New();
    filter->SetCalibrationImage(image);
    filter->SetNormalizeFactors(fx, fy);
    filter->Update();
    Detection d;
    const auto* mesh = filter->GetOutput();
    for (unsigned int i = 0; i < mesh->GetNumberOfPoints(); ++i) {
        const auto p = mesh->GetPoint(i);
        d.centres.emplace_back(p[0], p[1]);
    }
    d.components = filter->GetComponentImage();
    d.log = filter->processLog();
    return d;
}

struct Mode
{
    const char* name;
    int bandpass;
    int immersion;
};

const Mode kModes[] = {
    {"morphological, marker watershed", 0, 0},
    {"morphological, immersion watershed", 0, 1},
    {"band-pass, marker watershed", 1, 0},
    {"band-pass, immersion watershed", 1, 1},
};

class FiberDetectorQuality : public ::testing::Test
{
protected:
    qv::test::ScopedEnv _resources{"VOVOVUVU_VIVO", QString::fromUtf8(QV_TEST_RESOURCES_DIR)};
};

TEST_F(FiberDetectorQuality, FindsTheFibresOfSyntheticBundles)
{
    struct Frame
    {
        qv::test::FibreBundleSpec spec;
        float factor;
    };
    Frame frames[2];
    frames[0].factor = 1.f;
    frames[1].spec.width = frames[1].spec.height = 320;
    frames[1].spec.pitch = 6.0;
    frames[1].spec.sigma = 1.65;
    frames[1].spec.fibreCount = 2000;
    frames[1].spec.seed = 7;
    frames[1].factor = 1.5f;

    for (const Frame& frame : frames) {
        const qv::test::FibreBundle bundle = qv::test::makeFibreBundle(frame.spec);
        for (const Mode& mode : kModes) {
            SettingsScope settings;
            settings.standard()._value_use_bandpass_filter = mode.bandpass;
            settings.standard()._value_use_matlab_watershed = mode.immersion;
            const Detection d = detect(bundle.image, frame.factor, frame.factor);
            const auto m = qv::test::matchCentres(bundle.fibres, d.centres);
            const double foundShare = double(m.matched) / double(m.fibres);
            const double strayShare = double(m.found - m.matched) / double(m.found);
            const double halfShare = double(m.withinHalf) / double(m.fibres);
            std::printf("pitch %.0f, %s: %zu fibres, %zu found, matched %.4f, stray %.4f, within 0.5 px %.4f, "
                        "median error %.3f px\n",
                        frame.spec.pitch, mode.name, m.fibres, m.found, foundShare, strayShare, halfShare,
                        m.medianError);
            EXPECT_GE(foundShare, 0.99) << mode.name << ", pitch " << frame.spec.pitch;
            EXPECT_LE(strayShare, 0.01) << mode.name << ", pitch " << frame.spec.pitch;
            if (!mode.immersion)
                EXPECT_GE(halfShare, 0.95) << mode.name << ", pitch " << frame.spec.pitch;
        }
    }
}

} // namespace
