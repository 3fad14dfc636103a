/*
 * Runs itk::TransformPointSetFilter on small frames with a translation and checks the moved
 * points, the shared value container, an empty frame and the two missing-input errors. makeTmFrame
 * builds the input and shift the transform; both must be set before Update, which throws if either
 * is absent. Input and output are different point set types, so the points pass from one type to
 * the other on the way.
 */
#include <libtilemerge/zrvTransformPointSetFilter.h>

#include "tilemergetestutil.h"

#include <itkTranslationTransform.h>

#include <gtest/gtest.h>

namespace {
namespace tpsf {

using qv::test::TmFrame;
using OutputSet = itk::PointSet<float, 2u, itk::DefaultStaticMeshTraits<float, 2u, 2u, double, float, float>>;
using Filter = itk::TransformPointSetFilter<TmFrame, OutputSet, itk::Transform<double, 2u, 2u>>;

// A new translation transform starts as the identity, so Translate leaves (dx, dy) as the whole
// offset. The returned base-class pointer takes its own reference before t drops its one.
itk::Transform<double, 2u, 2u>::Pointer shift(double dx, double dy)
{
    auto t = itk::TranslationTransform<double, 2u>::New();
    itk::TranslationTransform<double, 2u>::OutputVectorType v;
    v[0] = dx;
    v[1] = dy;
    t->Translate(v);
    return t.GetPointer();
}

TEST(TransformPointSetFilter, TranslatesPointsAndSharesTheValues)
{
    auto frame = qv::test::makeTmFrame({1.0, 2.0, -3.5, 0.25, 10.0, 7.0}, {4.0f, 5.0f, 6.0f});
    Filter::Pointer filter = Filter::New();
    EXPECT_STREQ(filter->GetNameOfClass(), "TransformPointSetFilter");
    filter->SetInput(frame);
    filter->SetTransform(shift(5.0, -2.0));
    filter->Update();
    const OutputSet* out = filter->GetOutput();
    ASSERT_EQ(out->GetPoints()->Size(), 3u);
    // For example (-3.5, 0.25) + (5, -2) = (1.5, -1.75).
    const double expected[3][2] = {{6.0, 0.0}, {1.5, -1.75}, {15.0, 5.0}};
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(out->GetPoints()->ElementAt(i)[0], expected[i][0]);
        EXPECT_DOUBLE_EQ(out->GetPoints()->ElementAt(i)[1], expected[i][1]);
    }
    // Compares container addresses, not contents: a copy with equal values would fail.
    EXPECT_EQ(out->GetPointData(), frame->GetPointData());
    // The input's points are untouched.
    EXPECT_DOUBLE_EQ(frame->GetPoints()->ElementAt(0)[0], 1.0);
}

TEST(TransformPointSetFilter, EmptyFrameGivesEmptyPoints)
{
    auto frame = qv::test::makeTmFrame({}, {});
    Filter::Pointer filter = Filter::New();
    filter->SetInput(frame);
    filter->SetTransform(shift(1.0, 1.0));
    filter->Update();
    ASSERT_NE(filter->GetOutput()->GetPoints(), nullptr);
    EXPECT_EQ(filter->GetOutput()->GetPoints()->Size(), 0u);
}

TEST(TransformPointSetFilter, MissingInputOrTransform)
{
    auto frame = qv::test::makeTmFrame({1.0, 2.0}, {4.0f});
    Filter::Pointer noTransform = Filter::New();
    noTransform->SetInput(frame);
    qv::test::expectItkError([&] { noTransform->Update(); }, "TransformPointSetFilter", "Missing Transform");
    // The throw must come before any point reaches the output.
    EXPECT_EQ(noTransform->GetOutput()->GetNumberOfPoints(), 0u);

    Filter::Pointer noInput = Filter::New();
    noInput->SetTransform(shift(1.0, 1.0));
    qv::test::expectItkError([&] { noInput->Update(); }, "TransformPointSetFilter", "Missing Input Mesh");
}

} // namespace tpsf
} // namespace
