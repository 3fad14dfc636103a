// The vector interpolator with nearest-neighbour extrapolation, on its three instances: values
// inside, at and beyond the edges, the inside-buffer answers, evaluation without an image.

#include <libtilemerge/itkVectorLinearInterpolateNearestNeighborExtrapolateImageFunction.h>

#include <gtest/gtest.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace interpolatortest {

// Fixture that fills an image from a known function, so that expected() can predict any
// interpolated value without calling the interpolator. build() has to run before start, end, image
// or interpolator are used; at() and field() work without it.
template <class TImage>
class VectorInterpolator : public ::testing::Test
{
public:
    typedef TImage ImageType;
    static constexpr unsigned D = TImage::ImageDimension;
    typedef qvitk::VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<TImage, double> Interpolator;
    typedef itk::ContinuousIndex<double, D> CIndex;

    // Buffer: index (2, 1[, 3]), size (5, 4[, 3]), or 1 along dimension `thin`.
    void build(int thin = -1)
    {
        image = TImage::New();
        typename TImage::RegionType region;
        // The region starts away from zero so that mixing up an index with an offset into the
        // buffer shows. It covers x 2..6, y 1..4 and z 3..5; the default thin = -1 matches no
        // axis.
        for (unsigned d = 0; d < D; ++d) {
            region.SetIndex(d, d == 0 ? 2 : (d == 1 ? 1 : 3));
            region.SetSize(d, static_cast<int>(d) == thin ? 1 : (d == 0 ? 5 : (d == 1 ? 4 : 3)));
        }
        image->SetRegions(region);
        image->Allocate();
        itk::ImageRegionIteratorWithIndex<TImage> it(image, region);
        for (; !it.IsAtEnd(); ++it) {
            typename TImage::PixelType v;
            // Each pixel has as many components as the image has dimensions, which the tests rely
            // on when they loop k up to D.
            for (unsigned k = 0; k < D; ++k)
                v[k] = static_cast<typename TImage::PixelType::ValueType>(field(it.GetIndex(), k));
            it.Set(v);
        }
        start = region.GetIndex();
        // end is the last valid index, not one past it: 2 + 5 - 1 = 6 along x.
        for (unsigned d = 0; d < D; ++d)
            end[d] = start[d] + static_cast<long>(region.GetSize(d)) - 1;
        // An ITK image function records the buffer bounds when it is given its image, so this
        // comes after the regions are set.
        interpolator = Interpolator::New();
        interpolator->SetInputImage(image);
    }

    // Multilinear in the coordinates, so interpolation reproduces it exactly; a quarter step
    // keeps float pixels exact.
    template <class TCoordinates>
    static double field(const TCoordinates& c, unsigned k)
    {
        double v = static_cast<double>(c[0]) + 10.0 * c[1] + 0.25 * c[0] * c[1];
        // This branch is compiled for 2-D images too, so the third coordinate is written c[D - 1],
        // which stays in range there.
        if (D == 3)
            v += 100.0 * c[D - 1] - 0.5 * c[0] * c[D - 1];
        // Scaling by k + 1 makes the components differ, so swapped ones are noticed: the 2-D pixel
        // (2, 1) holds 12.5 and 25.
        return (k + 1.0) * v;
    }

    // The field at the continuous index held inside the buffer.
    double expected(const CIndex& c, unsigned k) const
    {
        CIndex held;
        // NaN is tested first because std::max and std::min, with the arguments in this order,
        // would pass it through. It counts as the start of the axis; other values are clamped, so
        // x = 13.2 becomes 6 and x = 1.7 becomes 2.
        for (unsigned d = 0; d < D; ++d)
            held[d] = std::isnan(c[d]) ? start[d] : std::min<double>(std::max<double>(c[d], start[d]), end[d]);
        return field(held, k);
    }

    // z is ignored for 2-D images; its default 4 is the middle slice of 3..5.
    CIndex at(double x, double y, double z = 4.0) const
    {
        CIndex c;
        c[0] = x;
        c[1] = y;
        if (D == 3)
            c[D - 1] = z;
        return c;
    }

    typename TImage::Pointer image;
    // First and last buffered index on each axis, both inclusive.
    typename TImage::IndexType start;
    typename TImage::IndexType end;
    typename Interpolator::Pointer interpolator;
};

typedef ::testing::Types<itk::Image<itk::Vector<float, 2u>, 2u>, itk::Image<itk::Vector<float, 3u>, 3u>,
                         itk::Image<itk::Vector<double, 2u>, 2u>>
    FieldTypes;
TYPED_TEST_SUITE(VectorInterpolator, FieldTypes);

TYPED_TEST(VectorInterpolator, ValuesInsideAtAndBeyondTheEdges)
{
    constexpr unsigned D = TestFixture::D;
    // Float pixels must also give double results, or the exact comparisons below would lose
    // precision.
    static_assert(std::is_same<typename TestFixture::Interpolator::OutputType, itk::Vector<double, D>>::value,
                  "double components");
    this->build();
    const double x0 = this->start[0], x1 = this->end[0];
    const double y0 = this->start[1], y1 = this->end[1];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        typename TestFixture::CIndex index;
    };
    // With x 2..6 and y 1..4, "half a pixel past the end" is x = 6.5 and must read as 6, not
    // continue the slope. "Held along x" is (-1, 2.25), which reads as (2, 2.25): each axis is
    // held on its own while the others still interpolate. The last case holds values that cannot
    // be converted to an integer index, so they have to be dealt with before any such conversion.
    const Case cases[] = {
        {"on a pixel", this->at(x0 + 1, y0 + 2)},
        {"between the last two pixels", this->at(x1 - 0.5, y0 + 1)},
        {"half a pixel past the end", this->at(x1 + 0.5, y0 + 1)},
        {"far past the end", this->at(x1 + 7.2, y0 + 1)},
        {"just before the start", this->at(x0 - 0.3, y0 + 1)},
        {"far before the start", this->at(x0 - 40, y0 + 1)},
        {"held along x, interpolated along y", this->at(x0 - 3, y0 + 1.25)},
        {"inside on both axes", this->at(x0 + 1.5, y0 + 0.75, 3.5)},
        {"beyond both corners", this->at(x1 + 2, y1 + 9, 99)},
        {"NaN and huge coordinates", this->at(nan, 1e300, -1e300)},
    };
    for (const Case& c : cases) {
        const auto value = this->interpolator->EvaluateAtContinuousIndex(c.index);
        for (unsigned k = 0; k < D; ++k)
            EXPECT_DOUBLE_EQ(value[k], this->expected(c.index, k)) << c.what << " component " << k;
    }
    // The two readings the rule names: the mean of the last two pixels; 0.75 and 0.25.
    typename TestFixture::ImageType::IndexType a = this->start, b = this->start;
    // These two checks use stored pixels instead of expected(), so a mistake in the fixture's own
    // clamping cannot hide here.
    a[0] = this->end[0] - 1;
    b[0] = this->end[0];
    a[1] = b[1] = this->start[1] + 1;
    // The z argument is the first slice because a and b were copied from start; in 2-D it has no
    // effect.
    const auto mean = this->interpolator->EvaluateAtContinuousIndex(this->at(x1 - 0.5, y0 + 1, this->start[D - 1]));
    EXPECT_DOUBLE_EQ(mean[0], 0.5 * (this->image->GetPixel(a)[0] + this->image->GetPixel(b)[0]));
    typename TestFixture::ImageType::IndexType lower = this->start, upper = this->start;
    upper[1] += 1;
    // x = -1 is held at column 2, and y = 1.25 weights rows 1 and 2 by 0.75 and 0.25. In 2-D that
    // is 0.75 * 12.5 + 0.25 * 23 = 15.125.
    const auto mixed = this->interpolator->EvaluateAtContinuousIndex(this->at(x0 - 3, y0 + 0.25, this->start[D - 1]));
    EXPECT_DOUBLE_EQ(mixed[0], 0.75 * this->image->GetPixel(lower)[0] + 0.25 * this->image->GetPixel(upper)[0]);
}

// With a single row there is no second neighbour along y, so each y must give that row's value,
// while x = 3.5 still interpolates between columns 3 and 4.
TYPED_TEST(VectorInterpolator, OnePixelWideAxisNeverInterpolates)
{
    this->build(1);
    ASSERT_EQ(this->start[1], this->end[1]);
    // Adding 0.0 turns the integer index into a double; a braced list in a range-for needs
    // elements of one type.
    for (double y : {this->start[1] - 0.5, this->start[1] + 0.0, this->start[1] + 0.7, this->start[1] + 3.0}) {
        const auto c = this->at(this->start[0] + 1.5, y);
        const auto value = this->interpolator->EvaluateAtContinuousIndex(c);
        for (unsigned k = 0; k < TestFixture::D; ++k)
            EXPECT_DOUBLE_EQ(value[k], this->expected(c, k)) << y;
    }
}

TYPED_TEST(VectorInterpolator, EveryPointIsInsideButIndexesKeepTheRealTest)
{
    constexpr unsigned D = TestFixture::D;
    this->build();
    typename TestFixture::ImageType::SpacingType spacing;
    spacing.Fill(2.0);
    typename TestFixture::ImageType::PointType origin;
    origin.Fill(10.0);
    this->image->SetSpacing(spacing);
    this->image->SetOrigin(origin);
    this->interpolator->SetInputImage(this->image);

    typename TestFixture::ImageType::PointType far;
    far.Fill(-1e6);
    EXPECT_TRUE(this->interpolator->IsInsideBuffer(far));
    // at() returns a continuous index, so this picks a different overload from the physical point
    // above.
    EXPECT_TRUE(this->interpolator->IsInsideBuffer(this->at(1e6, -1e6, 5e5)));
    typename TestFixture::ImageType::IndexType index = this->start;
    EXPECT_TRUE(this->interpolator->IsInsideBuffer(index));
    // Integer indexes are still checked against the buffer: along x, 7 and 1 lie just outside
    // 2..6, while the other axes stay at their start.
    index[0] = this->end[0] + 1;
    EXPECT_FALSE(this->interpolator->IsInsideBuffer(index));
    index[0] = this->start[0] - 1;
    EXPECT_FALSE(this->interpolator->IsInsideBuffer(index));

    // A physical point goes through the image geometry: index = (point - origin) / spacing.
    typename TestFixture::ImageType::PointType point;
    // Along x this is 10 + 2 * 2.75 = 15.5, which maps back to (15.5 - 10) / 2 = 2.75. Leaving out
    // the origin or the spacing would give another value.
    for (unsigned d = 0; d < D; ++d)
        point[d] = 10.0 + 2.0 * (this->start[d] + 0.75);
    const auto value = this->interpolator->Evaluate(point);
    typename TestFixture::CIndex c;
    for (unsigned d = 0; d < D; ++d)
        c[d] = this->start[d] + 0.75;
    for (unsigned k = 0; k < D; ++k)
        EXPECT_DOUBLE_EQ(value[k], this->expected(c, k));
    // One neighbour for each corner of the interpolation cell: 4 in 2-D, 8 in 3-D.
    EXPECT_EQ(TestFixture::Interpolator::m_Neighbors, 1ul << D);
    EXPECT_STREQ(this->interpolator->GetNameOfClass(),
                 "VectorLinearInterpolateNearestNeighborExtrapolateImageFunction");
}

TYPED_TEST(VectorInterpolator, EvaluationWithoutAnImageThrows)
{
    // A local interpolator is used because build() is not called here and the fixture's own
    // pointer is still null.
    auto interpolator = TestFixture::Interpolator::New();
    typename TestFixture::ImageType::PointType point;
    point.Fill(0.0);
    typename TestFixture::ImageType::IndexType index;
    index.Fill(0);
    EXPECT_THROW(interpolator->EvaluateAtContinuousIndex(this->at(0.5, 0.5)), itk::ExceptionObject);
    EXPECT_THROW(interpolator->Evaluate(point), itk::ExceptionObject);
    // The integer-index call must throw as well, although it needs no interpolation.
    EXPECT_THROW(interpolator->EvaluateAtIndex(index), itk::ExceptionObject);
}

} // namespace interpolatortest
