/*
 * Runs the whole filter on drawn frames and checks the bundle's bounding box, through each kind of
 * fit and through failures, debug files and border samples. A filter copies the process-wide
 * centring record when it is created, so the tests save the record first, then change it, then
 * create the filter. A successful run leaves two boxes: one in distortion-corrected coordinates,
 * and the output box, whose x bounds are in raw columns; with distortion correction off they are
 * equal. Failures arrive as exceptions with a code, and a failed run keeps the boxes of the last
 * good one.
 */
#include "bundleframes.h"

#include <libbasics/processingexception.h>
#include <libimagecore/fastimagewriting.h>
#include <libjournal/logcapture.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/fiberbundleboundingboxfilter.h>
#include <libprobefit/probefittypes.h>
#include <libsettings/configmgr.h>

#include <expectthrown.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <itkImageFileReader.h>
#include <itkRGBPixel.h>

#include <QFileInfo>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using qv::test::BundleFrameSpec;
using qv::test::Thrown;

// The process-wide centring record and distortion manager for one test: both come back as
// they were. Tests start without distortion correction (manager not valid).
class ScopedCentering
{
public:
    // Declare it before any change to the record: what it saves is what the destructor puts back.
    // The distortion parameters are saved along with the flag because a test may load another
    // model.
    ScopedCentering()
    {
        _saved = record();
        qv::DistoMgr* disto = qv::SimpleSingleton<qv::DistoMgr>::instance();
        disto->getDistortionParameters(_t0, _t1);
        _valid = disto->isValid();
        disto->setValid(false);
    }
    ~ScopedCentering()
    {
        record() = _saved;
        qv::DistoMgr* disto = qv::SimpleSingleton<qv::DistoMgr>::instance();
        // Recomputing comes before setValid, so the saved flag has the last word whatever the
        // computation does to it.
        disto->computeDistortionsFromParameters(_t0, _t1);
        disto->setValid(_valid);
    }
    // A reference to the live record: a write through it reaches filters created afterwards, not
    // those that exist already.
    static qv::ConfigCalibCentering& record() { return qv::SimpleSingleton<qv::ConfigMgr>::instance()->calibcentering; }

private:
    qv::ConfigCalibCentering _saved;
    double _t0 = 0, _t1 = 0;
    bool _valid = false;
};

enum class Fit
{
    Circle,
    CircleUnrefined,
    Ellipse,
    AxisParallelEllipse
};

// Has to run before the filter is created, since later changes to the record do not reach it. All
// three flags are written for each choice, so nothing carries over from an earlier one:
// Fit::Ellipse clears them all.
void selectFit(Fit fit)
{
    qv::ConfigCalibCentering& c = ScopedCentering::record();
    c._value_constrain_radius = fit == Fit::Circle || fit == Fit::CircleUnrefined;
    c._value_refine_radius = fit == Fit::Circle;
    c._value_constrain_angle = fit == Fit::AxisParallelEllipse;
}

// Returns the filter, not the box, because the filter owns the output that callers read through
// raw pointers. The expected radius is in physical units like the spacing, so a disc of 250 pixels
// with spacing 1 needs 250.
template <class TPixel>
typename qv::FiberBundleBoundingBoxFilter<TPixel>::Pointer runFilter(const BundleFrameSpec& spec, double sx, double sy,
                                                                     double expectedRadius)
{
    using ImageType = itk::Image<TPixel, 2>;
    typename ImageType::Pointer frame = qv::test::makeBundleFrame<TPixel>(spec);
    typename ImageType::SpacingType spacing;
    spacing[0] = sx;
    spacing[1] = sy;
    frame->SetSpacing(spacing);
    auto filter = qv::FiberBundleBoundingBoxFilter<TPixel>::New();
    filter->SetInput(frame);
    filter->SetExpectedRadius(expectedRadius);
    filter->Update();
    return filter;
}

// Largest distance between the corners of two boxes, per coordinate.
double cornerError(const qv::BundleBoxType* box, double x0, double y0, double x1, double y1)
{
    // One figure covers all four bounds: if it is at most one pitch, none of them is off by more.
    const auto lo = box->GetMinimum(), hi = box->GetMaximum();
    return std::max(std::max(std::fabs(lo[0] - x0), std::fabs(lo[1] - y0)),
                    std::max(std::fabs(hi[0] - x1), std::fabs(hi[1] - y1)));
}

struct BoxCase
{
    const char* name;
    double ax, ay; // semi-axes of the bundle in pixels
    double sx, sy; // spacing
    double radius; // expected radius, physical units
    Fit fit;
};

// 260 x-pixels and 220 y-pixels are one physical circle of radius 260.
const BoxCase kBoxCases[] = {
    {"disc, refined circle", 250, 250, 1, 1, 250, Fit::Circle},
    {"disc, voted circle", 250, 250, 1, 1, 250, Fit::CircleUnrefined},
    {"disc, axis-parallel ellipse", 250, 250, 1, 1, 250, Fit::AxisParallelEllipse},
    {"ellipse, refined circle", 260, 220, 1, 260.0 / 220.0, 260, Fit::Circle},
    {"ellipse, voted circle", 260, 220, 1, 260.0 / 220.0, 260, Fit::CircleUnrefined},
    {"ellipse, general ellipse", 260, 220, 1, 260.0 / 220.0, 260, Fit::Ellipse},
    {"ellipse, axis-parallel ellipse", 260, 220, 1, 260.0 / 220.0, 260, Fit::AxisParallelEllipse},
};

template <class TPixel>
void checkBoxes()
{
    const double pitch = 4.0;
    for (const BoxCase& c : kBoxCases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own saved record, so the flags of one fit cannot reach the next.
        ScopedCentering scope;
        selectFit(c.fit);
        BundleFrameSpec spec;
        spec.ax = c.ax;
        spec.ay = c.ay;
        spec.pitch = pitch;
        auto filter = runFilter<TPixel>(spec, c.sx, c.sy, c.radius);
        const qv::BundleBoxType* box = filter->GetOutput()->Get();
        EXPECT_LE(cornerError(box, spec.cx - c.ax, spec.cy - c.ay, spec.cx + c.ax, spec.cy + c.ay), pitch);
        const qv::BundleBoxType* undistorted = filter->GetUndistortedBoundingBox();
        ASSERT_NE(undistorted, nullptr);
        // The scope switched distortion correction off, so both boxes must agree exactly, not just
        // within a tolerance.
        EXPECT_EQ(undistorted->GetMinimum(), box->GetMinimum());
        EXPECT_EQ(undistorted->GetMaximum(), box->GetMaximum());
    }
}

TEST(FiberBundleBoundingBox, BoxesOfDiscsAndEllipsesThroughEachFit)
{
    checkBoxes<unsigned short>();
    checkBoxes<float>();
}

// Drawn in distortion-corrected coordinates: the undistorted box is the drawn ellipse's, the
// output box has its x bounds in raw columns.
TEST(FiberBundleBoundingBox, DistortedFrameGivesCorrectedAndRawBoxes)
{
    ScopedCentering scope;
    selectFit(Fit::Circle);
    qv::DistoMgr* disto = qv::SimpleSingleton<qv::DistoMgr>::instance();
    const double t0 = -1.0, t1 = 1.0;
    // Has to follow the scope object, whose constructor switches the correction off, and precede
    // the filter run.
    ASSERT_TRUE(disto->computeDistortionsFromParameters(t0, t1));
    const double n1 = 639.0;
    // Maps a corrected column to the raw one by undoing a sine model. Both ends stay in place, 0
    // at 0 and 639 at 639, and so does the middle, while 159.75 moves to about 180.8.
    auto toRaw = [&](double x) {
        return n1 * (std::asin(std::sin(t0) + x / n1 * (std::sin(t1) - std::sin(t0))) - t0) / (t1 - t0);
    };
    BundleFrameSpec spec;
    spec.ax = spec.ay = 230;
    spec.toRaw = toRaw;
    auto filter = runFilter<unsigned short>(spec, 1, 1, 230);
    const qv::BundleBoxType* undistorted = filter->GetUndistortedBoundingBox();
    ASSERT_NE(undistorted, nullptr);
    EXPECT_LE(cornerError(undistorted, spec.cx - 230, spec.cy - 230, spec.cx + 230, spec.cy + 230), spec.pitch);
    const double rawX0 = toRaw(spec.cx - 230), rawX1 = toRaw(spec.cx + 230);
    EXPECT_GT(std::fabs(rawX0 - (spec.cx - 230)), 3 * spec.pitch); // the model moves the bounds
    // Only the x bounds go through toRaw; the y bounds are the same in both boxes.
    EXPECT_LE(cornerError(filter->GetOutput()->Get(), rawX0, spec.cy - 230, rawX1, spec.cy + 230), spec.pitch);
}

TEST(FiberBundleBoundingBox, RejectedFitsNameEveryFailedTestAndKeepThePreviousBoxes)
{
    ScopedCentering scope;
    selectFit(Fit::Ellipse);
    BundleFrameSpec spec;
    spec.ax = 260;
    spec.ay = 220;
    auto frame = qv::test::makeBundleFrame<unsigned short>(spec);
    auto filter = qv::FiberBundleBoundingBoxFilter<unsigned short>::New();
    filter->SetInput(frame);
    // Square pixels: the fitted long axis lies along x (angle -pi/2 once turned), the ratio
    // 220 / 260 is 15 % off, and 260 is far from 400. A flat corona finds the border anyway.
    filter->SetCoronaSigma(1000);
    filter->SetExpectedRadius(400);
    auto thrown = qv::test::expectThrown<qv::ProcessingException>(
        [&] { filter->Update(); },
        Thrown {QStringLiteral("FBBBF"),
                qv::test::startsWith("FiberBundleBoundingBoxFilter: Angle of found ellipse is too big (-1.5"),
                qv::IMPROCESS, "calibration.centering"});
    ASSERT_TRUE(thrown);
    const QString message = thrown->msg();
    // The searches look for prefixes, because the fitted values are not exact: 220 / 260 is about
    // 0.846 and starts with 0.8, a radius near 260 starts with 2. Rising positions show that one
    // exception carries all three failures in the order angle, ratio, radius.
    const int angle = message.indexOf(QStringLiteral("Angle of found ellipse is too big ("));
    const int ratio = message.indexOf(QStringLiteral("Ratio of found ellipse isn't correct (0.8"));
    const int radius = message.indexOf(QStringLiteral("Radius of found ellipse isn't correct (2"));
    EXPECT_TRUE(angle >= 0 && ratio > angle && radius > ratio) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral(" vs 1).")) && message.endsWith(QStringLiteral(" vs 400).")))
        << message.toStdString();
    // No run has succeeded yet, so there is no corrected box and the output box still starts at 0.
    EXPECT_EQ(filter->GetUndistortedBoundingBox(), nullptr);
    EXPECT_EQ(filter->GetOutput()->Get()->GetMinimum()[0], 0.f);

    // Accepted with the pixel shape that makes it a circle; then a failed run keeps the boxes.
    frame->SetSpacing(std::vector<double> {1.0, 260.0 / 220.0}.data());
    filter->SetExpectedRadius(260);
    ASSERT_NO_THROW(filter->Update());
    const qv::BundleBoxType* undistorted = filter->GetUndistortedBoundingBox();
    ASSERT_NE(undistorted, nullptr);
    // Copies of the corners, taken before the failing run; reading them only afterwards would
    // compare the box with itself.
    const auto lo = filter->GetOutput()->Get()->GetMinimum(), hi = filter->GetOutput()->Get()->GetMaximum();
    filter->SetAngleEnd(filter->GetAngleStart()); // two rays, two points: no ellipse
    qv::test::expectThrown<qv::ProcessingException>([&] { filter->Update(); },
                                                    Thrown {QStringLiteral("FBBBF"),
                                                            "FiberBundleBoundingBoxFilter: Unable to fit ellipse.",
                                                            qv::IMPROCESS, "calibration.centering"});
    // The same address as before: the failed run has not replaced the object either.
    EXPECT_EQ(filter->GetUndistortedBoundingBox(), undistorted);
    EXPECT_EQ(filter->GetOutput()->Get()->GetMinimum(), lo);
    EXPECT_EQ(filter->GetOutput()->Get()->GetMaximum(), hi);
}

TEST(FiberBundleBoundingBox, ConstrainedRadiusAcceptsAnyCircle)
{
    ScopedCentering scope;
    selectFit(Fit::CircleUnrefined);
    BundleFrameSpec spec;
    auto filter = runFilter<unsigned short>(spec, 1, 1, 400); // the frame's disc has radius 250
    const qv::BundleBoxType* box = filter->GetOutput()->Get();
    // Without refinement the circle keeps the expected radius, so the box is 2 * 400 = 800 wide
    // although the drawn disc has a radius of 250. With a free ellipse, an expected radius this
    // far off is refused, as the test above shows.
    EXPECT_FLOAT_EQ(box->GetMaximum()[0] - box->GetMinimum()[0], 800.f);
}

TEST(FiberBundleBoundingBox, FeaturelessFramesAndBadSpacingsAreRefused)
{
    struct Case
    {
        const char* name;
        unsigned short value; // every pixel
        bool brightPixel;     // one pixel at 65535
        double sx;
        const char* code;
        const char* message;
    };
    // ITK refuses spacings that are not numbers before they reach the filter.
    const Case cases[] = {
        {"uniform", 100, false, 1, "NODATA", "No data in the image"},
        {"uniform with a bright pixel", 100, true, 1, "NODATA", "No data in the image"},
        {"negative spacing", 0, false, -1, "BADSPACING", "Invalid image spacing, aborting..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedCentering scope;
        BundleFrameSpec spec;
        spec.width = spec.height = 64;
        spec.cx = spec.cy = 31.5;
        spec.ax = spec.ay = 20;
        spec.noise = 0;
        auto frame = qv::test::makeBundleFrame<unsigned short>(spec);
        // A value of 0 keeps the drawn disc, so in the negative-spacing case the frame does hold a
        // bundle and the spacing is what gets refused.
        if (c.value != 0)
            frame->FillBuffer(c.value);
        // Pixel (7, 10), since a row is 64 long. One outlier on a flat frame must not pass for a
        // bundle.
        if (c.brightPixel)
            frame->GetBufferPointer()[64 * 10 + 7] = 65535;
        frame->SetSpacing(std::vector<double> {c.sx, 1.0}.data());
        auto filter = qv::FiberBundleBoundingBoxFilter<unsigned short>::New();
        filter->SetInput(frame);
        qv::test::expectThrown<qv::ProcessingException>(
            [&] { filter->Update(); },
            Thrown {QString::fromLatin1(c.code), c.message, qv::IMPROCESS, "calibration.centering"});
    }
}

// Bundles cut by the frame's edges, with and without excluded columns: a box or the
// filter's own failure, and no read outside the edge image (checked by the
// address-sanitizer build).
TEST(FiberBundleBoundingBox, BundleTouchingTheFrameBorderGivesABoxOrTheFailure)
{
    struct Case
    {
        double cx, cy;
        unsigned border;
        Fit fit;
    };
    // With the default radius of 250, a centre at x = 60 puts the left edge at -190; the centres
    // (0, 0) and (639, 639) leave about a quarter of the disc in view.
    const Case cases[] = {
        {60, 319.5, 10, Fit::Ellipse},
        {60, 319.5, 0, Fit::Circle},
        {600, 319.5, 0, Fit::AxisParallelEllipse},
        {319.5, 20, 10, Fit::Circle},
        {319.5, 630, 0, Fit::Ellipse},
        {0, 0, 0, Fit::Circle},
        {639, 639, 10, Fit::AxisParallelEllipse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << ", " << c.cy << " border " << c.border);
        ScopedCentering scope;
        selectFit(c.fit);
        // Written to the record before runFilter creates the filter, which reads it only then.
        ScopedCentering::record()._value_border_width = int(c.border);
        BundleFrameSpec spec;
        spec.cx = c.cx;
        spec.cy = c.cy;
        // Either outcome is accepted, because enough of the border may or may not remain for a
        // fit. Ruled out are a box with a non-finite or inverted bound among those tested, and a
        // failure with another code.
        try {
            auto filter = runFilter<unsigned short>(spec, 1, 1, 250);
            const qv::BundleBoxType* box = filter->GetOutput()->Get();
            EXPECT_TRUE(std::isfinite(box->GetMinimum()[0]) && std::isfinite(box->GetMaximum()[1]));
            EXPECT_LE(box->GetMinimum()[0], box->GetMaximum()[0]);
        } catch (const qv::ProcessingException& e) {
            EXPECT_TRUE(e.code() == QStringLiteral("FBBBF") || e.code() == QStringLiteral("NODATA"))
                << e.code().toStdString();
        }
    }
}

TEST(FiberBundleBoundingBox, SettingsComeFromTheCentringRecordAndArePrinted)
{
    ScopedCentering scope;
    qv::ConfigCalibCentering& c = ScopedCentering::record();
    c._value_grad_sigma = 1.5f;
    c._value_border_width = 7;
    c._value_min_search_distance = 12;
    // Any non-zero number counts as true: this 5 is printed as 1 below.
    c._value_constrain_angle = 5;
    c._value_refine_radius = 0;
    c._value_ransac_distance_threshold = 0.25f;
    auto filter = qv::FiberBundleBoundingBoxFilter<float>::New();
    c._value_grad_sigma = 9.f; // later changes do not reach it
    EXPECT_EQ(filter->GetGradSigma(), 1.5);
    EXPECT_EQ(filter->GetBorderWidth(), 7u);
    EXPECT_EQ(filter->GetMinSearchDistance(), 12u);
    EXPECT_FALSE(filter->GetRefineRadius());
    EXPECT_EQ(filter->GetExpectedRadius(), 600.0);
    EXPECT_EQ(filter->GetCorrectDistortions(), 1.0);
    EXPECT_STREQ(filter->GetNameOfClass(), "FiberBundleBoundingBoxFilter");
    // The setter is spelled SetGradSigna; it changes the value that GetGradSigma returns.
    filter->SetGradSigna(2.5);
    EXPECT_EQ(filter->GetGradSigma(), 2.5);

    std::ostringstream printed;
    filter->Print(printed);
    const std::string text = printed.str();
    const char* lines[] = {"Gradient Sigma: 2.5\n",
                           "Corona Sigma: ",
                           "Angle Step: ",
                           "Inner Radius: ",
                           "Outer Radius: ",
                           "Expected Radius: 600\n",
                           "Minimum amplitude fraction: ",
                           "Minimum search distance: 12\n",
                           "Border width: 7\n",
                           "Minimum inlier fraction: ",
                           "Max ellipse angle: ",
                           "Constrain angle: 1\n",
                           "Constrain radius: 0\n",
                           "Ratio tolerance: ",
                           "Radius tolerance: ",
                           "RANSAC distance threshold: 0.25\n"};
    std::size_t at = 0;
    for (const char* line : lines) {
        // Each search starts at the previous hit, so the labels must appear in this order. Labels
        // listed without a number are checked for presence only.
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
}

TEST(FiberBundleBoundingBox, DebugFilesFollowTheWritableFolder)
{
    ScopedCentering scope;
    selectFit(Fit::Circle);
    qv::test::WritableFolders folders;
    BundleFrameSpec spec;
    auto frame = qv::test::makeBundleFrame<unsigned short>(spec);
    auto filter = qv::FiberBundleBoundingBoxFilter<unsigned short>::New();
    filter->SetInput(frame);
    filter->SetExpectedRadius(250);
    filter->DebugOn();
    const QString picture = folders.root() + QStringLiteral("/border.png");
    // Two debug outputs follow two rules: the picture goes to the path given here, the edge image
    // to grad.mhd in the writable folder.
    filter->SetDebugOutputFileName(QFile::encodeName(picture).constData());
    testing::internal::CaptureStdout();
    filter->Update();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("cg: "), std::string::npos);
    EXPECT_NE(printed.find("pts:"), std::string::npos);
    EXPECT_TRUE(QFileInfo::exists(folders.write() + QStringLiteral("/grad.mhd")));

    using RGBImage = itk::Image<itk::RGBPixel<unsigned char>, 2>;
    auto reader = itk::ImageFileReader<RGBImage>::New();
    reader->SetFileName(QFile::encodeName(picture).toStdString());
    reader->Update();
    const RGBImage* read = reader->GetOutput();
    EXPECT_EQ(read->GetLargestPossibleRegion().GetSize()[0], 640u);
    std::size_t red = 0, green = 0;
    const auto* px = read->GetBufferPointer();
    for (std::size_t p = 0; p < 640 * 640; ++p) {
        // Each comparison adds 0 or 1. Only pure red and pure green count, so grey pixels, whose
        // channels are equal, cannot add to either sum.
        red += px[p][0] == 255 && px[p][1] == 0 && px[p][2] == 0;
        green += px[p][0] == 0 && px[p][1] == 255 && px[p][2] == 0;
    }
    EXPECT_GT(red, 100u);   // crosses on the border points
    EXPECT_GT(green, 500u); // the fitted border

    // Without a writable folder the edge image is skipped with a warning.
    qv::test::ScopedEnv unset("QVLUMORA_WRITE", QString());
    // Removes the file of the first run; otherwise the last check would find it even if nothing
    // new was written.
    QFile::remove(folders.write() + QStringLiteral("/grad.mhd"));
    filter->SetDebugOutputFileName("");
    // The pipeline does not notice a changed environment variable; Modified makes Update run the
    // filter again.
    filter->Modified();
    qv::LogCapture capture;
    testing::internal::CaptureStdout();
    filter->Update();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(capture.withCode(QStringLiteral("BUNDLE_DEBUG_NOFOLDER")).size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(folders.write() + QStringLiteral("/grad.mhd")));
}

TEST(FiberBundleBoundingBox, BorderSamplesFollowTheFittedEllipse)
{
    ScopedCentering scope;
    selectFit(Fit::Circle);
    BundleFrameSpec spec;
    auto filter = runFilter<float>(spec, 1, 1, 250);
    // 2 pi / 0.001 is about 6283.19, so the steps 0 to 6283 fit into one turn, which makes 6284
    // points.
    const auto fine = filter->SampleBundleBorder(0.001);
    EXPECT_EQ(fine->GetNumberOfPoints(), 6284u);
    // A step longer than 2 pi leaves just the sample at t = 0.
    const auto single = filter->SampleBundleBorder(7.0);
    ASSERT_EQ(single->GetNumberOfPoints(), 1u);
    // The circle's a axis is turned by pi/2: t = 0 lies below the centre.
    const auto box = filter->GetUndistortedBoundingBox();
    // Centre and radius come from the fitted box, not from the drawn disc, so the check depends on
    // the sampling and not on how accurate the fit is. Half the width serves as the radius in both
    // directions because the pixels are square.
    const double cx = (box->GetMinimum()[0] + box->GetMaximum()[0]) / 2.0;
    const double cy = (box->GetMinimum()[1] + box->GetMaximum()[1]) / 2.0;
    const double r = (box->GetMaximum()[0] - box->GetMinimum()[0]) / 2.0;
    EXPECT_NEAR(single->GetPoint(0)[0], cx, 1e-3);
    EXPECT_NEAR(single->GetPoint(0)[1], cy + r, 1e-3);
    for (auto it = fine->GetPoints()->Begin(); it != fine->GetPoints()->End(); ++it) {
        const double dx = it.Value()[0] - cx, dy = it.Value()[1] - cy;
        ASSERT_NEAR(std::sqrt(dx * dx + dy * dy), r, 1e-3);
    }
}

} // namespace
