#ifndef QV_TEST_NAIVEDFT_H
#define QV_TEST_NAIVEDFT_H

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace qv {
namespace test {

// Direct forward DFT of a real row-major array (lengths outermost first, last one contiguous),
// unscaled, exp(-2 pi i k n / N). Returns the conjugate-even half: the last length becomes n / 2 + 1.
inline std::vector<std::complex<double>> naiveRealDft(const std::vector<double>& x, const std::vector<long>& dims)
{
    const std::size_t rank = dims.size();
    std::vector<long> outDims(dims);
    outDims[rank - 1] = dims[rank - 1] / 2 + 1;
    std::size_t nIn = 1, nOut = 1;
    for (std::size_t k = 0; k < rank; ++k) {
        nIn *= dims[k];
        nOut *= outDims[k];
    }
    const double twoPi = 2.0 * std::acos(-1.0);
    std::vector<std::complex<double>> out(nOut);
    std::vector<long> kIdx(rank), nIdx(rank);
    for (std::size_t o = 0; o < nOut; ++o) {
        std::size_t rest = o;
        for (std::size_t k = rank; k-- > 0;) {
            kIdx[k] = static_cast<long>(rest % outDims[k]);
            rest /= outDims[k];
        }
        std::complex<double> sum = 0;
        for (std::size_t i = 0; i < nIn; ++i) {
            std::size_t r = i;
            double phase = 0;
            for (std::size_t k = rank; k-- > 0;) {
                const long n = static_cast<long>(r % dims[k]);
                r /= dims[k];
                phase += static_cast<double>((kIdx[k] * n) % dims[k]) / dims[k];
            }
            sum += x[i] * std::polar(1.0, -twoPi * phase);
        }
        out[o] = sum;
    }
    return out;
}

} // namespace test
} // namespace qv

#endif
