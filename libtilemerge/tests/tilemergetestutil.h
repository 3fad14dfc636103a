#ifndef LIBTILEMERGE_TESTS_TILEMERGETESTUTIL_H
#define LIBTILEMERGE_TESTS_TILEMERGETESTUTIL_H

#include <libtilemerge/zrvVectorFrame.h>

#include "itktestimage.h"

#include <itkMacro.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace qv {
namespace test {

using TmFrame = itk::VectorFrame<float, double, itk::Image<float, 2u>>;
using TmImage = itk::Image<float, 2u>;

// Runs fn and checks that it throws itk::ExceptionObject with the description
// "itk::ERROR: <className>(<address>): <text>".
inline void expectItkError(const std::function<void()>& fn, const std::string& className, const std::string& text)
{
    try {
        fn();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const itk::ExceptionObject& e) {
        const std::string d = e.GetDescription();
        const std::string head = "itk::ERROR: " + className + "(";
        const std::string tail = "): " + text;
        EXPECT_EQ(d.rfind(head, 0), 0u) << d;
        EXPECT_TRUE(d.size() >= tail.size() && d.compare(d.size() - tail.size(), tail.size(), tail) == 0) << d;
    }
}

// For a metric over (angle, tx, ty): GetValueAndDerivative agrees with GetValue and
// GetDerivative, and the derivative with central differences of GetValue within `tolerance`
// of the derivative's length, the angle taken per pixel of arc at a lever of 25 pixels (so a
// component near zero is judged against the whole gradient).
template <class TMetric>
void expectDerivativeMatchesDifferences(const TMetric* m, const itk::Array<double>& p, double tolerance)
{
    typename TMetric::DerivativeType d, d2;
    double v;
    m->GetValueAndDerivative(p, v, d);
    m->GetDerivative(p, d2);
    EXPECT_EQ(v, m->GetValue(p));
    const double steps[3] = {1e-4, 1e-3, 1e-3};
    const double scale[3] = {1.0 / 25.0, 1.0, 1.0};
    double numeric[3], length = 0.0;
    for (unsigned int k = 0; k < 3; ++k) {
        EXPECT_EQ(d[k], d2[k]);
        auto plus = p, minus = p;
        plus[k] += steps[k];
        minus[k] -= steps[k];
        numeric[k] = (m->GetValue(plus) - m->GetValue(minus)) / (2 * steps[k]);
        length += numeric[k] * scale[k] * numeric[k] * scale[k];
    }
    length = std::sqrt(length);
    for (unsigned int k = 0; k < 3; ++k)
        EXPECT_NEAR(d[k] * scale[k], numeric[k] * scale[k], tolerance * length) << "parameter " << k << " at " << p;
}

// A frame with the given centres (x0, y0, x1, y1, ...) and values, and optionally its image.
inline TmFrame::Pointer makeTmFrame(const std::vector<double>& xy, const std::vector<float>& values,
                                    TmImage* image = nullptr)
{
    TmFrame::Pointer frame = TmFrame::New();
    auto points = TmFrame::PointsContainer::New();
    auto data = TmFrame::PointDataContainer::New();
    for (std::size_t i = 0; i < xy.size() / 2; ++i) {
        TmFrame::PointType p;
        p[0] = xy[2 * i];
        p[1] = xy[2 * i + 1];
        points->InsertElement(i, p);
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        data->InsertElement(i, values[i]);
    frame->SetPoints(points);
    frame->SetPointData(data);
    if (image)
        frame->SetInterpolation(image);
    return frame;
}

} // namespace test
} // namespace qv

#endif
