/*
 * Checks itk::CompositionTransform, which sends a point or vector through the transforms in its
 * public _transforms list, front to back. Small translations and scalings with exact results show
 * the order, the treatment of an empty list, and the different rules for points, vectors and
 * covariant vectors. A local transform that moves points but throws on vectors shows that an error
 * from a list member reaches the caller. The last test covers the composition as an ITK object
 * that has no parameters of its own.
 */
#include <libitkextras/itkCompositionTransform.h>

#include <itkScaleTransform.h>
#include <itkTranslationTransform.h>

#include <gtest/gtest.h>

namespace {

template <typename T>
typename itk::TranslationTransform<T, 2>::Pointer translation(T dx, T dy)
{
    auto t = itk::TranslationTransform<T, 2>::New();
    typename itk::TranslationTransform<T, 2>::OutputVectorType offset;
    offset[0] = dx;
    offset[1] = dy;
    t->SetOffset(offset);
    return t;
}

template <typename T>
typename itk::ScaleTransform<T, 2>::Pointer scaling(T sx, T sy)
{
    auto t = itk::ScaleTransform<T, 2>::New();
    typename itk::ScaleTransform<T, 2>::ScaleType scale;
    scale[0] = sx;
    scale[1] = sy;
    t->SetScale(scale);
    return t;
}

template <typename T>
itk::Point<T, 2> point(T x, T y)
{
    itk::Point<T, 2> p;
    p[0] = x;
    p[1] = y;
    return p;
}

// A transform whose vector operations refuse, as deformable transforms do.
class PointOnlyTransform : public itk::Transform<double, 2, 2>
{
public:
    using Self = PointOnlyTransform;
    using Superclass = itk::Transform<double, 2, 2>;
    using Pointer = itk::SmartPointer<Self>;
    itkNewMacro(Self);
    itkTypeMacro(PointOnlyTransform, Transform);

    // The shift of 5 in y is easy to tell from the x shift of the translation that precedes it in
    // the chain.
    OutputPointType TransformPoint(const InputPointType& p) const override
    {
        OutputPointType q = p;
        q[1] += 5.0;
        return q;
    }
    using Superclass::TransformVector;
    // Overriding one overload would hide the others of the same name, which the using-declaration
    // above keeps visible. The macro throws, so no return value is needed.
    OutputVectorType TransformVector(const InputVectorType&) const override
    {
        itkExceptionMacro("Method not applicable for deformable transform.");
    }
    // These three are pure virtual in itk::Transform. Empty bodies are enough to make the class
    // instantiable, as it has no parameters to store or differentiate.
    void SetParameters(const ParametersType&) override {}
    void SetFixedParameters(const FixedParametersType&) override {}
    void ComputeJacobianWithRespectToParameters(const InputPointType&, JacobianType&) const override {}

protected:
    PointOnlyTransform() : itk::Transform<double, 2, 2>(0) {}
};

} // namespace

template <typename T>
class CompositionTransformTyped : public ::testing::Test
{};
using Scalars = ::testing::Types<float, double>;
TYPED_TEST_SUITE(CompositionTransformTyped, Scalars);

TYPED_TEST(CompositionTransformTyped, AppliesTheListInOrder)
{
    using T = TypeParam;
    using Composition = itk::CompositionTransform<T, 2>;
    auto a = translation<T>(1, 0);
    auto b = scaling<T>(2, 2);
    struct Case
    {
        const char* name;
        std::vector<typename Composition::TransformPointer> list;
        itk::Point<T, 2> expected;
    };
    // Starting from the origin, A adds 1 to x and B doubles. A then B gives (0 + 1) · 2 = 2, B
    // then A gives 0 · 2 + 1 = 1, so the two orders cannot be confused. The same object may appear
    // twice and is then applied twice.
    const std::vector<Case> cases = {
        {"empty", {}, point<T>(0, 0)},
        {"one", {a.GetPointer()}, point<T>(1, 0)},
        {"A then B", {a.GetPointer(), b.GetPointer()}, point<T>(2, 0)},
        {"B then A", {b.GetPointer(), a.GetPointer()}, point<T>(1, 0)},
        {"A twice", {a.GetPointer(), a.GetPointer()}, point<T>(2, 0)},
    };
    for (const Case& c : cases) {
        // A fresh composition per case keeps the transforms of one case out of the next.
        auto comp = Composition::New();
        for (const auto& t : c.list)
            comp->_transforms.push_back(t);
        EXPECT_EQ(comp->TransformPoint(point<T>(0, 0)), c.expected) << c.name;
        // A 2-D translation has two parameters of its own. The composition still reports 0,
        // whatever its list holds.
        EXPECT_EQ(comp->GetNumberOfParameters(), 0u) << c.name;
    }
}

TYPED_TEST(CompositionTransformTyped, VectorsGoThroughTheChainWithoutPosition)
{
    using T = TypeParam;
    using Composition = itk::CompositionTransform<T, 2>;
    auto comp = Composition::New();
    typename Composition::InputVectorType v;
    v[0] = 3;
    v[1] = -1;
    typename Composition::InputCovariantVectorType cv;
    cv[0] = 4;
    cv[1] = 2;
    typename Composition::InputVnlVectorType vnl(3, -1);
    // Empty: unchanged.
    EXPECT_EQ(comp->TransformVector(v), v);
    EXPECT_EQ(comp->TransformCovariantVector(cv), cv);
    EXPECT_EQ(comp->TransformVector(vnl), vnl);

    // The smart pointer returned by the helper dies at the end of this statement, so the list
    // entry must hold its own reference.
    comp->_transforms.push_back(translation<T>(7, 7).GetPointer());
    comp->_transforms.push_back(scaling<T>(2, 3).GetPointer());
    const auto out = comp->TransformVector(v);
    // A translation leaves a vector unchanged, so only the scaling acts: (3 · 2, -1 · 3) = (6,
    // -3). Handled as a point, the vector would give (20, 18).
    EXPECT_EQ(out[0], T(6));
    EXPECT_EQ(out[1], T(-3));
    const auto outVnl = comp->TransformVector(vnl);
    EXPECT_EQ(outVnl[0], T(6));
    EXPECT_EQ(outVnl[1], T(-3));
    const auto outCv = comp->TransformCovariantVector(cv);
    // Covariant vectors are divided by the scale: (4/2, 2/3). The expected quotient is computed in
    // T, so that it rounds as float or double does and can be compared exactly.
    EXPECT_EQ(outCv[0], T(2));
    EXPECT_EQ(outCv[1], T(2) / T(3));
}

TEST(CompositionTransform, RefusingTransformStopsVectorsButNotPoints)
{
    auto comp = itk::CompositionTransform<double, 2>::New();
    comp->_transforms.push_back(translation<double>(1, 0).GetPointer());
    comp->_transforms.push_back(PointOnlyTransform::New().GetPointer());
    EXPECT_EQ(comp->TransformPoint(point<double>(0, 0)), point<double>(1, 5));
    itk::Vector<double, 2> v;
    v.Fill(1.0);
    try {
        comp->TransformVector(v);
        // Reached only if nothing was thrown. ADD_FAILURE records the failure without throwing, so
        // the handler below cannot swallow it.
        ADD_FAILURE() << "no exception";
    } catch (const itk::ExceptionObject& e) {
        // itkExceptionMacro puts the class name and object address before the message, so the test
        // searches for the text instead of comparing the whole description.
        EXPECT_NE(std::string(e.GetDescription()).find("Method not applicable for deformable transform."),
                  std::string::npos);
    }
    EXPECT_EQ(comp->_transforms.size(), 2u);
}

TEST(CompositionTransform, IsAnObjectWithoutParameters)
{
    auto comp = itk::CompositionTransform<double, 2>::New();
    EXPECT_STREQ(comp->GetNameOfClass(), "CompositionTransform");
    EXPECT_FALSE(comp->IsLinear());
    // CreateAnother makes a new object of the same dynamic type through the base interface; the
    // cast confirms the type before the list is read.
    auto another = comp->CreateAnother();
    auto* copy = dynamic_cast<itk::CompositionTransform<double, 2>*>(another.GetPointer());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->_transforms.empty());
    // Even an array of length 0, which matches the parameter count, must be refused.
    itk::CompositionTransform<double, 2>::ParametersType none(0);
    EXPECT_THROW(comp->SetParameters(none), itk::ExceptionObject);
}
