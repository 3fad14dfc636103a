/*
 * Runs the fibre detection filter on synthetic frames whose fibre centres are known and checks the
 * regions it returns, its log and its errors. The fixture copies the global calibration
 * configuration and puts it back, so a test may change it freely. A test writes its switches
 * first, then calls detect(), which builds a new filter, runs it and gathers the results in a
 * Detection. checkQuality() compares the centres with the true ones and checkLabels() checks the
 * numbering; the remaining tests look at the label image, the log or the exception directly.
 */
#include <libprobefit/calibrationconfig.h>
#include <libprobefit/fiberdetectorfilter.h>
#include <libprobefit/geocalibworkerstd.h>

#include <fibrebundle.h>
#include <itktestimage.h>
#include <libbasics/processingexception.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using qv::FiberDetectorFilterType;
using ImageType = itk::Image<qv::RawPixelType, 2>;
using LabelImageType = FiberDetectorFilterType::LabelImageType;

// What one run leaves behind, kept after the filter itself is gone; the smart pointer holds the
// label image alive.
struct Detection
{
    // (x, y) in mesh point order; pointData is filled in the same loop, so both have the same
    // length and index.
    std::vector<std::pair<double, double>> centres;
    std::vector<qv::LabelPixelType> pointData;
    LabelImageType::Pointer components;
    std::vector<std::string> log;
    std::vector<float> meanLog;
};

Detection detect(const ImageType* image, float factor)
{
    auto filter = FiberDetectorFilterType::New();
    filter->SetCalibrationImage(image);
    // The same factor serves both axes, as the synthetic frames have square pixels.
    filter->SetNormalizeFactors(factor, factor);
    filter->Update();
    Detection d;
    const auto* mesh = filter->GetOutput();
    for (unsigned int i = 0; i < mesh->GetNumberOfPoints(); ++i) {
        const auto p = mesh->GetPoint(i);
        d.centres.emplace_back(p[0], p[1]);
        // Starts at 0 because GetPointData leaves it untouched for a point without data. The 0
        // then fails checkLabels(), which expects labels from 1 up.
        qv::LabelPixelType data = 0;
        mesh->GetPointData(i, &data);
        d.pointData.push_back(data);
    }
    d.components = filter->GetComponentImage();
    d.log = filter->processLog();
    d.meanLog = filter->fiberSizeMeanLog();
    return d;
}

// Shipped settings and resources for every test; the section is put back afterwards.
class FiberDetector : public ::testing::Test
{
protected:
    // The copy is taken in the body, after _resources has been built, and the destructor puts it
    // back before _resources goes.
    FiberDetector() { _saved = qv::calibrationConfig(); }
    ~FiberDetector() override { qv::calibrationConfig() = _saved; }

    void setMode(int bandpass, int immersion)
    {
        // Writes to the global configuration, so the setting holds for every later detect() of the
        // same test until it is changed again.
        standard()._value_use_bandpass_filter = bandpass;
        standard()._value_use_matlab_watershed = immersion;
    }
    qv::StandardConfiguration& standard() { return qv::calibrationConfig().standard; }

    qv::test::SourceResources _resources;

private:
    qv::ConfigCalibration _saved;
};

struct QualityCase
{
    const char* name;
    int bandpass;
    int immersion;
    // Smallest share of the true fibres whose centre must be found within 0.5 pixel; 0.0 switches
    // this check off.
    double minWithinHalf;
};

// The factor the standard calibration sets for a frame of this pitch (3.3 µm between fibres).
float productionFactor(double pitch)
{
    const itk::Size<2> size = {{1000, 1000}};
    // The 1000 pixels cancel out: the field per pixel is 3.3 / pitch. Pitch 4 gives a field of 825
    // µm, or 0.825 µm per pixel, and pitch 6 gives 550 µm, or 0.55.
    const float fov = static_cast<float>(1000 * 3.3 / pitch);
    float fx = 1.f, fy = 1.f;
    qv::GeoCalibWorkerSTD::normalizeFactors(size, fov, fov, fx, fy);
    // Size and field are the same on both axes, so one factor is enough.
    return fx;
}

// Passes when at least 99 % of the fibres are matched and at most 1 % of the regions match none.
// The shares have different bases: 4960 matches among 5000 fibres and 4980 regions give found
// 0.992 and stray 20 / 4980 = 0.004.
void checkQuality(const qv::test::FibreBundle& bundle, const Detection& d, const QualityCase& c, double pitch,
                  float factor)
{
    const auto m = qv::test::matchCentres(bundle.fibres, d.centres);
    const double found = double(m.matched) / double(m.fibres);
    // Without any region this is 0 / 0, a NaN, and the EXPECT_LE below fails on it, so an empty
    // result can't pass.
    const double stray = double(m.found - m.matched) / double(m.found);
    const double half = double(m.withinHalf) / double(m.fibres);
    // Printed before the checks, so the figures show for passing runs too and a slow loss of
    // quality can be followed.
    std::printf("pitch %.0f, %s, factor %.2f: %zu fibres, %zu regions, within 1 px %.4f, stray %.4f, "
                "within 0.5 px %.4f, median error %.3f px\n",
                pitch, c.name, factor, m.fibres, m.found, found, stray, half, m.medianError);
    EXPECT_GE(found, 0.99) << c.name << ", pitch " << pitch;
    EXPECT_LE(stray, 0.01) << c.name << ", pitch " << pitch;
    EXPECT_GE(half, c.minWithinHalf) << c.name << ", pitch " << pitch;
}

// Labels run 1 … n without gaps and the mesh point i - 1 carries label i.
void checkLabels(const Detection& d)
{
    const std::size_t n = d.centres.size();
    // One entry more than there are centres, because label 0, the background, needs a slot as
    // well.
    std::vector<char> seen(n + 1, 0);
    const auto* p = d.components->GetBufferPointer();
    for (std::size_t i = 0, count = d.components->GetBufferedRegion().GetNumberOfPixels(); i < count; ++i) {
        // Must come before the next line, where the label is used as an index. It is fatal for
        // this helper only: the calling test goes on with its next case.
        ASSERT_LE(p[i], n);
        seen[p[i]] = 1;
    }
    // Starts at 1, since a frame without background pixels would be no error.
    for (std::size_t l = 1; l <= n; ++l)
        EXPECT_TRUE(seen[l]) << "label " << l << " missing";
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(d.pointData[i], i + 1);
}

// The immersion watershed's label dilation moves every boundary one working pixel toward the
// lower label: centres shift by up to half a working pixel, so no bound within 0.5 pixel.
const QualityCase kQualityCases[] = {
    {"band-pass, marker watershed", 1, 0, 0.95},
    {"band-pass, immersion watershed", 1, 1, 0.0},
    {"morphological, marker watershed", 0, 0, 0.95},
    {"morphological, immersion watershed", 0, 1, 0.0},
};

// Runs the four combinations of pre-filter and watershed on one frame, each with its own limit for
// the centres within half a pixel.
TEST_F(FiberDetector, FindsTheFibresOfTheBenchmarkFrame)
{
    const qv::test::FibreBundle bundle = qv::test::makeFibreBundle(); // 640 x 640, pitch 4
    const float factor = productionFactor(4);
    for (const QualityCase& c : kQualityCases) {
        setMode(c.bandpass, c.immersion);
        const Detection d = detect(bundle.image, factor);
        checkQuality(bundle, d, c, 4, factor);
        checkLabels(d);
    }
}

// A coarser frame: the larger pitch changes the factor passed to the filter, while the quality
// limits stay those of pitch 4.
TEST_F(FiberDetector, FindsTheFibresOfAPitchSixFrame)
{
    qv::test::FibreBundleSpec spec;
    spec.width = spec.height = 320;
    spec.pitch = 6.0;
    spec.fibreCount = 2000;
    // A fixed seed gives the same bundle at each run, so the limits are not tested against
    // changing input.
    spec.seed = 7;
    const qv::test::FibreBundle bundle = qv::test::makeFibreBundle(spec);
    const float factor = productionFactor(6);
    for (const QualityCase& c : kQualityCases) {
        setMode(c.bandpass, c.immersion);
        const Detection d = detect(bundle.image, factor);
        checkQuality(bundle, d, c, 6, factor);
        checkLabels(d);
    }
}

// The detector with the split's whole-frame reference path switchable.
class SplitProbe : public FiberDetectorFilterType
{
public:
    using Pointer = itk::SmartPointer<SplitProbe>;
    // An ITK object is created with a reference count of one and the smart pointer adds another.
    // UnRegister() takes the first one back, so the filter is deleted with its last pointer.
    static Pointer New()
    {
        Pointer p = new SplitProbe;
        p->UnRegister();
        return p;
    }
    // Call it before Update(), which runs the split.
    void setSplitWholeFrame(bool whole) { _splitWholeFrame = whole; }
};

// Splits the same frame twice for each watershed, once over the whole frame and once by region,
// and asks for the same steps and the same label in each pixel.
TEST_F(FiberDetector, SplitByRegionGivesTheWholeFrameLabels)
{
    qv::test::FibreBundleSpec spec;
    spec.width = spec.height = 240;
    spec.fibreCount = 3000;
    spec.seed = 9;
    const qv::test::FibreBundle bundle = qv::test::makeFibreBundle(spec);
    // Low limits, so that many regions, some of them touching, are split.
    standard()._value_oversized_factor = 1.1f;
    standard()._value_oversized_neigh_limit = 4;
    for (int immersion : {0, 1}) {
        // The morphological pre-filter is used because the band-pass mode logs the watershed
        // alone, as ProcessLogFollowsThePreFilter checks.
        setMode(0, immersion);
        std::vector<LabelImageType::Pointer> labels;
        std::vector<std::vector<std::string>> logs;
        // The whole-frame run comes first, so index 0 below is the reference and index 1 the run
        // by region.
        for (bool whole : {true, false}) {
            auto filter = SplitProbe::New();
            filter->setSplitWholeFrame(whole);
            filter->SetCalibrationImage(bundle.image);
            filter->SetNormalizeFactors(productionFactor(4), productionFactor(4));
            filter->Update();
            labels.push_back(filter->GetComponentImage());
            logs.push_back(filter->processLog());
        }
        // Without a split both runs would agree trivially and the comparison would prove nothing.
        EXPECT_NE(std::find(logs[0].begin(), logs[0].end(), "Split"), logs[0].end()) << "nothing was split";
        EXPECT_EQ(logs[0], logs[1]);
        // The size is taken from the first image and used for both, which holds because both runs
        // get the same input frame.
        const std::size_t n = labels[0]->GetBufferedRegion().GetNumberOfPixels();
        EXPECT_TRUE(
            std::equal(labels[0]->GetBufferPointer(), labels[0]->GetBufferPointer() + n, labels[1]->GetBufferPointer()))
            << "immersion " << immersion;
    }
}

// A pixel that is 0 in the input must get label 0 with either pre-filter.
TEST_F(FiberDetector, ZeroInputPixelsAreBackground)
{
    qv::test::FibreBundleSpec spec;
    spec.width = spec.height = 96;
    spec.fibreCount = 300;
    const qv::test::FibreBundle bundle = qv::test::makeFibreBundle(spec);
    for (int bandpass : {0, 1}) {
        setMode(bandpass, 0);
        const Detection d = detect(bundle.image, productionFactor(4));
        const auto* in = bundle.image->GetBufferPointer();
        const auto* out = d.components->GetBufferPointer();
        // The count repeats the 96 x 96 of the spec above; change both together.
        for (std::size_t i = 0; i < 96 * 96; ++i) {
            if (in[i] == 0) {
                // Fatal, so a wrong mask reports its first pixel and not thousands of them.
                ASSERT_EQ(out[i], 0u);
            }
        }
        // An all-background result would pass the loop above, so nearly all of the 300 fibres must
        // be found as well.
        EXPECT_GT(d.centres.size(), 290u);
    }
}

TEST_F(FiberDetector, ProcessLogFollowsThePreFilter)
{
    qv::test::FibreBundleSpec spec;
    spec.width = spec.height = 64;
    spec.fibreCount = 120;
    const qv::test::FibreBundle bundle = qv::test::makeFibreBundle(spec);
    setMode(1, 0);
    // The whole log is compared: with the band-pass image the watershed is the only step recorded.
    EXPECT_EQ(detect(bundle.image, 1.f).log, std::vector<std::string> {"Watershed"});
    setMode(0, 0);
    const auto log = detect(bundle.image, 1.f).log;
    // Two entries at least, so that front() and back() exist and are different steps. What lies
    // between them is left open.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front(), "Watershed");
    EXPECT_EQ(log.back(), "Merge");
}

// Neither an all-zero nor a constant frame may yield a centre, in any of the four modes.
TEST_F(FiberDetector, FrameWithoutFibresGivesAnEmptyResult)
{
    struct Case
    {
        const char* name;
        double value;
    };
    for (const Case c : {Case {"zeros", 0.0}, Case {"flat background", 40.0}}) {
        const auto image = qv::test::makeImage<qv::RawPixelType>(48, 40, [&](double, double) { return c.value; });
        for (int bandpass : {0, 1})
            for (int immersion : {0, 1}) {
                setMode(bandpass, immersion);
                const Detection d = detect(image, 1.f);
                EXPECT_TRUE(d.centres.empty()) << c.name;
                // An empty list passes too. Where a mean was logged it must be exactly 0; a NaN
                // from dividing by no regions would fail here.
                for (float mean : d.meanLog)
                    EXPECT_EQ(mean, 0.f) << c.name;
            }
    }
}

// Puts unusable kernel files, or none, where the filter looks for them and expects one error code,
// the configuration as origin and the file's path in the message.
TEST_F(FiberDetector, BadKernelFileIsAConfigurationError)
{
    qv::test::TempDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("etc/config"));
    // Points the resource root at the temporary directory. Declared after dir, so it is destroyed
    // first and the variable never outlives the directory.
    qv::test::ScopedEnv resources("VOVOVUVU_VIVO", dir.path());
    const auto image = qv::test::makeImage<qv::RawPixelType>(32, 32, [](double x, double y) { return 100 + x + y; });
    setMode(1, 0);
    struct Case
    {
        const char* name;
        const char* content; // null: no file
        // Chooses the kernel file: 0 reads bp.dat, 1 reads bp2.dat.
        int doZoom;
        const char* file;
    };
    // A file holds a radius r, then (2r + 1)² coefficients. "short" has radius 1 and 8 of its 9
    // values; "trailing coefficient" has radius 0 and 2 values where 1 belongs. The 1.5 is
    // followed by nine values, a full kernel for radius 1, so only a check of the radius itself
    // can refuse it. 1e300 fits a double but not a float.
    const Case cases[] = {
        {"missing", nullptr, 0, "bp.dat"},
        {"missing zoomed", nullptr, 1, "bp2.dat"},
        {"short", "1\n0 0 0\n0 1 0\n0 0\n", 0, "bp.dat"},
        {"no radius", "x\n", 0, "bp.dat"},
        {"negative radius", "-1\n", 0, "bp.dat"},
        {"radius not an integer", "1.5 0 0 0 0 1 0 0 0 0\n", 0, "bp.dat"},
        {"coefficient beyond float", "0\n1e300\n", 0, "bp.dat"},
        {"coefficient infinite", "0\ninf\n", 0, "bp.dat"},
        {"coefficient not a number", "0\nnan\n", 0, "bp.dat"},
        {"coefficient with trailing text", "0\n1x\n", 0, "bp.dat"},
        {"trailing coefficient", "0\n1\n2\n", 0, "bp.dat"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("etc/config/") + QString::fromLatin1(c.file));
        // Most cases share bp.dat, so the previous one's file has to go before a case that expects
        // none.
        QFile::remove(path);
        if (c.content) {
            // Local to this block, so the file is flushed and closed before detect() reads it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        standard()._value_do_zoom = c.doZoom;
        try {
            detect(image, 1.f);
            // Not fatal: the remaining cases still run.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const qv::ProcessingException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("FDKERNELFILE")) << c.name;
            EXPECT_EQ(e.origin(), qv::CONFIG) << c.name;
            EXPECT_TRUE(e.msg().contains(path)) << c.name << ": " << e.msg().toStdString();
        }
    }
}

TEST_F(FiberDetector, KernelFileIsReadNegated)
{
    // The file's single coefficient -1 becomes +1: the band-pass image is the input less
    // its minimum, so dark spots stay basins. Of a 3 x 3 grid of dark spots only the
    // middle one keeps clear of the border.
    qv::test::TempDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("etc/config"));
    {
        // The enclosing block closes the file before the filter opens it.
        QFile file(dir.filePath(QStringLiteral("etc/config/bp.dat")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1\n0 0 0\n0 -1 0\n0 0 0\n");
    }
    qv::test::ScopedEnv resources("VOVOVUVU_VIVO", dir.path());
    setMode(1, 0);
    // Spots centred at 12, 24 and 36 on each axis, falling from 2000 to roughly 500 at their
    // centres.
    const auto image = qv::test::makeImage<qv::RawPixelType>(48, 48, [](double x, double y) {
        double v = 2000;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                const double dx = x - 12 - 12 * i, dy = y - 12 - 12 * j;
                v -= 1500 * std::exp(-(dx * dx + dy * dy) / 30.0);
            }
        return std::floor(v);
    });
    const Detection d = detect(image, 1.f);
    // Fatal, because centres[0] is read next.
    ASSERT_EQ(d.centres.size(), 1u);
    // The middle spot, i = j = 1, lies at 12 + 12 * 1 = 24 on both axes.
    EXPECT_NEAR(d.centres[0].first, 24, 0.6);
    EXPECT_NEAR(d.centres[0].second, 24, 0.6);
}

} // namespace
