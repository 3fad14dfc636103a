#ifndef QV_HISTOGRAMTOOLS_H
#define QV_HISTOGRAMTOOLS_H

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace qv {

// Otsu's threshold of the values [first, last) on a histogram of numberOfBins bins between
// their minimum and maximum (bins are levels 1 .. numberOfBins). Returns the separability
// criterion (between-class over total variance, 0 .. 1) and writes the threshold: the lower
// edge of the bin that closes the lower class, averaged over tied maxima. Non-finite values
// take no part. No value, or fewer than 2 bins: returns 0, threshold unchanged. All values
// equal: threshold = that value, returns 0.
template <class TIterator, class TValue>
double OtsuThresholdCalculator(TIterator first, TIterator last, const unsigned int& numberOfBins, TValue& threshold)
{
    if (numberOfBins < 2)
        return 0.0;
    std::vector<double> values;
    for (TIterator it = first; it != last; ++it)
        if (std::isfinite(double(*it)))
            values.push_back(double(*it));
    if (values.empty())
        return 0.0;
    const double totalPixels = double(values.size());
    const auto range = std::minmax_element(values.begin(), values.end());
    const double min = *range.first, max = *range.second;
    if (min >= max) {
        threshold = TValue(min);
        return 0.0;
    }
    std::vector<double> p(numberOfBins, 0.0);
    const double binMultiplier = double(numberOfBins) / (max - min);
    for (double v : values) {
        unsigned int bin = numberOfBins - 1;
        if (v != max) {
            bin = static_cast<unsigned int>((v - min) * binMultiplier);
            if (bin >= numberOfBins)
                bin = numberOfBins - 1;
        }
        p[bin] += 1.0;
    }
    double muTotal = 0.0;
    for (unsigned int j = 0; j < numberOfBins; ++j) {
        p[j] /= totalPixels;
        muTotal += (j + 1) * p[j];
    }
    double sigma2Total = 0.0;
    for (unsigned int j = 0; j < numberOfBins; ++j)
        sigma2Total += p[j] * (j + 1 - muTotal) * (j + 1 - muTotal);

    double omega = 0.0, mu = 0.0, maxSigma2Between = 0.0;
    std::vector<unsigned int> maxBinIndexes;
    for (unsigned int j = 0; j + 1 < numberOfBins; ++j) {
        omega += p[j];
        mu += (j + 1) * p[j];
        // Where omega is 0 or 1 the quotient is undefined and compares false.
        const double sigma2Between = (muTotal * omega - mu) * (muTotal * omega - mu) / (omega * (1.0 - omega));
        if (sigma2Between > maxSigma2Between) {
            maxSigma2Between = sigma2Between;
            maxBinIndexes.assign(1, j);
        } else if (sigma2Between == maxSigma2Between) {
            maxBinIndexes.push_back(j);
        }
    }
    double meanIndex = 0.0;
    for (unsigned int j : maxBinIndexes)
        meanIndex += j;
    if (!maxBinIndexes.empty())
        meanIndex /= double(maxBinIndexes.size());
    threshold = TValue(min + meanIndex / binMultiplier);
    return maxSigma2Between / sigma2Total;
}

} // namespace qv

#endif
