// The sparse deformable registration and its symmetric-forces filter: the run's steps (copy,
// spread from the active pixels, smoothing, updates at active pixels only), the label image,
// stopping, the refusals of bad labels and indexes, and a registration as the mosaic runs it.

#include <libitkextras/cpuid.h>
#include <libitkextras/yvvrecursivefilter.h>
#include <libtilemerge/itkSymmetricForcesDemons2DRegistrationFunction.h>
#include <libtilemerge/zrvSparseSymmetricForcesDemonsRegistrationFilter.h>

#include <testsupport/itktestimage.h>

#include <gtest/gtest.h>
#include <itkCommand.h>
#include <itkDemonsRegistrationFunction.h>
#include <itkSymmetricForcesDemonsRegistrationFilter.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace sparsedemonstest {

// Exercises a demons registration that computes its updates at a list of active pixels and spreads
// them over the image through a label image. makeSmall assembles a filter on a small synthetic
// pair; the tests alter its settings, run Update and compare the field with brute-force
// references, a recorded hash or a known warp. Observers on the iteration event look at the field,
// the metric or the counter in mid-run. Some reach the filter through static pointers, which have
// to be set before Update. Labels are list positions plus one throughout.
typedef itk::Image<float, 2u> FloatImage;
typedef itk::Vector<double, 2u> Vec;
typedef itk::Image<Vec, 2u> Field;
typedef itk::Image<unsigned int, 2u> LabelImage;
typedef itk::SparseSymmetricForcesDemonsRegistrationFilter<FloatImage, FloatImage, Field> Filter;
typedef itk::SparsePDEDeformableRegistrationFilter<FloatImage, FloatImage, Field> SparseBase;
typedef itk::SymmetricForcesDemons2DRegistrationFunction<FloatImage, FloatImage, Field> Function;
typedef Filter::ActiveIndexesVectorType Indexes;

// A smooth texture of Gaussian blobs (radius 3-6 px, a fibre-image scale), seeded.
struct Texture
{
    std::vector<double> cx, cy, r, a;
    // The recorded hashes depend on the order of the draws: x, y, radius, amplitude for one blob
    // after another from a single generator. Centres may lie up to 20 px outside the extent, so
    // the texture does not fade towards the borders.
    explicit Texture(unsigned count, double extent, unsigned seed = 7)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> pos(-20.0, extent + 20.0), rad(3.0, 6.0), amp(20.0, 80.0);
        for (unsigned i = 0; i < count; ++i) {
            cx.push_back(pos(rng));
            cy.push_back(pos(rng));
            r.push_back(rad(rng));
            a.push_back(amp(rng));
        }
    }
    double operator()(double x, double y) const
    {
        double v = 10.0;
        for (std::size_t i = 0; i < cx.size(); ++i) {
            const double dx = x - cx[i], dy = y - cy[i];
            // Terms with q of 20 or more are skipped for speed. exp(-20) is about 2e-9, so even an
            // amplitude of 80 loses less than 2e-7, which is below the step between neighbouring
            // floats near the base value 10.
            const double q = (dx * dx + dy * dy) / (2 * r[i] * r[i]);
            if (q < 20)
                v += a[i] * std::exp(-q);
        }
        return v;
    }
};

// Rows lie pitch * sqrt(3) / 2 apart and odd rows start half a pitch further right, then positions
// are rounded to pixels. For 48 x 40 and pitch 4, rows fall on y = 1, 4, 8 and so on, with x = 1,
// 5, ..., 45 on even rows and 3, 7, ..., 43 on odd ones. The bounds apply before rounding, so a
// point can land on the last row or column but not beyond it.
Indexes::Pointer hexLattice(unsigned w, unsigned h, double pitch)
{
    Indexes::Pointer indexes = Indexes::New();
    const double rowStep = pitch * std::sqrt(3.0) / 2;
    unsigned row = 0;
    for (double y = 1; y < h - 1; y += rowStep, ++row)
        for (double x = 1 + (row % 2) * pitch / 2; x < w - 1; x += pitch)
            indexes->push_back({{long(std::lround(x)), long(std::lround(y))}});
    return indexes;
}

// Nearest active index by brute force (first in list order on ties), label = position + 1.
LabelImage::Pointer bruteLabels(unsigned w, unsigned h, const Indexes* indexes)
{
    LabelImage::Pointer labels = qv::test::allocateImage<LabelImage>(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            double best = 1e300;
            unsigned label = 0;
            for (unsigned k = 0; k < indexes->Size(); ++k) {
                const double dx = double(indexes->ElementAt(k)[0]) - x, dy = double(indexes->ElementAt(k)[1]) - y;
                // The strict comparison keeps the earlier entry on a tie. With an empty list the
                // label would stay 0, a value the filter refuses.
                if (dx * dx + dy * dy < best) {
                    best = dx * dx + dy * dy;
                    label = k + 1;
                }
            }
            labels->SetPixel({{long(x), long(y)}}, label);
        }
    return labels;
}

// Spread of a field from its active pixels through labels, then the recursive smoothing.
Field::Pointer spreadAndSmooth(const Field* field, const LabelImage* labels, const Indexes* indexes, double sigma)
{
    const Field::RegionType region = field->GetBufferedRegion();
    itk::Image<double, 2u>::Pointer c[2];
    for (unsigned i = 0; i < 2; ++i) {
        c[i] = itk::Image<double, 2u>::New();
        c[i]->SetRegions(region);
        c[i]->Allocate();
        // Reads through the label, so pixels sharing a label start with the same vector. Labels
        // must be at least 1, since the unsigned subtraction would wrap for 0, and the label
        // buffer must have the field's size and pixel order because both are walked by one offset.
        for (std::size_t p = 0; p < region.GetNumberOfPixels(); ++p)
            c[i]->GetBufferPointer()[p] = field->GetPixel(indexes->ElementAt(labels->GetBufferPointer()[p] - 1))[i];
        // The smoother works on scalar images, so the vector field is split into two components,
        // smoothed in place and joined again below.
        qv::YvVRecursiveFilter<double, double> smoother;
        smoother.setSigmas(sigma, sigma);
        smoother.filter(c[i], c[i]);
    }
    Field::Pointer out = qv::test::allocateImage<Field>(region.GetSize(0), region.GetSize(1));
    for (std::size_t p = 0; p < region.GetNumberOfPixels(); ++p) {
        out->GetBufferPointer()[p][0] = c[0]->GetBufferPointer()[p];
        out->GetBufferPointer()[p][1] = c[1]->GetBufferPointer()[p];
    }
    return out;
}

// A 48 x 40 pair: the moving image is the fixed texture shifted by (0.6, -0.4) px.
struct Small
{
    FloatImage::Pointer fixed, moving;
    Indexes::Pointer indexes;
    Filter::Pointer filter;
    // Null when makeSmall is called with false; such tests install a difference function of their
    // own or use only the images and indexes.
    Function::Pointer function;
};

// Leaves the iteration count at the filter's default of 10 and sets no label image, so the filter
// computes the labels unless a test supplies them. The two standard deviations differ on purpose:
// 4.0 belongs to the iterations and 2.0 to the final smoothing, which lets a test tell them apart.
Small makeSmall(bool withFunction = true)
{
    Small s;
    const Texture texture(40, 48.0);
    s.fixed = qv::test::makeImage<float>(48, 40, [&](double x, double y) { return texture(x, y); });
    // What the fixed image shows at (10, 10) appears here at (10.6, 9.6), so the displacement from
    // fixed to moving is (0.6, -0.4).
    s.moving = qv::test::makeImage<float>(48, 40, [&](double x, double y) { return texture(x - 0.6, y + 0.4); });
    s.indexes = hexLattice(48, 40, 4.0);
    s.filter = Filter::New();
    s.filter->SetFixedImage(s.fixed);
    s.filter->SetMovingImage(s.moving);
    s.filter->SetActiveIndexesVector(s.indexes);
    s.filter->SetStandardDeviation(4.0);
    s.filter->SetLastStandardDeviation(2.0);
    if (withFunction) {
        s.function = Function::New();
        s.function->SetDeformationFieldInPixel(true);
        s.filter->SetDifferenceFunction(s.function);
    }
    return s;
}

Field::Pointer initialField(unsigned w, unsigned h)
{
    return qv::test::makeImage<Vec>(w, h, [](double, double) { return 0.0; });
}

// Turns an expected ITK exception into its text. When nothing is thrown it returns a phrase that
// none of the expected messages contains, so the caller's search fails with a readable report.
// Exceptions of other types pass through.
std::string descriptionOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const itk::ExceptionObject& e) {
        return e.GetDescription();
    }
    return "no exception";
}

// Returns the largest absolute difference in a single component, not in vector length. The pixel
// count comes from a, so b must have the same size and layout.
double maxDifference(const Field* a, const Field* b)
{
    double worst = 0;
    for (std::size_t p = 0; p < a->GetBufferedRegion().GetNumberOfPixels(); ++p)
        for (unsigned i = 0; i < 2; ++i)
            worst = std::max(worst, std::fabs(a->GetBufferPointer()[p][i] - b->GetBufferPointer()[p][i]));
    return worst;
}

// Calls u with pixel indexes, not physical positions, and stores both components of its result.
Field::Pointer fieldFrom(unsigned w, unsigned h, const std::function<Vec(double, double)>& u)
{
    Field::Pointer f = qv::test::allocateImage<Field>(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            f->SetPixel({{long(x), long(y)}}, u(x, y));
    return f;
}

Vec vec(double x, double y)
{
    Vec v;
    v[0] = x;
    v[1] = y;
    return v;
}

// The field of ten iterations on the small pair, bit for bit as first recorded: the hash of
// its doubles (FNV-1a, 64 bits) with the SSE2 passes and forced plain.
TEST(SparseDemonsFilter, TenIterationsGiveTheRecordedField)
{
    struct Case
    {
        bool plain;
        std::uint64_t hash;
    };
    // The two hashes differ because the SSE2 and plain passes do not round identically, so each
    // path needs its own record.
    const Case cases[] = {{false, 0x8cc534f92ff7ee6cull}, {true, 0xc73740bf1d1845c2ull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain ? "plain" : "SSE2");
        // The switch is process-wide, so it is set before the filter runs and put back after
        // Update; otherwise later tests would run on the plain paths too.
        qv::CpuID::setForcePlainPaths(c.plain);
        Small s = makeSmall();
        s.filter->SetNumberOfIterations(10);
        s.filter->Update();
        qv::CpuID::setForcePlainPaths(false);
        const Field* out = s.filter->GetDeformationField();
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(out->GetBufferPointer());
        std::uint64_t hash = 0xcbf29ce484222325ull;
        // Hashes the raw bytes of the doubles, 48 * 40 * 16 = 30720 of them, so a change in the
        // last bit of one component shows. The unsigned product wraps modulo 2^64, as FNV-1a
        // requires.
        for (std::size_t i = 0; i < out->GetBufferedRegion().GetNumberOfPixels() * sizeof(Vec); ++i)
            hash = (hash ^ bytes[i]) * 0x100000001b3ull;
        EXPECT_EQ(hash, c.hash);
    }
}

TEST(SparseDemonsFilter, ZeroIterationsCopySpreadAndFinalSmoothingOnly)
{
    Small s = makeSmall();
    const Field::Pointer initial = fieldFrom(48, 40, [](double x, double y) { return vec(0.05 * x, -0.03 * y + 1); });
    const LabelImage::Pointer labels = bruteLabels(48, 40, s.indexes);
    s.filter->SetInitialDeformationField(initial);
    s.filter->SetLabelImage(labels);
    s.filter->SetNumberOfIterations(0);
    s.filter->Update();
    EXPECT_EQ(s.filter->GetElapsedIterations(), 0u);
    // The reference uses 2.0, the last standard deviation, so the test would fail if the final
    // pass took the 4.0 meant for the iterations.
    const Field::Pointer expected = spreadAndSmooth(initial, labels, s.indexes, 2.0);
    EXPECT_LT(maxDifference(s.filter->GetDeformationField(), expected), 1e-12);
    // The initial field is left alone.
    EXPECT_DOUBLE_EQ(initial->GetPixel({{10, 10}})[0], 0.5);
}

TEST(SparseDemonsFilter, WithoutInitialFieldStartsFromZero)
{
    Small s = makeSmall();
    s.filter->SetNumberOfIterations(0);
    s.filter->Update();
    const Field* out = s.filter->GetDeformationField();
    EXPECT_EQ(out->GetLargestPossibleRegion(), s.fixed->GetLargestPossibleRegion());
    // An exact zero is expected: spreading and smoothing a zero field introduces no rounding.
    EXPECT_EQ(maxDifference(out, initialField(48, 40)), 0.0);
}

TEST(SparseDemonsFilter, SuppliedLabelImageIsUsedAsGiven)
{
    // All pixels labelled 1: no distance map, and the whole field takes active index 0's vector.
    Small s = makeSmall();
    const LabelImage::Pointer ones = qv::test::allocateImage<LabelImage>(48, 40);
    ones->FillBuffer(1u);
    const Field::Pointer initial = fieldFrom(48, 40, [](double x, double y) { return vec(x, y); });
    s.filter->SetInitialDeformationField(initial);
    s.filter->SetLabelImage(ones);
    s.filter->SetNumberOfIterations(0);
    s.filter->Update();
    // Compares pointers, so the filter has to keep this very image rather than a copy or a
    // recomputed one.
    EXPECT_EQ(s.filter->GetLabelImage(), ones.GetPointer());
    const Vec first = initial->GetPixel(s.indexes->ElementAt(0));
    const Field* out = s.filter->GetDeformationField();
    // Index 0 of the lattice is (1, 1), so both corners and an inner pixel must hold about (1, 1),
    // whereas the initial field had (47, 39) at the far corner. Smoothing leaves a constant field
    // unchanged apart from rounding, hence the small tolerance.
    for (const auto& p : {itk::Index<2u> {{0, 0}}, itk::Index<2u> {{47, 39}}, itk::Index<2u> {{20, 13}}}) {
        EXPECT_NEAR(out->GetPixel(p)[0], first[0], 1e-9);
        EXPECT_NEAR(out->GetPixel(p)[1], first[1], 1e-9);
    }
}

TEST(SparseDemonsFilter, ComputedLabelsPointToANearestActiveIndex)
{
    Small s = makeSmall();
    // An irregular set, with a pair of seeds on one pixel.
    Indexes::Pointer indexes = Indexes::New();
    std::mt19937 rng(3);
    // Elements of a braced list are evaluated left to right, so x takes the first draw and y the
    // second, and the set is the same on every run.
    for (unsigned k = 0; k < 60; ++k)
        indexes->push_back({{long(rng() % 48), long(rng() % 40)}});
    // Appends the sixth seed again as entry 61, so its pixel has two valid labels.
    indexes->push_back(indexes->ElementAt(5));
    s.filter->SetActiveIndexesVector(indexes);
    s.filter->SetNumberOfIterations(0);
    s.filter->Update();
    const LabelImage* labels = s.filter->GetLabelImage();
    ASSERT_NE(labels, nullptr);
    // Serves only as a source of nearest distances. Labels cannot be compared directly: on the
    // doubled pixel the brute-force search gives the earliest entry, at most 6, while the filter
    // is expected to give 61.
    const LabelImage::Pointer nearest = bruteLabels(48, 40, indexes);
    for (long y = 0; y < 40; ++y)
        for (long x = 0; x < 48; ++x) {
            const auto distance = [&](unsigned label) {
                const itk::Index<2u>& i = indexes->ElementAt(label - 1);
                return std::hypot(double(i[0] - x), double(i[1] - y));
            };
            const unsigned got = labels->GetPixel({{x, y}});
            // The range is asserted before distance(got) runs, because that lambda indexes the
            // list with label - 1.
            ASSERT_GE(got, 1u);
            ASSERT_LE(got, indexes->Size());
            // Allows the chosen seed to be up to one pixel farther away than the nearest one, so
            // the filter's distance map need not be exact.
            EXPECT_LE(distance(got), distance(nearest->GetPixel({{x, y}})) + 1.0) << x << "," << y;
        }
    // The earlier of the two seeds on one pixel is overwritten by the later.
    EXPECT_EQ(labels->GetPixel(indexes->ElementAt(5)), indexes->Size());
}

// Reads the field at one pixel at every iteration event (before the final smoothing).
struct Probe
{
    itk::Index<2u> at;
    std::vector<Vec> values;
    // Taken from the update buffer at the same event as values, so that the field can be set
    // against the update that produced it.
    std::vector<Vec> updates;
};

TEST(SparseDemonsFilter, DuplicateActiveIndexGetsItsUpdateTwice)
{
    Small s = makeSmall();
    // Entry 40 is pixel (23, 11): the first three rows hold 12, 11 and 12 points, which makes it
    // the sixth point of the fourth row, well inside the image.
    const itk::Index<2u> at = s.indexes->ElementAt(40);
    s.indexes->push_back(at);
    // With smoothing off, a zero start and a single iteration, the field at this pixel is nothing
    // but the sum of the updates added to it.
    s.filter->SetSmoothDeformationField(false);
    s.filter->SetInitialDeformationField(initialField(48, 40));
    s.filter->SetNumberOfIterations(1);
    Probe probe {at, {}, {}};
    auto observer = itk::CStyleCommand::New();
    observer->SetClientData(&probe);
    // A lambda has to be free of captures to become the plain function pointer that SetCallback
    // takes, but it may use a static local. The assignment is a separate statement because a
    // static's initialiser runs only once, even if the test is repeated. The pointer does not own
    // the filter; s keeps it alive during Update.
    static Filter* current;
    current = s.filter;
    observer->SetCallback([](itk::Object*, const itk::EventObject&, void* data) {
        Probe* p = static_cast<Probe*>(data);
        p->values.push_back(current->GetDeformationField()->GetPixel(p->at));
        p->updates.push_back(current->GetUpdateBuffer()->GetPixel(p->at));
    });
    s.filter->AddObserver(itk::IterationEvent(), observer);
    s.filter->Update();
    ASSERT_EQ(probe.values.size(), 1u);
    // Without a clearly non-zero update, the two checks below would hold trivially as 0 == 2 * 0.
    EXPECT_GT(probe.updates[0].GetNorm(), 1e-3);
    EXPECT_DOUBLE_EQ(probe.values[0][0], 2 * probe.updates[0][0]);
    EXPECT_DOUBLE_EQ(probe.values[0][1], 2 * probe.updates[0][1]);
}

TEST(SparseDemonsFilter, StopRegistrationEndsAfterThatIteration)
{
    Small s = makeSmall();
    s.filter->SetNumberOfIterations(10);
    static Filter* current;
    current = s.filter;
    auto observer = itk::CStyleCommand::New();
    observer->SetCallback([](itk::Object*, const itk::EventObject&, void*) {
        // The counter has already advanced when the event fires: a stop requested at 3 leaves the
        // final count at 3, not 4.
        if (current->GetElapsedIterations() == 3)
            current->StopRegistration();
    });
    s.filter->AddObserver(itk::IterationEvent(), observer);
    s.filter->Update();
    EXPECT_EQ(s.filter->GetElapsedIterations(), 3u);
    // Post-processed: the pixels between active ones carry the spread and smoothed field.
    EXPECT_GT(s.filter->GetDeformationField()->GetPixel({{2, 2}}).GetNorm(), 1e-3);
    // The flag is cleared by the next run.
    s.filter->SetNumberOfIterations(2);
    // The observer is still attached but does not see a count of 3 in a run of two iterations. The
    // counter starts again for each run, so the result is 2 and not 5.
    s.filter->Update();
    EXPECT_EQ(s.filter->GetElapsedIterations(), 2u);
}

// Both values are stored and returned, yet the resulting field must be identical to the last bit.
// They are moved well away from the defaults 0.1 and 30, so an influence on the smoothing would
// show.
TEST(SparseDemonsFilter, MaximumErrorAndKernelWidthChangeNothing)
{
    Small a = makeSmall();
    a.filter->Update();
    Small b = makeSmall();
    b.filter->SetMaximumError(5.0);
    b.filter->SetMaximumKernelWidth(2);
    b.filter->Update();
    EXPECT_EQ(maxDifference(a.filter->GetDeformationField(), b.filter->GetDeformationField()), 0.0);
    EXPECT_EQ(b.filter->GetMaximumError(), 5.0);
    EXPECT_EQ(b.filter->GetMaximumKernelWidth(), 2u);
}

TEST(SparseDemonsFilter, RefusesBadLabelsAndIndexesBeforeIterating)
{
    struct Case
    {
        const char* name;
        // Receives a complete, valid setup and breaks one thing in it, so the refusal can be
        // traced to that change.
        std::function<void(Small&)> spoil;
        const char* text;
    };
    const Case cases[] = {
        {"label 0",
         [](Small& s) {
             LabelImage::Pointer l = bruteLabels(48, 40, s.indexes);
             l->SetPixel({{5, 6}}, 0);
             s.filter->SetLabelImage(l);
         },
         "Label 0 at pixel [5, 6] is not between 1 and the number of active indexes"},
        {"label beyond list",
         [](Small& s) {
             LabelImage::Pointer l = bruteLabels(48, 40, s.indexes);
             // Size() + 1 is the first value past the valid range, since labels run from 1 to
             // Size(). The expected text leaves out the number because it depends on the lattice.
             l->SetPixel({{47, 39}}, s.indexes->Size() + 1);
             s.filter->SetLabelImage(l);
         },
         "at pixel [47, 39] is not between 1 and the number of active indexes"},
        {"label image of another size", [](Small& s) { s.filter->SetLabelImage(bruteLabels(40, 40, s.indexes)); },
         "The label image's region"},
        {"index outside",
         [](Small& s) {
             // Valid columns are 0 to 47, so 48 is the first one outside. No label image is set in
             // the index cases, so the refusal has to come from the check of the list itself.
             s.indexes->push_back({{48, 3}});
         },
         "lies outside the output field"},
        {"negative index",
         [](Small& s) {
             s.indexes->push_back({{-1, 3}});
         },
         "lies outside the output field"},
        {"empty list", [](Small& s) { s.indexes->clear(); }, "The list of active indexes is empty"},
        {"no list", [](Small& s) { s.filter->SetActiveIndexesVector(nullptr); }, "The active indexes are not set"},
    };
    for (const Case& c : cases) {
        Small s = makeSmall();
        s.filter->SetNumberOfIterations(3);
        c.spoil(s);
        unsigned events = 0;
        auto observer = itk::CStyleCommand::New();
        observer->SetClientData(&events);
        observer->SetCallback(
            [](itk::Object*, const itk::EventObject&, void* data) { ++*static_cast<unsigned*>(data); });
        s.filter->AddObserver(itk::IterationEvent(), observer);
        const std::string text = descriptionOf([&] { s.filter->Update(); });
        EXPECT_NE(text.find(c.text), std::string::npos) << c.name << ": " << text;
        // The text is matched up to the opening bracket, since the object's address follows it.
        // The class name shows that the derived filter raised the error.
        EXPECT_NE(text.find("itk::ERROR: SparseSymmetricForcesDemonsRegistrationFilter("), std::string::npos) << c.name;
        // No iteration event may have fired, which shows that the refusal comes before the first
        // iteration completes.
        EXPECT_EQ(events, 0u) << c.name;
    }
}

// A finite-difference function that is not a registration function.
class PlainFunction : public itk::FiniteDifferenceFunction<Field>
{
public:
    typedef PlainFunction Self;
    typedef itk::SmartPointer<Self> Pointer;
    itkNewMacro(Self);
    // This and the three overrides below are there because the base class declares them pure
    // virtual. They hold no state, so the null global data needs no release.
    PixelType ComputeUpdate(const NeighborhoodType&, void*, const FloatOffsetType&) override { return PixelType(0.0); }
    TimeStepType ComputeGlobalTimeStep(void*) const override { return 1.0; }
    void* GetGlobalDataPointer() const override { return nullptr; }
    void ReleaseGlobalDataPointer(void*) const override {}
};

TEST(SparseDemonsFilter, ErrorTexts)
{
    {
        // Uses the base filter itself, whose check asks only for a registration function; the
        // message must carry the base class's name.
        SparseBase::Pointer base = SparseBase::New();
        Small s = makeSmall(false);
        base->SetFixedImage(s.fixed);
        base->SetMovingImage(s.moving);
        base->SetActiveIndexesVector(s.indexes);
        base->SetDifferenceFunction(PlainFunction::New());
        const std::string text = descriptionOf([&] { base->Update(); });
        EXPECT_NE(text.find("itk::ERROR: SparsePDEDeformableRegistrationFilter("), std::string::npos) << text;
        EXPECT_NE(text.find("FiniteDifferenceFunction not of type PDEDeformableRegistrationFunction"),
                  std::string::npos)
            << text;
    }
    {
        Small s = makeSmall(false);
        // ITK's own demons function is a registration function, so it meets the base filter's
        // requirement and fails only where the derived filter asks for its symmetric-forces type.
        typedef itk::DemonsRegistrationFunction<FloatImage, FloatImage, Field> Plain;
        s.filter->SetDifferenceFunction(Plain::New());
        // Pairs a call with the message it must raise. The wording differs between the accessors
        // and is compared as written, so unifying the messages in the filter would break these
        // cases.
        const std::pair<std::function<void()>, const char*> calls[] = {
            {[&] { s.filter->Update(); }, "FiniteDifferenceFunction not of type DemonsRegistrationFunctionType"},
            {[&] { s.filter->GetMetric(); },
             "Could not cast difference function to SymmetricForcesDemonsRegistrationFunction"},
            {[&] { s.filter->GetRMSChange(); },
             "Could not cast difference function to SymmetricForcesDemonsRegistrationFunction"},
            {[&] { s.filter->GetIntensityDifferenceThreshold(); },
             "Could not cast difference function to DemonsRegistrationFunction"},
            {[&] { s.filter->SetIntensityDifferenceThreshold(1.0); },
             "Could not cast difference function to SymmetricDemonsRegistrationFunction"},
        };
        for (const auto& c : calls)
            EXPECT_NE(descriptionOf(c.first).find(c.second), std::string::npos) << c.second;
    }
    {
        Small s = makeSmall();
        // The input is removed after a complete setup, and the error has to name the missing
        // input.
        s.filter->SetMovingImage(nullptr);
        EXPECT_NE(descriptionOf([&] { s.filter->Update(); }).find("MovingImage"), std::string::npos);
    }
}

TEST(SparseDemonsFilter, DefaultsAndPrintSelf)
{
    Filter::Pointer filter = Filter::New();
    EXPECT_STREQ(filter->GetNameOfClass(), "SparseSymmetricForcesDemonsRegistrationFilter");
    EXPECT_EQ(filter->GetNumberOfIterations(), 10u);
    EXPECT_TRUE(filter->GetSmoothDeformationField());
    EXPECT_FALSE(filter->GetSmoothUpdateField());
    // Works without a SetDifferenceFunction call, so a new filter already holds a function of the
    // type the accessor casts to.
    EXPECT_EQ(filter->GetIntensityDifferenceThreshold(), 0.001);
    const itk::ModifiedTimeType before = filter->GetMTime();
    filter->SetIntensityDifferenceThreshold(0.01);
    filter->SetStandardDeviation(1.0);
    // Neither setter may touch the filter's modified time. A caller who changes only these values
    // after a run therefore does not mark the filter as changed for the pipeline.
    EXPECT_EQ(filter->GetMTime(), before);
    filter->SetLastStandardDeviation(2.5);
    std::ostringstream os;
    filter->Print(os);
    // Searches for substrings, in any order. The capital S keeps "Standard deviation: 1" from
    // matching inside the line for the update field.
    for (const char* line : {"Smooth deformation field: on", "Standard deviation: 1", "Smooth update field: off",
                             "Update field standard deviation: 1", "StopRegistrationFlag: 0", "MaximumError: 0.1",
                             "MaximumKernelWidth: 30", "Intensity difference threshold: 0.01"})
        EXPECT_NE(os.str().find(line), std::string::npos) << line;
}

// The registration as the mosaic runs it: textured 256 x 256 fixed frame, moving mosaic on a
// larger canvas with another origin, warped by a known smooth field of up to 2 px; hexagonal
// active pixels of pitch 4, field in pixels, sigma 2s and last sigma s, 10 iterations.
struct Warp
{
    // Gives the displacement in pixels at fixed position (x, y), component 0 along x and 1 along
    // y. The amplitudes add up to 1.7 in either component.
    double operator()(double x, double y, unsigned c) const
    {
        return c == 0 ? 1.3 * std::sin(2 * M_PI * y / 200.0) + 0.4 * std::cos(2 * M_PI * x / 160.0)
                      : 1.2 * std::cos(2 * M_PI * x / 220.0) - 0.5 * std::sin(2 * M_PI * (x + y) / 180.0);
    }
};

struct Registration
{
    // movingOnFixedGrid shows the same warped scene as moving, but on the fixed image's own grid,
    // for the comparison with the dense filter.
    FloatImage::Pointer fixed, moving, movingOnFixedGrid;
    Warp warp;
    explicit Registration(const Texture& texture)
    {
        fixed = qv::test::makeImage<float>(256, 256, [&](double x, double y) { return texture(x, y); });
        // The texture seen at fixed position q: solve x + u(x) = q for the source x.
        const auto warped = [&](double qx, double qy) {
            double x = qx, y = qy;
            // Fixed-point iteration for x = q - u(x). The slopes of the warp add up to less than
            // 0.07 per component, so each round shrinks the error at least that much: from at most
            // 1.7 px to under 1e-8 px after eight rounds. Both new coordinates are computed from
            // the old pair before either is replaced.
            for (int k = 0; k < 8; ++k) {
                const double nx = qx - warp(x, y, 0), ny = qy - warp(x, y, 1);
                x = nx;
                y = ny;
            }
            return texture(x, y);
        };
        // Moving pixel (i, j) lies at fixed (i - 12, j - 8).
        moving = qv::test::makeImage<float>(280, 272, [&](double i, double j) { return warped(i - 12, j - 8); });
        movingOnFixedGrid = qv::test::makeImage<float>(256, 256, warped);
        FloatImage::PointType origin;
        // Puts moving pixel (12, 8) at physical (0, 0), where fixed pixel (0, 0) lies. The canvas
        // is 24 px wider and 16 px higher than the fixed frame, which leaves a margin of 12 and 8
        // px on each side, more than the warp can reach.
        origin[0] = -12 * 0.8;
        origin[1] = -8 * 0.8;
        moving->SetOrigin(origin);
        FloatImage::SpacingType spacing;
        spacing.Fill(0.8);
        moving->SetSpacing(spacing);
        fixed->SetSpacing(spacing);
        movingOnFixedGrid->SetSpacing(spacing);
    }
};

TEST(SparseDemonsFilter, RecoversAKnownWarpAsTheMosaicRunsIt)
{
    const Texture texture(900, 256.0, 11);
    const Registration r(texture);
    const Indexes::Pointer indexes = hexLattice(256, 256, 4.0);
    const double s = 4.0; // inter-core distance over the pixel spacing, in pixels
    Filter::Pointer filter = Filter::New();
    filter->SetFixedImage(r.fixed);
    filter->SetMovingImage(r.moving);
    const Field::Pointer initial = initialField(256, 256);
    initial->SetSpacing(r.fixed->GetSpacing());
    filter->SetInitialDeformationField(initial);
    filter->SetNumberOfIterations(10);
    filter->SetStandardDeviation(2 * s);
    filter->SetLastStandardDeviation(s);
    filter->SetActiveIndexesVector(indexes);
    Function::Pointer function = Function::New();
    // Makes the field come out in pixels although the spacing is 0.8, so it can be compared with
    // the warp directly.
    function->SetDeformationFieldInPixel(true);
    filter->SetDifferenceFunction(function);
    std::vector<double> metrics;
    static std::vector<double>* metricLog;
    static Filter* current;
    static double progress;
    metricLog = &metrics;
    current = filter;
    // Being static, the sum would carry over into a repeated run of the test if it were not reset
    // here.
    progress = 0;
    auto observer = itk::CStyleCommand::New();
    observer->SetCallback([](itk::Object*, const itk::EventObject&, void*) {
        metricLog->push_back(current->GetMetric());
        // Ten events add 0.07 each, so the sum reaches 0.7 only if the event fires exactly once
        // per iteration.
        progress += 0.7 / current->GetNumberOfIterations();
    });
    filter->AddObserver(itk::IterationEvent(), observer);
    filter->Update();

    ASSERT_EQ(metrics.size(), 10u);
    EXPECT_LT(metrics.back(), 0.5 * metrics.front());
    EXPECT_NEAR(progress, 0.7, 1e-12);

    double errorSum = 0, truthSum = 0;
    unsigned n = 0;
    const Field* out = filter->GetDeformationField();
    for (const auto& index : *indexes) {
        // Skips a 24 px border, keeping indexes 24 to 231 in both directions, so that edge effects
        // do not enter the error.
        if (index[0] < 24 || index[1] < 24 || index[0] > 231 || index[1] > 231)
            continue;
        for (unsigned c = 0; c < 2; ++c) {
            // The moving image shows texture point x at x + u(x), so the field at a fixed pixel
            // should equal the warp there, with the same sign.
            const double truth = r.warp(index[0], index[1], c);
            errorSum += std::pow(out->GetPixel(index)[c] - truth, 2);
            truthSum += truth * truth;
        }
        // Counts points rather than components, so the root mean squares below measure vector
        // length.
        ++n;
    }
    const double errorRms = std::sqrt(errorSum / n), truthRms = std::sqrt(truthSum / n);
    RecordProperty("sparse_error_rms", std::to_string(errorRms));
    RecordProperty("true_field_rms", std::to_string(truthRms));
    // A field left at zero would score truthRms itself, so this asks for at least two thirds of
    // the warp to be recovered.
    EXPECT_LE(errorRms, truthRms / 3) << "error " << errorRms << " truth " << truthRms;

    // ITK's dense filter on the same pair, same sigma and iteration count, gets there too.
    typedef itk::SymmetricForcesDemonsRegistrationFilter<FloatImage, FloatImage, Field> Dense;
    Dense::Pointer dense = Dense::New();
    dense->SetFixedImage(r.fixed);
    dense->SetMovingImage(r.movingOnFixedGrid);
    dense->SetNumberOfIterations(10);
    dense->SetStandardDeviations(2 * s);
    dense->Update();
    double denseError = 0;
    for (const auto& index : *indexes) {
        if (index[0] < 24 || index[1] < 24 || index[0] > 231 || index[1] > 231)
            continue;
        // The dense field is in physical units, so it is divided by the 0.8 spacing to get pixels.
        // The same border test as above selects the same points, which is why n can be used again.
        for (unsigned c = 0; c < 2; ++c)
            denseError += std::pow(dense->GetOutput()->GetPixel(index)[c] / 0.8 - r.warp(index[0], index[1], c), 2);
    }
    RecordProperty("dense_error_rms", std::to_string(std::sqrt(denseError / n)));
    EXPECT_LE(std::sqrt(denseError / n), truthRms / 3) << "dense error " << std::sqrt(denseError / n);
}

} // namespace sparsedemonstest
