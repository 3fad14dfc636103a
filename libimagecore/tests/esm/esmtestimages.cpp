/*
 * Supplies closed-form test patterns, parameter bounds and a capture of std::cout. The patterns
 * can be evaluated at any real position, so a shifted image is computed rather than resampled. A
 * capture swaps the stream buffer of std::cout and puts the old one back when destroyed, so nested
 * captures must end in reverse order.
 */
#include "esmtestimages.h"

#include <cmath>
#include <iostream>
#include <sstream>

namespace qv {
namespace test {

double blobPattern(double x, double y, double sx, double sy)
{
    const double u = x - sx;
    const double v = y - sy;
    auto blob = [&](double cx, double cy, double s, double a) {
        const double dx = u - cx;
        const double dy = v - cy;
        return a * std::exp(-(dx * dx + dy * dy) / (2.0 * s * s));
    };
    return 100.0 + blob(38.0, 32.0, 11.0, 900.0) + blob(52.0, 42.0, 9.0, 500.0) + blob(28.0, 46.0, 10.0, -300.0);
}

double texturePattern(double x, double y, double sx, double sy)
{
    const double u = x - sx;
    const double v = y - sy;
    return 1000.0 + 180.0 * std::sin(0.071 * u + 0.3) * std::cos(0.053 * v) + 120.0 * std::sin(0.029 * u - 0.047 * v) +
           90.0 * std::cos(0.11 * v + 0.061 * u) + 60.0 * std::sin(0.17 * u + 1.0) * std::sin(0.13 * v + 2.0);
}

ESMBoundInfoType makeBound(unsigned int p, double lower, double upper)
{
    ESMBoundInfoType b;
    b.parameterIndex = p;
    b.useLowerBound = !std::isnan(lower);
    // An unused bound is stored as 0.0, so the NaN does not get into the struct.
    b.lowerBound = b.useLowerBound ? lower : 0.0;
    b.useUpperBound = !std::isnan(upper);
    b.upperBound = b.useUpperBound ? upper : 0.0;
    return b;
}

struct CoutCapture::Imp
{
    std::ostringstream stream;
    std::streambuf* old = nullptr;
};

CoutCapture::CoutCapture() : _imp(new Imp) { _imp->old = std::cout.rdbuf(_imp->stream.rdbuf()); }

CoutCapture::~CoutCapture()
{
    // Restored before the delete, because std::cout would otherwise point to a freed buffer.
    std::cout.rdbuf(_imp->old);
    delete _imp;
}

std::string CoutCapture::text() const { return _imp->stream.str(); }

} // namespace test
} // namespace qv
