#ifndef LIBTILEMERGE_TESTS_TILEMERGETESTUTIL_H
#define LIBTILEMERGE_TESTS_TILEMERGETESTUTIL_H

#include <libtilemerge/zrvVectorFrame.h>

#include "itktestimage.h"

#include <itkMacro.h>

#include <gtest/gtest.h>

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
