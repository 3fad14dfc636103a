#ifndef QV_TEST_NORMXCORR2_INSTANCES_H
#define QV_TEST_NORMXCORR2_INSTANCES_H

#include <gtest/gtest.h>

namespace qv {
namespace test {

template <class I, class W>
struct NormXCorr2Pair
{
    typedef I Input;
    typedef W Work;
};

// The (input, work) pixel pairs the correlation is built for.
typedef ::testing::Types<NormXCorr2Pair<double, double>, NormXCorr2Pair<float, double>, NormXCorr2Pair<double, float>,
                         NormXCorr2Pair<float, float>, NormXCorr2Pair<unsigned short, float>,
                         NormXCorr2Pair<short, float>>
    NormXCorr2Instances;

} // namespace test
} // namespace qv

#endif
